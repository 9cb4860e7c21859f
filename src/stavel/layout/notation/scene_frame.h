// What every section of the primary scene shares: the systems as measure ranges, where an onset and a staff stand,
// the owners and placement values of fixed ink, and the one way a relationship is recorded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "stavel/layout/placement/lanes.h"
#include "stavel/layout/prepare/prepared_score.h"
#include "stavel/layout/result/layout_score.h"
#include "stavel/layout/scene/scene_builder.h"
#include "stavel/model/position.h"

namespace stavel_layout::notation {

using collision::ObjectClass;
using collision::ObjectId;
using collision::ObjectOwner;
using scene::ObjectKey;
using shape::Point;
using stavel_model::identity::ComponentKind;
using stavel_model::identity::SourceId;
using stavel_model::ratio::Ratio;

/// One system as the measures it holds and the x it spans.
struct SystemRange {
    std::uint32_t index = 0;
    std::size_t first = 0;  ///< its first measure
    std::size_t end = 0;    ///< past its last measure
    double x_start = 0.0;   ///< the first measure's x
    double x_end = 0.0;     ///< the last measure's right edge
};

/// The systems of a layout from the system index of its measures, which run in system order. A system without
/// measures spans nothing at the x where the one before it ended.
[[nodiscard]] std::vector<SystemRange> system_ranges(std::span<const LayoutMeasure> measures);

/// The system index of every measure, in measure order: the scene builder's measure table.
[[nodiscard]] std::vector<std::uint32_t> measure_systems(std::span<const LayoutMeasure> measures);

/// An index as the scene stores it: 32 bits, larger values held at the largest.
[[nodiscard]] std::uint32_t saturated_u32(std::uint64_t value);

/// Whether the score gives any of a mark's offsets itself, rather than leaving its place to layout.
[[nodiscard]] bool authored_position(const stavel_model::notation::ManualPosition& p);

/// The height of a five-line staff, from its top line to its bottom one: the room every mark below a staff was
/// measured for.
inline constexpr double kFiveLineStaffHeight = 4.0;

/// The top line of a part's staff below its lane's reference y; an internal fault for a staff the lane lacks.
[[nodiscard]] double staff_top(std::span<const lanes::LayoutLane> lanes, std::size_t part, std::uint8_t staff);

/// From a part's staff's top line to its bottom one in the measure, as its lines are drawn there: shorter than a
/// five-line staff's on a staff of two to four lines, a five-line staff's on one line, whose line keeps that room,
/// and where the lane does not give it.
[[nodiscard]] double staff_height(std::span<const lanes::LayoutLane> lanes, std::size_t part, std::uint8_t staff,
                                  std::size_t measure);

/// How much higher than a five-line staff's the bottom line of a part's staff stands: what a mark placed a fixed
/// distance under a five-line staff's top line takes off to stand as far under this staff's bottom line. 0 on five
/// lines and on one, 3 on two, -1 on six.
[[nodiscard]] double bottom_line_rise(std::span<const lanes::LayoutLane> lanes, std::size_t part, std::uint8_t staff,
                                      std::size_t measure);

/// The index of the measure's time column at exactly `time`, if it has one.
[[nodiscard]] std::optional<std::uint32_t> segment_index(const LayoutMeasure& measure, const Ratio& time);

/// Where a note's drawn head stands: the marks beside a note (technical marks, pitch gestures) start from it.
struct NoteFrame {
    ObjectId notehead = 0;
    shape::Bounds box;
    double origin_x = 0.0;  ///< the head's reference anchor, else its left edge
    Point middle;
    double staff_y = 0.0;  ///< its staff's top line
    /// From its staff's top line to its bottom one: shorter than a five-line staff's on a staff of fewer lines.
    double staff_height = kFiveLineStaffHeight;
    std::optional<std::uint32_t> segment;
};

/// The frame of an onset's note; absent when its head was not drawn.
[[nodiscard]] std::optional<NoteFrame> note_frame(const scene::EngravingSceneBuilder& builder,
                                                  const prepare::PreparedOnset& onset,
                                                  const prepare::SimultaneousNoteInput& input,
                                                  std::span<const LayoutMeasure> measures,
                                                  std::span<const lanes::LayoutLane> lanes);

/// Hands a section each onset that has notes, in a measure the layout has, in score order.
template <typename Section>
void add_note_onsets(Section& section, std::span<const prepare::PreparedOnset> onsets,
                     std::span<const LayoutMeasure> measures) {
    for (const prepare::PreparedOnset& onset : onsets) {
        if (onset.inputs && onset.measure < measures.size()) {
            section.add_onset(onset);
        }
    }
}

/// Where a prepared onset's chord coordinates start, and the column it stands on.
struct OnsetPlace {
    Point origin;  ///< the onset's x with its own offset; its staff's top line
    std::optional<std::uint32_t> segment;
};

/// The onset's place; an internal fault for a measure, lane or staff the layout lacks.
[[nodiscard]] OnsetPlace place_onset(const prepare::PreparedOnset& onset, std::span<const LayoutMeasure> measures,
                                     std::span<const lanes::LayoutLane> lanes);

/// The owner of an object that stands in a measure; the builder fills in its system.
[[nodiscard]] ObjectOwner measure_owner(std::size_t measure, std::optional<std::uint32_t> segment, std::size_t lane,
                                        std::optional<std::uint8_t> voice, std::uint8_t staff);

/// Fixed ink: automatic placement neither looks around it nor moves it.
[[nodiscard]] constexpr scene::PlacementValues fixed_placement() {
    return {};
}

/// Records that two objects belong together, once per kind and pair; the first request may let them touch. Two
/// equal ids, or an id the builder lacks, record nothing.
void relate(scene::EngravingSceneBuilder& builder, scene::RelationshipKind kind, ObjectId a, ObjectId b,
            std::optional<scene::ContactReason> contact = std::nullopt);

/// The same shape for collisions and for drawing.
[[nodiscard]] scene::ShapePair same_shapes(const shape::EngravingShape& shape);

/// A source identity with another component and ordinal.
[[nodiscard]] SourceId with_component(SourceId source, stavel_model::identity::SourceComponent component,
                                      std::uint64_t ordinal);

}  // namespace stavel_layout::notation
