// The expressive marks of every direction as scene objects: dynamics, words, rehearsal marks, segno and coda signs
// and hairpins, each at a first position beside its staff, with the anchors, sides, relationships and chain ends
// that automatic placement works from. Dynamics and hairpins are handed to chain linking at the end.
#pragma once

#include <optional>
#include <set>
#include <span>

#include "stavel/layout/annotations/text_object.h"
#include "stavel/layout/placement/lanes.h"
#include "stavel/layout/prepare/prepared_score.h"
#include "stavel/layout/result/layout_score.h"
#include "stavel/layout/scene/scene_builder.h"
#include "stavel/model/score.h"

namespace stavel_layout::annotations {

struct ExpressiveSceneInput {
    const stavel_model::score::Score& score;
    /// The part that draws tempo words written into several parts.
    const prepare::WordOwners& word_owners;
    std::span<const LayoutMeasure> measures;   ///< every measure, in order
    std::span<const lanes::LayoutLane> lanes;  ///< one per part
    double below_offset = 5.6;                 ///< below-staff marks hang this far under the staff's top line
    /// The height of a five-line staff, which the drop of marks below is measured for; a staff whose lane gives no
    /// height has it. Half a staff's height decides the side of words and hairpins with an authored y and no placement.
    double side_reference = 4.0;
    const metrics::EngravingMetrics& metrics;
    /// Words asked to start the following measure instead.
    const std::set<stavel_model::identity::SourceId>* final_words = nullptr;
    /// Per system, where its printable width ends on the line of measures; words are kept left of it. Empty when
    /// the layout has no page margin.
    std::span<const double> printable_right;
};

/// Inserts the expressive marks of every direction and links the dynamics and hairpins into chains.
void add_expressive_scene(scene::EngravingSceneBuilder& builder, const ExpressiveSceneInput& input);

/// What a direction text is: its size in staff spaces goes by the code.
enum class DirectionTextKind : std::uint8_t {
    Rehearsal = 10,
    PrimaryText = 11,
    PrimarySmallText = 12,
    Words = 13,
};

struct StyledDirectionText {
    const ObjectKey& key;
    std::string_view text;
    std::span<const StyledText> runs;  ///< the styled runs; the plain text in the default style when empty
    DirectionTextKind kind = DirectionTextKind::Words;
    const stavel_model::notation::ManualPosition& position;
    double x = 0.0;
    double y = 0.0;
    double staff_top = 0.0;
    std::size_t part = 0;
    std::size_t measure = 0;
    std::uint8_t staff = 0;
    std::optional<std::uint8_t> voice;
    /// Where an authored default x is measured from: a direction's own musical position; the measure's start when
    /// unset, as for harmony and figured bass.
    std::optional<double> origin_x;
};

/// One styled direction text prepared at its authored or given position and inserted as movable text.
std::optional<collision::ObjectId> insert_styled_direction_scene(scene::EngravingSceneBuilder& builder,
                                                                 const StyledDirectionText& text,
                                                                 std::span<const LayoutMeasure> measures,
                                                                 const metrics::EngravingMetrics& metrics);

}  // namespace stavel_layout::annotations
