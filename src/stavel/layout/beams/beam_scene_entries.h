// The beamed stems of a layout pass as the beam stages group and solve them, and the ink each beam group must
// clear: in the beam pre-pass, the prepared chords and base symbols gathered by part, measure and staff; in the
// primary scene, the scene's own objects through an index that grows as objects are added.
//
// Coordinates: staff spaces, x in the layout's measure space, y down from the top of the part's lane.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <tuple>
#include <vector>

#include "stavel/layout/beams/beam_records.h"
#include "stavel/layout/geometry/engraving_shape.h"
#include "stavel/layout/placement/lanes.h"
#include "stavel/layout/prepare/prepared_score.h"
#include "stavel/layout/result/layout_score.h"
#include "stavel/layout/scene/scene_builder.h"

namespace stavel_layout::beams {

using collision::ObjectId;
using stavel_model::ratio::Ratio;

/// The stem object of an entry made before any scene exists.
inline constexpr ObjectId kNoStemObject = std::numeric_limits<ObjectId>::max();

/// How the redrawn stem meets its notehead, as the stem's line geometry records it.
enum class StemJoin : std::uint8_t {
    FontAnchor = 0,  ///< at the notehead's SMuFL stem anchor
    Estimated = 2,   ///< not yet known: the beam pre-pass
    NoAnchor = 4,    ///< the notehead glyph lacks the anchor
};

/// One beamed stem of a prepared onset.
struct BeamSceneEntry {
    Ratio onset;
    std::size_t part = 0;
    std::size_t measure = 0;
    ObjectId stem_object = kNoStemObject;
    Point stem_attach;  ///< where the stem meets its notehead
    Point stem_end;     ///< its free end
    double stem_thickness = 0.0;
    SourceId source;  ///< the note that drives the stem
    SharedList<BeamConnection> connections;
    double stem_x = 0.0;  ///< where the beam meets the stem: the x of `stem_end`
    shape::Bounds head_bounds;
    bool stem_down = false;
    std::uint8_t staff = 0;
    std::uint8_t voice = 0;
    StemJoin stem_join = StemJoin::Estimated;
    std::optional<stavel_model::notation::Rgba> stem_colour;  ///< the stem's, else the note's
    std::optional<stavel_model::notation::Rgba> note_colour;  ///< beams without a colour of their own take it
};

[[nodiscard]] BeamConnection beam_connection(const stavel_model::notation::Beam& mark);
[[nodiscard]] BeamMember beam_member(const BeamSceneEntry& entry);
[[nodiscard]] std::vector<BeamMember> beam_members(std::span<const BeamSceneEntry> group);

/// The entries of one (part, measure, voice): the unit beam groups are formed in.
struct BeamEntryKey {
    std::size_t part = 0;
    std::size_t measure = 0;
    std::uint8_t voice = 0;
    friend constexpr auto operator<=>(const BeamEntryKey&, const BeamEntryKey&) = default;
};
using BeamEntryLists = std::map<BeamEntryKey, std::vector<BeamSceneEntry>>;

/// Where an onset's chord coordinates start: its measure's x plus the x of its time plus its own offset, and the
/// top line of its staff below the top of its lane. Absent when its measure is not laid out.
[[nodiscard]] std::optional<Point> onset_origin(const prepare::PreparedOnset& onset,
                                                std::span<const LayoutMeasure> measures,
                                                std::span<const lanes::LayoutLane> lanes);

/// The staff's top line below the top of its lane; an internal fault for a staff the lanes lack.
[[nodiscard]] double staff_offset_in_lane(std::span<const lanes::LayoutLane> lanes, std::size_t part,
                                          std::uint8_t staff);

/// The entries of the beam pre-pass, in onset order within each key. Onsets of measures not laid out are passed
/// over.
[[nodiscard]] BeamEntryLists prepass_beam_entries(std::span<const prepare::PreparedOnset> onsets,
                                                  std::span<const LayoutMeasure> measures,
                                                  std::span<const lanes::LayoutLane> lanes);

/// The primary scene's stem objects by the identity of the note that drives each stem.
using StemObjects = std::map<SourceId, ObjectId>;

/// The entries of the primary scene: only stems that stand in the scene, with their stem joins and colours.
[[nodiscard]] BeamEntryLists scene_beam_entries(std::span<const prepare::PreparedOnset> onsets,
                                                std::span<const LayoutMeasure> measures,
                                                std::span<const lanes::LayoutLane> lanes, const StemObjects& stems);

/// One obstacle of the beam pre-pass; a stem carries the identity of its note, so that its own group passes it.
struct BeamPrepassObstacle {
    shape::EngravingShape shape;
    std::optional<SourceId> source;
};

struct ObstacleKey {
    std::size_t part = 0;
    std::size_t measure = 0;
    std::uint8_t staff = 0;
    friend constexpr auto operator<=>(const ObstacleKey&, const ObstacleKey&) = default;
};
using BeamPrepassObstacles = std::map<ObstacleKey, std::vector<BeamPrepassObstacle>>;

/// A base symbol (rest, repeat, clef, key, time or metronome mark) of the placed elements, under the measure that
/// owns its x.
struct BaseSymbolObstacle {
    ObstacleKey key;
    shape::EngravingShape shape;
};

/// The ink of every laid-out onset (noteheads, stems, flags, accidentals without their enclosures, dots, ledger
/// lines), then the base symbols, each under its part, measure and staff. `wanted`, when given, holds the keys whose
/// ink is read; the ink of every other key is left out.
[[nodiscard]] BeamPrepassObstacles prepass_obstacles(std::span<const prepare::PreparedOnset> onsets,
                                                     std::span<const LayoutMeasure> measures,
                                                     std::span<const lanes::LayoutLane> lanes,
                                                     std::span<const BaseSymbolObstacle> base_symbols,
                                                     const std::set<ObstacleKey>* wanted = nullptr);

/// The pre-pass obstacles of the group's staves, in insertion order, staff by staff; its own stems left out.
[[nodiscard]] std::vector<shape::EngravingShape> beam_prepass_group_obstacles(const BeamPrepassObstacles& obstacles,
                                                                              std::span<const BeamSceneEntry> group);

/// The scene objects of each part, measure and staff, indexed as they are added.
class BeamSceneObstacleIndex {
  public:
    /// Takes the objects added since the last refresh into the index.
    void refresh(std::span<const scene::PlacedObject> objects);
    /// The ink of the group's staves in scene order, without its own stems and the staff lines.
    [[nodiscard]] std::vector<shape::EngravingShape> obstacles(const scene::EngravingSceneBuilder& scene,
                                                               std::span<const BeamSceneEntry> group);

  private:
    std::size_t indexed_ = 0;
    std::map<ObstacleKey, std::vector<std::size_t>> by_owner_;
};

}  // namespace stavel_layout::beams
