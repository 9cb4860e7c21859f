/*
 * Lyrics are handled here as rows, one per system, part and staff, and a row moves as one.
 * Levelling and slur clearing measure in the probe scene, move the lyrics of both scenes by the
 * same amount, and return shifts in which up is positive, although y grows downward. Placed
 * elements keep their y in the staff's own units, so scene distances are divided by the staff's
 * scale on the way to them. One function carries row shifts over to the placed elements, and
 * another reads their baselines back from the scene. A separate scan of the score finds the voices
 * whose lyrics hang below the staff.
 */
#include "stavel/layout/lyrics/lyric_rows.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>

#include "stavel/layout/geometry/x_columns.h"
#include "stavel/layout/placement/onset_x.h"
#include "stavel/model/source_note.h"

namespace stavel_layout::lyrics {

namespace {

namespace score = stavel_model::score;
using collision::ObjectClass;
using collision::ObjectId;
using scene::PlacedObject;
using stavel_model::identity::ComponentKind;
using stavel_model::identity::SourceId;

// A row whose needed move is no larger than this stays put and gets no entry in the returned
// shifts.
constexpr double kTolerance = 1e-9;
// A lyric placed by default hangs this far below the bottom line.
constexpr double kDefaultDrop = 1.5;
// A row keeps one staff space from the ink above it, and its first verse's baseline three below the staff.
constexpr double kInkGap = 1.0;
constexpr double kFirstVerseDrop = 3.0;

// The owner's lane stands as the part in the key. Scene objects, staff placements and placed
// elements therefore meet under the same three numbers.
RowKey row_of(const PlacedObject& object) {
    return {object.owner.system, object.owner.lane, object.owner.staff};
}

/// The last placement of each (system, part, staff).
std::map<RowKey, const SystemStaffPlacement*> placement_index(std::span<const SystemStaffPlacement> placements) {
    std::map<RowKey, const SystemStaffPlacement*> index;
    for (const SystemStaffPlacement& p : placements) {
        // Plain assignment lets a later placement replace an earlier one of the same key. The map
        // stores pointers into the caller's span, so it must not outlive `placements`.
        index[{p.system, p.lane, p.staff}] = &p;
    }
    return index;
}

// Null means that the row has no placement, which leaves its callers without an origin or a scale;
// they check for it before use.
const SystemStaffPlacement* placement_of(const std::map<RowKey, const SystemStaffPlacement*>& index,
                                         const RowKey& row) {
    const auto found = index.find(row);
    return found == index.end() ? nullptr : found->second;
}

/// The lyric a lyric object shows: the index sits in the high half of a syllable's ordinal, and is the whole
/// ordinal of a hyphen or extender piece.
const score::Lyric* lyric_of(const score::Score& score, const PlacedObject& object) {
    if (object.object_class != ObjectClass::Lyric) {
        return nullptr;
    }
    // An object whose key holds no source id cannot be led back to a note, so no lyric is reported
    // for it.
    const SourceId* source = object.key.source_id();
    if (source == nullptr) {
        return nullptr;
    }
    std::uint64_t index = 0;
    switch (source->component.kind()) {
        case ComponentKind::LyricText:
        case ComponentKind::LyricElision:
            // Undoes the packing used when syllables are inserted: component 1 of lyric 2 has the
            // ordinal (2 << 32) + 1, and the shift gives 2 again. The low half, the component's
            // number, is dropped.
            index = source->ordinal >> 32;
            break;
        case ComponentKind::LyricHyphen:
        case ComponentKind::LyricExtender:
            index = source->ordinal;
            break;
        default:
            return nullptr;
    }
    const score::Note* note = score::note_at(score, *source);
    // The index comes out of a key, so it is checked against the note's list first. The result
    // points into `score` and lives as long as the score's lyrics stay in place.
    return note != nullptr && index < note->lyrics.size() ? &note->lyrics[index] : nullptr;
}

// Finds the object's first attachment with the reference role, whose y the callers take as the
// baseline. Null covers both an object without attachments and one without that role.
const scene::Attachment* reference_anchor(const PlacedObject& object) {
    if (!object.attachments) {
        return nullptr;
    }
    const auto found = std::ranges::find(*object.attachments, scene::AnchorRole::Reference, &scene::Attachment::role);
    return found == object.attachments->end() ? nullptr : &*found;
}

// The last system that starts at or before `x`; `starts` must ascend. With starts 0, 100 and 200,
// x = 100 gives system 1, because `upper_bound` steps past an equal start. An x before the first
// start, or an empty list, gives 0.
std::uint32_t system_at(std::span<const double> starts, double x) {
    const auto after = std::ranges::upper_bound(starts, x);
    return after == starts.begin() ? 0 : static_cast<std::uint32_t>(after - starts.begin() - 1);
}

// Adds each row's value to the y of its lyric objects, so a positive value moves down. The test is
// on the object class, so hyphens and extender lines travel with their syllables. An object's
// position in the list serves as its id.
void move_row_lyrics(scene::EngravingSceneBuilder& builder, const std::map<RowKey, double>& moves) {
    const auto& objects = builder.objects();
    for (std::size_t id = 0; id < objects.size(); ++id) {
        if (objects[id].object_class != ObjectClass::Lyric) {
            continue;
        }
        if (const auto found = moves.find(row_of(objects[id])); found != moves.end()) {
            (void)builder.translate_object(id, 0.0, found->second);
        }
    }
}

}  // namespace

// Works in two passes: the placed lyrics are indexed by system, part, staff, verse, text and x,
// then each syllable of the scene computes the same key from its note and writes its baseline to
// the matches. Elements that no syllable matches keep their y.
void sync_placed_lyric_baselines(std::vector<placed::PlacedElement>& elements,
                                 const scene::EngravingSceneBuilder& builder, const score::Score& score,
                                 std::span<const LayoutMeasure> measures,
                                 std::span<const SystemStaffPlacement> placements) {
    const std::vector<double> starts = placed::system_x_starts(measures);
    using ElementKey = std::tuple<std::uint32_t, std::size_t, std::uint8_t, std::uint8_t, std::string, std::uint64_t>;
    std::map<ElementKey, std::vector<std::size_t>> index;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (const auto* lyric = std::get_if<placed::kind::Lyric>(&elements[i].kind)) {
            // The x goes into the key as its bit pattern, so a match must be exact, not merely
            // close. That works only while both sides get x from the same computation; a
            // difference in the last bit finds nothing. Elements with identical keys share an
            // entry and receive the same y.
            index[{system_at(starts, elements[i].x), elements[i].part, elements[i].staff, lyric->verse, lyric->text,
                   std::bit_cast<std::uint64_t>(elements[i].x)}]
                .push_back(i);
        }
    }
    const auto placement = placement_index(placements);
    for (const PlacedObject& object : builder.objects()) {
        const SourceId* source = object.key.source_id();
        // Hyphens, extenders and elisions carry no baseline over. A lyric with several text
        // components comes through here once for each, and writes to the same elements each time.
        if (source == nullptr || source->component.kind() != ComponentKind::LyricText) {
            continue;
        }
        const score::Lyric* lyric = lyric_of(score, object);
        const SystemStaffPlacement* staff = placement_of(placement, row_of(object));
        const scene::Attachment* baseline = reference_anchor(object);
        if (lyric == nullptr || staff == nullptr || baseline == nullptr || source->measure >= measures.size()) {
            continue;
        }
        // Reached only after `lyric_of` has found a note for this source and the measure is known
        // to be within the layout.
        const auto& event = score.parts[source->part].measures[source->measure].events[source->event];
        const double x = placed::onset_x(measures[source->measure], event.offset);
        const auto found = index.find({object.owner.system, object.owner.lane, object.owner.staff, lyric->verse,
                                       lyric->text, std::bit_cast<std::uint64_t>(x)});
        if (found == index.end()) {
            continue;
        }
        for (const std::size_t i : found->second) {
            // Turns a scene y into one relative to the staff's top, at full size. A baseline at
            // 16.4 on a staff placed at 12 with scale 0.8 becomes 4.4 / 0.8 = 5.5.
            elements[i].y = (baseline->point.y - staff->staff_lane_y) / staff->scale;
        }
    }
}

std::set<LyricLaneKey> lyric_below_lane_keys(const score::Score& score, std::span<const lanes::LayoutLane> lanes,
                                             double staff_height) {
    std::set<LyricLaneKey> keys;
    // Judges one note and enters its voice when the note's lyric lies below the staff. One such
    // note is enough for the voice; notes with higher lyrics do not take the key out again.
    const auto examine = [&](std::size_t p, std::size_t m, const score::Note& note, std::uint8_t staff_number,
                             std::uint8_t voice) {
        if (!note.print_lyric) {
            return;
        }
        // A part that states no staves counts as having one, which also keeps `staves - 1` below
        // from wrapping around.
        const std::uint8_t staves = std::max<std::uint8_t>(score.parts[p].staves, 1);
        // Staff numbers count from 1 and indices from 0, with values out of range pulled in: in a
        // part of two staves, number 0 gives index 0 and number 3 gives index 1.
        const auto staff =
            std::min<std::uint8_t>(static_cast<std::uint8_t>(std::max<std::uint8_t>(staff_number, 1) - 1),
                                   static_cast<std::uint8_t>(staves - 1));
        if (staff >= lanes[p].staff_offsets.size()) {
            return;
        }
        // The first printed lyric of the note decides alone; later verses are not looked at.
        const auto first = std::ranges::find_if(note.lyrics, &score::Lyric::print_object);
        if (first == note.lyrics.end()) {
            return;
        }
        const double s = lanes[p].staff_offsets[staff] - lanes[p].top;
        // A staff of few lines ends higher than a five-line one: a lyric written just under it hangs below it too.
        const double height = lanes::staff_height_at(lanes[p], staff, m, staff_height);
        // The second argument is the y for a lyric without a position of its own. With the staff
        // at 0 and a height of 4 it is 5.5, which counts as below. The comparison is strict, so a
        // lyric exactly on the bottom edge does not count.
        if (first->position.resolve_y(s, s + height + kDefaultDrop) > s + height) {
            keys.insert({static_cast<std::uint32_t>(p), staff, voice});
        }
    };
    for (std::size_t p = 0; p < score.parts.size() && p < lanes.size(); ++p) {
        const auto& measures = score.parts[p].measures;
        for (std::size_t m = 0; m < measures.size(); ++m) {
            for (const score::Event& event : measures[m].events) {
                if (const auto* note = std::get_if<score::Note>(&event.kind)) {
                    examine(p, m, *note, event.staff, event.voice);
                } else if (const auto* chord = std::get_if<score::event::Chord>(&event.kind)) {
                    // Chord members bring their own staff and voice, so one chord can enter keys
                    // for more than one staff.
                    for (const auto& member : chord->members) {
                        examine(p, m, member.note, member.staff, member.voice);
                    }
                }
            }
        }
    }
    return keys;
}

// For each row, finds the smallest downward move that satisfies all its measured lyrics, or a
// negative one when the whole row may rise. Values are gathered completely before anything moves,
// because a move would change the boxes being measured.
RowShifts level_rows_to_drawn_ink(scene::EngravingSceneBuilder& builder, scene::EngravingSceneBuilder& probe,
                                  const score::Score& score, std::span<const placed::PlacedElement> elements,
                                  std::span<const SystemStaffPlacement> placements) {
    // Only lyrics are levelled: a scene without them has no row to move, and its ink is not gathered.
    if (std::ranges::none_of(probe.objects(),
                             [](const PlacedObject& object) { return object.object_class == ObjectClass::Lyric; })) {
        return {};
    }
    // Verse numbers are gathered per part and staff across all systems. A system that starts with
    // verse 2 therefore does not treat it as the first verse when verse 1 is sung elsewhere on the
    // staff.
    std::map<std::pair<std::size_t, std::uint8_t>, std::set<std::uint8_t>> verses;
    for (const placed::PlacedElement& element : elements) {
        if (const auto* lyric = std::get_if<placed::kind::Lyric>(&element.kind)) {
            verses[{element.part, element.staff}].insert(lyric->verse);
        }
    }
    std::map<RowKey, shape::XColumns<shape::Bounds>> ink;
    for (const PlacedObject& object : probe.objects()) {
        // Staff lines and barlines are left out because the staff's bottom serves as the floor
        // below, and lyrics because a row must not push itself down.
        if (object.object_class == ObjectClass::Staff || object.object_class == ObjectClass::Barline ||
            object.object_class == ObjectClass::Lyric) {
            continue;
        }
        if (const auto* ref = object.key.synthetic_ref();
            ref != nullptr &&
            (ref->kind == scene::SyntheticKind::GroupSymbol || ref->kind == scene::SyntheticKind::GroupBarline)) {
            continue;
        }
        const shape::Bounds& box = object.shapes.shape.bounds();
        ink[row_of(object)].add(box, box.min_x, box.max_x);
    }
    const auto placement = placement_index(placements);
    std::map<RowKey, double> values;
    for (const PlacedObject& object : probe.objects()) {
        const score::Lyric* lyric = lyric_of(score, object);
        const RowKey row = row_of(object);
        const SystemStaffPlacement* staff = placement_of(placement, row);
        if (lyric == nullptr || staff == nullptr || !staff->visible) {
            continue;
        }
        const double bottom = staff->staff_lane_y + staff->staff_height;
        const double k = staff->scale;
        const shape::Bounds& item = object.shapes.shape.bounds();
        // Starting from the staff's bottom means that ink ending higher up has no influence.
        double above = bottom;
        if (const auto found = ink.find(row); found != ink.end()) {
            found->second.visit(item.min_x, item.max_x, [&](const shape::Bounds& box) {
                // The x ranges are compared inclusively, so ink that merely touches the syllable's
                // edge still counts as lying above it.
                if (box.min_x <= item.max_x && item.min_x <= box.max_x) {
                    above = std::max(above, box.max_y);
                }
            });
        }
        // The move that puts the item's top one scaled space below the ink. With ink down to 6,
        // scale 1 and a top at 5.5, it is 6 + 1 - 5.5 = 1.5, downward; with a top at 8 it is -1,
        // so the item could rise.
        double requirement = above + kInkGap * k - item.min_y;
        const SourceId* source = object.key.source_id();
        if (source->component.kind() == ComponentKind::LyricText) {
            const auto list = verses.find({object.owner.lane, object.owner.staff});
            const scene::Attachment* baseline = reference_anchor(object);
            if (list != verses.end() && !list->second.empty() && *list->second.begin() == lyric->verse &&
                baseline != nullptr) {
                // The first verse also keeps its baseline away from the staff: with the bottom at
                // 4 and a baseline at 5.5, this asks for at least 4 + 3 - 5.5 = 1.5.
                requirement = std::max(requirement, bottom + kFirstVerseDrop * k - baseline->point.y);
            }
        }
        // The first requirement is stored as it is, even when negative, and later ones can only
        // raise it. Starting from 0 instead would keep rows from ever moving up.
        const auto [it, inserted] = values.try_emplace(row, requirement);
        if (!inserted) {
            it->second = std::max(it->second, requirement);
        }
    }
    std::map<RowKey, double> moves;
    RowShifts shifts;
    for (const auto& [row, value] : values) {
        if (std::abs(value) > kTolerance) {
            moves[row] = value;
            // The scenes take the downward move, while the returned map counts upward as positive,
            // hence the changed sign.
            shifts[row] = -value;
        }
    }
    // Both scenes get the same moves, so the probe still mirrors the builder's rows when it is
    // measured again.
    move_row_lyrics(builder, moves);
    move_row_lyrics(probe, moves);
    return shifts;
}

void shift_placed_rows(std::vector<placed::PlacedElement>& elements, const RowShifts& shifts,
                       std::span<const double> system_x_starts, std::span<const SystemStaffPlacement> placements) {
    const auto placement = placement_index(placements);
    for (placed::PlacedElement& element : elements) {
        if (!std::holds_alternative<placed::kind::Lyric>(element.kind)) {
            continue;
        }
        // The system is derived from the element's x, so `system_x_starts` must describe the same
        // layout the elements were placed in.
        const RowKey row{system_at(system_x_starts, element.x), static_cast<std::uint32_t>(element.part),
                         element.staff};
        const auto shift = shifts.find(row);
        const SystemStaffPlacement* staff = placement_of(placement, row);
        if (shift != shifts.end() && staff != nullptr) {
            // Shifts count upward and y grows downward, so the shift is subtracted, after division
            // by the scale. A shift of -1.5 at scale 0.75 adds 2 to y.
            element.y -= shift->second / staff->scale;
        }
    }
}

RowShifts clear_rows_from_probe_slurs(scene::EngravingSceneBuilder& builder, scene::EngravingSceneBuilder& probe,
                                      std::span<const SystemStaffPlacement> placements) {
    struct Row {
        std::vector<ObjectId> lyrics;
        std::vector<ObjectId> slurs;
    };
    std::map<RowKey, Row> rows;
    for (const PlacedObject& object : probe.objects()) {
        if (object.object_class == ObjectClass::Lyric) {
            rows[row_of(object)].lyrics.push_back(object.id);
        } else if (object.object_class == ObjectClass::Slur) {
            rows[row_of(object)].slurs.push_back(object.id);
        }
    }
    // The builder's lyrics are collected by their own ids, since an id from the probe need not
    // name the same object in the other scene.
    std::map<RowKey, std::vector<ObjectId>> own;
    for (const PlacedObject& object : builder.objects()) {
        if (object.object_class == ObjectClass::Lyric) {
            own[row_of(object)].push_back(object.id);
        }
    }
    const auto placement = placement_index(placements);
    RowShifts shifts;
    for (const auto& [key, row] : rows) {
        if (row.lyrics.empty() || row.slurs.empty()) {
            continue;
        }
        const SystemStaffPlacement* staff = placement_of(placement, key);
        const double scale = staff != nullptr ? staff->scale : 1.0;
        double total = 0.0;
        // A downward move meets only the slurs over some of a syllable's x range; the rows move only down.
        shape::XColumns<ObjectId> slurs;
        // Slurs stay where they are while the lyrics move, so this index by x range is built once
        // for all rounds.
        for (const ObjectId slur : row.slurs) {
            const shape::Bounds& box = probe.objects()[slur].shapes.clearance_shape.bounds();
            slurs.add(slur, box.min_x, box.max_x);
        }
        // Bounds the loop in case distances never quite reach zero: a row of 4 lyric objects and 3
        // slurs gets at most 12 rounds.
        const std::size_t rounds = row.lyrics.size() * row.slurs.size();
        for (std::size_t round = 0; round < rounds; ++round) {
            double d = 0.0;
            // The row takes the largest drop that any of its lyrics needs. That drop can carry
            // another syllable into a slur it did not touch before, which is why the row is
            // measured again in the next round.
            for (const ObjectId lyric : row.lyrics) {
                const shape::EngravingShape& moving = probe.objects()[lyric].shapes.clearance_shape;
                slurs.visit(moving.bounds().min_x, moving.bounds().max_x, [&](ObjectId slur) {
                    const auto found = moving.minimum_displacement_with_query_policy(
                        probe.objects()[slur].shapes.clearance_shape, shape::MoveDirection::Down,
                        shape::DisplacementQueryPolicy::WithApproximationError, scale);
                    // A missing or infinite distance is passed over, so it cannot throw the row
                    // off the page.
                    if (found && std::isfinite(found->distance)) {
                        d = std::max(d, found->distance);
                    }
                });
            }
            if (!(d > 0.0)) {
                break;
            }
            for (const ObjectId lyric : row.lyrics) {
                (void)probe.translate_object(lyric, 0.0, d);
            }
            // The builder's row follows by the same distance in each round, although only the
            // probe is measured.
            if (const auto mine = own.find(key); mine != own.end()) {
                for (const ObjectId lyric : mine->second) {
                    (void)builder.translate_object(lyric, 0.0, d);
                }
            }
            total += d;
        }
        if (total > 0.0) {
            // The rounds' drops are summed and negated, to match the upward-positive sign of the
            // other row shifts.
            shifts[key] = -total;
        }
    }
    return shifts;
}

}  // namespace stavel_layout::lyrics
