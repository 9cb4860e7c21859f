// What the slur and tie pass knows about each note it draws curves from or to: the note's head, stem, flag, beams,
// ledger lines and chord in the scene, its default tie side, and the indexes built once per pass that answer
// these questions by lookup instead of by scanning the scene.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

#include "stavel/layout/curves/curve_model.h"
#include "stavel/layout/placement/lanes.h"
#include "stavel/layout/prepare/prepared_score.h"
#include "stavel/layout/result/layout_score.h"
#include "stavel/layout/scene/scene_builder.h"
#include "stavel/model/curves.h"
#include "stavel/model/pitch.h"
#include "stavel/model/ratio.h"

namespace stavel_layout::curves {

using shape::Bounds;
using stavel_model::ratio::Ratio;

/// (system, part, staff): where an object is placed.
using StaffPlacementKey = std::tuple<std::uint32_t, std::uint32_t, std::uint8_t>;

struct CurveObstacleIndexEntry {
    ObjectId object = 0;
    double low = 0.0;   ///< min x of the collision bounds
    double high = 0.0;  ///< max x
};

/// By low bound (total order), then object.
[[nodiscard]] bool curve_obstacle_index_entry_order(const CurveObstacleIndexEntry& a, const CurveObstacleIndexEntry& b);

enum class CurvePrimaryBeamRole : std::uint8_t { None = 0, First = 1, Inner = 2, Last = 3, Undetermined = 4 };

/// (part, measure, event, member): the note event a stem is drawn for.
using StemEventKey = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::uint64_t>;

/// Scene objects each paired with a value, in one list sorted by the object: what a lookup of many objects reads in
/// place, where a tree would hold a node for each.
template <class Value>
struct CurveObjectTable {
    std::vector<std::pair<ObjectId, Value>> entries;

    /// The entries of `object`, in the order the table keeps them.
    [[nodiscard]] std::span<const std::pair<ObjectId, Value>> of(ObjectId object) const {
        const auto by_object = [](const std::pair<ObjectId, Value>& e) { return e.first; };
        const auto [first, last] = std::ranges::equal_range(entries, object, {}, by_object);
        return {first, last};
    }
    /// The value of `object` when it has exactly one.
    [[nodiscard]] std::optional<Value> one_of(ObjectId object) const {
        const auto found = of(object);
        return found.size() == 1 ? std::optional<Value>(found.front().second) : std::nullopt;
    }
};

/// The scene read once per pass: objects by placement and x, and the relations a curve's ends need.
struct CurveSparseSceneIndex {
    /// Each event's first stem in object order, sorted by event.
    std::vector<std::pair<StemEventKey, ObjectId>> stems_by_event;
    std::map<StaffPlacementKey, std::vector<CurveObstacleIndexEntry>> obstacle_lists;
    bool complete = true;                                 ///< every object had finite, ordered horizontal bounds
    CurveObjectTable<ObjectId> flag_of_stem;              ///< the flag its last relation names
    CurveObjectTable<ObjectId> beams_of_object;           ///< each beam once, ascending
    CurveObjectTable<ObjectId> stems_of_primary_beam;     ///< each stem once, ascending
    CurveObjectTable<ObjectId> ledger_lines_of_notehead;  ///< each ledger line once, ascending
    CurveObjectTable<CurvePrimaryBeamRole> primary_beam_roles;
    /// The curves placed by this pass so far, kept like `obstacle_lists`.
    std::map<StaffPlacementKey, std::vector<CurveObstacleIndexEntry>> curve_obstacle_lists;
    /// The staff-line objects of each placement, in id order, and the lowest edge of their collision bounds.
    std::map<StaffPlacementKey, std::vector<ObjectId>> staff_objects;
    std::map<StaffPlacementKey, double> staff_bottoms;

    /// Adds a placed curve piece; marks the index incomplete when its bounds cannot be listed.
    void add_curve(ObjectId object, const scene::PlacedObject& placed);
    /// The stem drawn for a note event.
    [[nodiscard]] std::optional<ObjectId> stem_of_event(const StemEventKey& event) const;
};

[[nodiscard]] CurveSparseSceneIndex build_curve_sparse_scene_index(const scene::EngravingSceneBuilder& builder);

struct CurveChordHead {
    ObjectId object = 0;
    EngravingShape shape;
    SourceId source;
    std::uint8_t staff = 0;
    std::uint8_t voice = 0;
};

struct CurveBeamEnd {
    Point point;  ///< on the beam, at the stem tip's x
    ObjectId object = 0;
};

/// The side of a note's fermata: an inverted one hangs below.
enum class FermataSide : std::uint8_t { Below, Above, None };

/// The articulation object of a note's voice in its chord, and the side of its fermata.
struct CurveArticulationKey {
    scene::ObjectKey key;
    FermataSide fermata = FermataSide::None;
    /// Every articulation of the note is one a slur encloses at its end (staccato, staccatissimo, spiccato, tenuto,
    /// detached legato), none that stands outside the slur (an accent, a breath mark).
    bool inside_slur = true;
};

struct CurveSceneNode {
    EngravingShape head_shape;  ///< the notehead's collision shape
    std::optional<double> column_x;
    std::optional<ObjectId> stem;
    std::optional<ObjectId> flag;
    std::optional<Point> stem_tip;
    std::optional<CurveBeamEnd> top_beam;
    std::optional<CurveBeamEnd> bottom_beam;
    stavel_model::music::Pitch pitch;
    SourceId source;
    SharedList<ObjectId> ledger_lines;
    SharedList<CurveChordHead> chord_heads;  ///< by source
    /// The note's own marks, read in place in the prepared score, which outlives every run.
    std::span<const stavel_model::notation::TiedMark> tie_marks;
    std::span<const stavel_model::notation::SlurMark> slur_marks;
    std::uint32_t part_index = 0;
    std::uint32_t measure_index = 0;
    std::uint32_t system_index = 0;
    Ratio onset;
    Ratio time;
    Ratio duration;
    ObjectId head = 0;
    Bounds head_bounds;
    Point reference_point;
    double staff_scale = 1.0;
    std::int32_t staff_position = 0;
    bool stem_down = false;
    bool tie_above = false;
    bool slur_forced_above = false;
    CurvePrimaryBeamRole beam_role = CurvePrimaryBeamRole::None;
    std::uint8_t staff = 0;
    std::uint8_t voice = 0;
    double size_unit = 1.0;
    bool full_size = true;
    std::optional<CurveArticulationKey> articulation_key;
};

struct CurveTieDirectionContext {
    SourceId source;
    Ratio onset;
    std::uint32_t part_index = 0;
    std::uint32_t measure_index = 0;
    std::int32_t staff_position = 0;
    std::uint8_t staff = 0;
    std::uint8_t voice = 0;
    bool stem_down = false;
};

/// The tie contexts of a pass with the groupings the default tie side asks for.
struct CurveTieContexts {
    std::vector<CurveTieDirectionContext> contexts;
    std::map<SourceId, std::size_t> by_source;  ///< the first context of each note
    std::map<std::tuple<std::uint32_t, std::uint32_t, Ratio, std::uint8_t>, std::vector<std::size_t>> by_column;
    std::map<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>, std::vector<std::size_t>> by_event;
};

struct CurveDirectionContext {
    Ratio start;
    Ratio end;
    std::uint32_t part_index = 0;
    std::uint8_t staff = 0;
    std::uint8_t voice = 0;
    bool stem_down = false;
};

/// What the direction index reads of one drawn note of a slurred voice.
struct CurveLaneNote {
    Ratio position;  ///< in its measure
    std::size_t measure = 0;
    std::uint32_t part_index = 0;
    std::uint8_t voice = 0;
    std::uint8_t staff = 0;
    friend bool operator==(const CurveLaneNote&, const CurveLaneNote&) = default;
};

/// What the direction index reads of one drawn note of a staff that holds curve notes.
struct CurveContextNote {
    Ratio position;  ///< in its measure
    Ratio duration;
    std::size_t measure = 0;
    std::uint32_t part_index = 0;
    std::uint8_t staff = 0;
    std::uint8_t voice = 0;
    bool stem_down = false;
    friend bool operator==(const CurveContextNote&, const CurveContextNote&) = default;
};

/// Every note the direction index reads, in plan order: with the measures' times, all it is built from.
struct CurveDirectionNotes {
    std::vector<CurveLaneNote> lane_notes;
    std::vector<CurveContextNote> context_notes;
    friend bool operator==(const CurveDirectionNotes&, const CurveDirectionNotes&) = default;
};

struct CurveDirectionIndex {
    std::map<std::pair<std::uint32_t, std::uint8_t>, Ratio> shortest_note;
    std::map<std::pair<std::uint32_t, std::uint8_t>, std::vector<CurveDirectionContext>> direction_contexts;
    /// (time, staff) of the notes of each (part, voice), sorted by time.
    std::map<std::pair<std::uint32_t, std::uint8_t>, std::vector<std::pair<Ratio, std::uint8_t>>> voice_staves;
};

/// The staff positions of each tied chord's notes present in the scene, keyed by its notehead identity.
using CurveChordPositions = std::map<SourceId, std::vector<std::int32_t>>;

struct CurveTimeContext {
    std::vector<Ratio> measure_starts;
    Ratio total;
    friend bool operator==(const CurveTimeContext&, const CurveTimeContext&) = default;
};

/// The start time of every measure: the running sum of their lengths.
[[nodiscard]] CurveTimeContext curve_time_context(std::span<const LayoutMeasure> measures);

/// What node materialisation reads besides the prepared score and the scene.
struct CurveNodeSources {
    const prepare::PreparedScore& prepared;
    std::span<const LayoutMeasure> measures;
    std::span<const lanes::LayoutLane> lanes;
    std::span<const SystemStaffPlacement> staff_placements;
    /// (part, staff, voice) lanes that carry lyrics below the staff.
    const std::set<std::tuple<std::uint32_t, std::uint8_t, std::uint8_t>>& lyric_lanes;
    const CurveTimeContext& times;
};

[[nodiscard]] CurveChordPositions build_curve_chord_positions(const prepare::PreparedScore& prepared,
                                                              const scene::EngravingSceneBuilder& builder);
/// Refills `notes`, keeping its storage, with the plan's notes that the scene drew.
void gather_curve_direction_notes(const prepare::PreparedScore& prepared, const scene::EngravingSceneBuilder& builder,
                                  CurveDirectionNotes& notes);
[[nodiscard]] CurveDirectionIndex build_curve_direction_index(const CurveDirectionNotes& notes,
                                                              const CurveTimeContext& times);
[[nodiscard]] CurveTieContexts build_curve_tie_contexts(const prepare::PreparedScore& prepared,
                                                        const scene::EngravingSceneBuilder& builder);
/// One node per curve note of the plan present in the scene, in plan order.
[[nodiscard]] std::vector<CurveSceneNode> build_curve_nodes(const CurveNodeSources& sources,
                                                            const scene::EngravingSceneBuilder& builder,
                                                            const CurveSparseSceneIndex& index);

/// Outer ties of a chord bend away from it, a middle one to its stem's side; with other voices at the note, each
/// voice's ties go to its stem's side, or away from the other voices.
[[nodiscard]] bool default_tie_direction_sparse(const CurveSceneNode& node, const CurveTieContexts& contexts,
                                                const CurveChordPositions& chord_positions);

struct CurveStaffContext {
    std::set<std::uint8_t> staves;
    bool several_staves = false;
};

/// The staves a slur's voice reaches between its two notes.
[[nodiscard]] CurveStaffContext curve_staff_context(const CurveSceneNode& start, const CurveSceneNode& end,
                                                    std::span<const CurveSceneNode> nodes,
                                                    const CurveDirectionIndex* index);

/// The head with the smallest top (above) or the largest bottom, the smaller source on a tie.
[[nodiscard]] const CurveChordHead* outermost_chord_head(std::span<const CurveChordHead* const> heads, bool above);

/// The heads of the node's own staff and voice, in order.
[[nodiscard]] std::vector<const CurveChordHead*> own_voice_heads(const CurveSceneNode& node);

/// The y of the staff's top line in the system, from its first staff object's reference anchor; absent when the
/// system has no such staff object.
[[nodiscard]] std::optional<double> curve_staff_top(const scene::EngravingSceneBuilder& builder,
                                                    const CurveSparseSceneIndex& index, std::uint32_t system,
                                                    std::uint32_t part, std::uint8_t staff);

/// The y of each system's staff origin for the curve's staff, from the staff object's reference anchor; absent
/// when a system lacks it.
[[nodiscard]] std::optional<std::vector<std::pair<std::uint32_t, double>>> curve_staff_origins(
    const scene::EngravingSceneBuilder& builder, const CurveSparseSceneIndex& index, std::uint32_t first_system,
    std::uint32_t last_system, std::uint32_t part, std::uint8_t staff);

/// The first attachment of the object with the role.
[[nodiscard]] std::optional<Point> first_attachment(const scene::PlacedObject& object, scene::AnchorRole role);

}  // namespace stavel_layout::curves
