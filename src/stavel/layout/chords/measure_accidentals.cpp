/*
 * Works out which accidentals a measure's notes show and how far each stands from its chord,
 * before the chords themselves are engraved. One pass over the events in sorted order carries the
 * accidental tracker along and gathers accidentals and noteheads into groups by onset, staff and
 * whether they follow grace notes. A second pass turns each group into obstacles and inputs for
 * the packer and files the resulting offsets under event and member. If a needed width or shape
 * cannot be had, the whole preparation yields nothing. `collisions` later ties the packers'
 * records to the segments of the spacing.
 */
#include "stavel/layout/chords/measure_accidentals.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <span>
#include <string_view>
#include <variant>

#include "base/checked.h"
#include "base/fnv1a.h"
#include "base/invariant.h"
#include "stavel/layout/attributes/accidental_glyphs.h"
#include "stavel/layout/attributes/accidental_state.h"
#include "stavel/layout/attributes/staff_frame.h"
#include "stavel/layout/placement/beam_directions.h"
#include "stavel/layout/placement/chord_heads.h"
#include "stavel/layout/placement/placed_element.h"
#include "stavel/layout/prepare/plain_notehead.h"

namespace stavel_layout::chords {

namespace {

namespace score = stavel_model::score;
using collision::CollisionParticipant;
using collision::ObjectClass;
using stavel_model::notation::Accidental;
using stavel_model::ratio::Ratio;

// Mixes the staff and the kind into a participant identifier.
constexpr std::uint64_t kIdentifierMix = 0x1efac7090aef4a21;
// The stand-in notehead box is half a space either side of its line; the stand-in accidental 1.4 spaces.
constexpr double kStandInHeadHalfHeight = 0.5;
constexpr double kStandInAccidentalHalfHeight = 1.4;

// A head as the packer needs it: its x is the offset within its own chord, and the staff's line
// count travels with it because ledger lines depend on it. The glyph name is a view and does not
// own its text.
struct NoteheadMember {
    std::string_view glyph;
    double x = 0.0;
    std::int32_t staff_position = 0;
    bool ledger_lines = false;
    std::uint8_t staff_lines = 5;
};

// `event` is the index in the measure's sorted events and `member` the place in the chord, 0 for a
// single note. Together they are the key under which the offset is filed.
struct PendingAccidental {
    std::size_t event = 0;
    std::size_t member = 0;
    std::int32_t staff_position = 0;
    std::uint8_t voice = 0;
    Accidental value = Accidental::Natural;
};

// Gathers all voices of a staff at one onset, so their accidentals are packed together against all
// of their heads.
struct PendingOnsetGroup {
    std::vector<PendingAccidental> accidentals;
    std::vector<std::vector<NoteheadMember>> noteheads;  ///< one list per note event
};

// Points into the measure's own events, so it is valid only while the measure is unchanged.
struct SpacingNote {
    const score::Note* note;
    std::size_t member;
    std::uint8_t voice;
    std::uint8_t staff;  ///< the staff number the note is written on
};

// The notes of a note or chord event that take space, with their place in the chord.
std::vector<SpacingNote> spacing_notes(const score::Event& event) {
    std::vector<SpacingNote> notes;
    if (const auto* note = std::get_if<score::Note>(&event.kind)) {
        if (note->print_spacing) {
            notes.push_back({note, 0, event.voice, event.staff});
        }
    } else if (const auto* chord = std::get_if<score::event::Chord>(&event.kind)) {
        // `m` counts all members, those without spacing included, so the stored index still fits
        // the chord's own list. Members bring their own voice and staff instead of the event's.
        for (std::size_t m = 0; m < chord->members.size(); ++m) {
            if (chord->members[m].note.print_spacing) {
                notes.push_back({&chord->members[m].note, m, chord->members[m].voice, chord->members[m].staff});
            }
        }
    }
    return notes;
}

// A width of zero is accepted; negative, infinite and NaN widths are not.
bool is_usable_width(double width) {
    return std::isfinite(width) && width >= 0.0;
}

// Labels an object for the collision records. An empty `voice` marks something that belongs to
// several voices at once, such as the merged noteheads of a group. Numbers too large for 32 bits
// are held at the limit instead of wrapping round to another measure or part.
CollisionParticipant participant(const MeasureAccidentalContext& context, std::uint8_t staff,
                                 std::optional<std::uint8_t> voice, collision::ObjectId id, ObjectClass object_class) {
    CollisionParticipant result;
    result.owner.measure = base::saturating_cast<std::uint32_t>(context.measure);
    result.owner.lane = base::saturating_cast<std::uint32_t>(context.part);
    result.owner.voice = voice;
    result.owner.staff = staff;
    result.id = id;
    result.object_class = object_class;
    return result;
}

// An empty list gives no shape, so a group without ledger lines simply adds no obstacle for them.
std::optional<shape::EngravingShape> united(const std::vector<shape::EngravingShape>& parts) {
    return parts.empty() ? std::nullopt : shape::EngravingShape::union_of(parts);
}

// The box and cutouts are given around the glyph's origin, and the translation then puts that
// origin at (x, y). Empty when no geometry can be made from the bounds.
std::optional<shape::EngravingShape> placed_box(const shape::Bounds& box, const metrics::GlyphCutouts& cutouts,
                                                double x, double y) {
    auto geometry = shape::ShapeGeometry::from_cutout_bounds(box, cutouts);
    if (!geometry) {
        return std::nullopt;
    }
    auto placed = shape::EngravingShape::make(std::make_shared<const shape::ShapeGeometry>(std::move(*geometry)),
                                              shape::ShapeTransform::translation(x, y));
    base::invariant(placed.has_value(), "validated local geometry");
    return placed;
}

// The range is symmetric, so a count can change sign and still fit in 8 bits. A position needing
// 200 lines is held at 127.
std::int8_t ledger_count(std::int32_t position, std::uint8_t staff_lines) {
    // Positive above the staff, negative below; never more than a placed element can hold.
    return static_cast<std::int8_t>(
        std::clamp<std::int32_t>(attributes::ledger_line_count(position, staff_lines), -127, 127));
}

/// The packer's obstacles of one group: its noteheads and, where they have any, their ledger lines.
std::optional<std::vector<AccidentalObstacle>> group_obstacles(const PendingOnsetGroup& group,
                                                               const MeasureAccidentalContext& context,
                                                               const AccidentalGroupIdentity& identity) {
    // Merges the heads of every voice into one obstacle and all ledger lines into a second, so the
    // packer sees at most two per group.
    const double notehead_width = context.style.notehead_width;
    std::vector<shape::EngravingShape> heads;
    std::vector<shape::EngravingShape> ledgers;
    for (const auto& event : group.noteheads) {
        for (const NoteheadMember& member : event) {
            const auto metrics = context.font.glyph(member.glyph);
            // The style's width matters only when the font lacks the glyph; with neither there is
            // no box to build and the group fails.
            if (!metrics && !is_usable_width(notehead_width)) {
                return std::nullopt;
            }
            const shape::Bounds box =
                metrics ? metrics->bounds()
                        : shape::Bounds{0.0, -kStandInHeadHalfHeight, notehead_width, kStandInHeadHalfHeight};
            const auto cutouts = context.font.glyph_cutouts(member.glyph).value_or(metrics::GlyphCutouts{});
            // Half a space per position, with y growing downwards: position 8 is at y = 0 and
            // position 0 at y = 4.
            auto head = placed_box(box, cutouts, member.x, (8.0 - member.staff_position) * 0.5);
            if (!head) {
                return std::nullopt;
            }
            heads.push_back(std::move(*head));
            const std::int8_t lines = ledger_count(member.staff_position, member.staff_lines);
            if (!member.ledger_lines || lines == 0) {
                continue;
            }
            // The head's x goes into the call, so the boxes come back in the chord's space and are
            // used below without a translation.
            const auto boxes = placed::PlacedElement::ledger_line_bounds(
                lines, member.staff_lines, context.font.engraving_defaults(), member.x, box.max_x - box.min_x);
            if (!boxes) {
                return std::nullopt;
            }
            for (const shape::Bounds& line : *boxes) {
                auto geometry = shape::ShapeGeometry::from_bounds(line);
                if (!geometry) {
                    return std::nullopt;
                }
                ledgers.push_back(
                    shape::EngravingShape::local(std::make_shared<const shape::ShapeGeometry>(*geometry)));
            }
        }
    }
    std::vector<AccidentalObstacle> obstacles;
    if (auto shape = united(heads)) {
        obstacles.push_back(
            {participant(context, identity.staff, std::nullopt,
                         participant_id(identity, AccidentalParticipantKind::Noteheads, 0), ObjectClass::Notehead),
             std::move(*shape)});
    }
    if (auto shape = united(ledgers)) {
        obstacles.push_back(
            {participant(context, identity.staff, std::nullopt,
                         participant_id(identity, AccidentalParticipantKind::LedgerLines, 0), ObjectClass::LedgerLine),
             std::move(*shape)});
    }
    return obstacles;
}

// Makes one input per pending accidental, in the same order. Empty as soon as one has neither a
// font glyph nor a usable width from the style.
std::optional<std::vector<AccidentalInput>> group_inputs(const PendingOnsetGroup& group,
                                                         const MeasureAccidentalContext& context,
                                                         const AccidentalGroupIdentity& identity) {
    const double accidental_width = context.style.accidental_width;
    std::vector<AccidentalInput> inputs;
    for (std::size_t i = 0; i < group.accidentals.size(); ++i) {
        const PendingAccidental& pending = group.accidentals[i];
        const std::string_view glyph = attributes::available_accidental_name(context.font, pending.value);
        AccidentalInput input;
        if (const auto metrics = context.font.glyph(glyph)) {
            input.bounds = metrics->bounds();
            input.glyph_box =
                AccidentalGlyphBox{input.bounds, context.font.glyph_cutouts(glyph).value_or(metrics::GlyphCutouts{})};
        } else if (is_usable_width(accidental_width)) {
            input.bounds = {0.0, -kStandInAccidentalHalfHeight, accidental_width, kStandInAccidentalHalfHeight};
        } else {
            return std::nullopt;
        }
        // Event and member together tell the accidentals of one group apart, since each note adds
        // at most one.
        const std::uint64_t note = base::Fnv1a64().update_u64(pending.event).update_u64(pending.member).value();
        input.participant =
            participant(context, identity.staff, pending.voice,
                        participant_id(identity, AccidentalParticipantKind::Accidental, note), ObjectClass::Accidental);
        // The packer's placements refer back by this index, and `pack_groups` uses it to find the
        // note again, so it must stay the position in `group.accidentals`.
        input.index = i;
        input.staff_position = pending.staff_position;
        input.value = pending.value;
        inputs.push_back(input);
    }
    return inputs;
}

/// The accidental a note shows: the one the measure's rule gives it, else the courtesy the style asks for. The
/// tracker goes on with the note. `offset` is the note's place in the measure and `staff` its staff number.
std::optional<Accidental> shown_accidental(const score::Note& note, std::uint8_t staff, const Ratio& offset,
                                           const MeasureAccidentalContext& context,
                                           attributes::AccidentalTracker& tracker) {
    // Expects a note with a pitch, as it is read below without a check. This call moves the
    // tracker on, so it has to be made once per note and in time order.
    std::optional<Accidental> shown =
        context.maps.shown_accidental(tracker, context.part, context.measure, offset, staff, note);
    const auto policy = context.style.courtesy_accidentals;
    if (!shown && policy != style::CourtesyAccidentals::None) {
        // The diatonic number comes from step and octave alone, so a courtesy is looked up for the
        // staff line or space, whatever the note's alteration.
        const std::int32_t diatonic = attributes::diatonic_number(note.pitch->step, note.pitch->octave);
        shown = context.maps.courtesy(policy, context.part, context.measure, offset, staff, diatonic);
    }
    return shown;
}

/// The stem direction a chord's heads are placed for: the planned one, else its beam's, else away from the head
/// farthest from the middle of its staff of `lines` lines (down when they are as far).
StemDirection assumed_stem_direction(const MeasureAccidentalContext& context, const placed::BeamStemDirections& beamed,
                                     const placed::StemGroupKey& planned_key, std::uint8_t staff,
                                     std::span<const std::int32_t> positions, std::uint8_t lines) {
    // Two staff numberings meet here: `planned_key` carries the zero-based staff, while `staff` is
    // the number written in the event and is what the beam map is asked with.
    if (const auto planned = context.planned_stems.find(planned_key); planned != context.planned_stems.end()) {
        return planned->second;
    }
    if (const auto beam = beamed.find({staff, planned_key.voice, planned_key.position}); beam != beamed.end()) {
        return beam->second;
    }
    // The same rule as for an unbeamed chord in the solver. With the middle at 4, positions 1 and
    // 7 are both 3 away, and the tie gives a stem down.
    const std::int32_t middle = attributes::middle_position(lines);
    std::int32_t above = std::numeric_limits<std::int32_t>::min();
    std::int32_t below = std::numeric_limits<std::int32_t>::min();
    for (const std::int32_t p : positions) {
        above = std::max(above, p - middle);
        below = std::max(below, middle - p);
    }
    return above >= below ? StemDirection::Down : StemDirection::Up;
}

/// Packs each onset group's accidentals clear of its noteheads and of each other, in group order; false when a
/// group's shapes cannot be made.
bool pack_groups(const std::map<OnsetGroupKey, PendingOnsetGroup>& groups, const MeasureAccidentalContext& context,
                 PreparedMeasureAccidentals& prepared) {
    // The group number follows the map's order and also counts groups without accidentals. It goes
    // into the participants' identifiers, so the same measure yields the same identifiers each
    // time.
    const auto rules = accidental_clearance_rules();
    std::size_t number = 0;
    for (const auto& [key, group] : groups) {
        const AccidentalGroupIdentity identity{context.part, key.staff, context.measure, number++};
        if (group.accidentals.empty()) {
            // A group with nothing to pack still gets an entry, so `packings` covers every group
            // that was formed.
            prepared.packings.emplace(key, *pack_accidentals({}, {}, rules));
            continue;
        }
        auto obstacles = group_obstacles(group, context, identity);
        auto inputs = group_inputs(group, context, identity);
        // Stops at the first failure with `prepared` partly filled; the caller then discards it.
        if (!obstacles || !inputs) {
            return false;
        }
        auto packing = pack_accidentals(*inputs, *obstacles, rules, context.memory);
        if (!packing) {
            return false;
        }
        // Placements are matched through their index, not their order, so the packer is free to
        // return them in another order than the inputs.
        for (const AccidentalPlacement& placement : packing->placements) {
            const PendingAccidental& pending = group.accidentals[placement.index];
            prepared.offsets[{pending.event, pending.member}] = placement.exact_x;
        }
        prepared.packings.emplace(key, std::move(*packing));
    }
    return true;
}

}  // namespace

// Chains part, staff, measure, group, kind and `extra` into one number. The multiplier is odd, so
// multiplying modulo 2^64 maps different values to different results. Noteheads and ledger lines
// both pass 0 as `extra` and are told apart by `kind`.
std::uint64_t participant_id(const AccidentalGroupIdentity& group, AccidentalParticipantKind kind,
                             std::uint64_t extra) {
    base::Fnv1a64 hash;
    hash.update_u64(0).update_u64(group.part);
    std::uint64_t h = (hash.value() ^ group.staff) * kIdentifierMix;
    h = base::Fnv1a64(h).update_u64(group.measure).update_u64(group.group).value();
    h = (h ^ static_cast<std::uint64_t>(kind)) * kIdentifierMix;
    return base::Fnv1a64(h).update_u64(extra).value();
}

std::optional<PreparedMeasureAccidentals> prepare_measure_accidentals(const score::Measure& measure,
                                                                      const MeasureAccidentalContext& context) {
    // A count of 0 is treated as one staff; otherwise `staves - 1` would be -1 further down and
    // turn into 255 in the cast.
    const std::uint8_t staves = std::max<std::uint8_t>(context.staves, 1);
    const auto beamed = placed::beam_stem_directions(measure, context.part, context.measure, context.maps);

    PreparedMeasureAccidentals prepared;
    std::map<OnsetGroupKey, PendingOnsetGroup> groups;
    // Starts from the state at the measure's beginning and is then carried through the events, so
    // the loop must run in sorted order.
    attributes::AccidentalTracker tracker = context.maps.tracker_for(context.part, context.measure);
    const auto events = measure.sorted_events();
    // `e` is the place in sorted order and becomes the event part of the keys in `accidentals` and
    // `offsets`. A reader of these maps has to number the events the same way.
    for (std::size_t e = 0; e < events.size(); ++e) {
        const score::Event& event = *events[e];
        // A key signature within the measure is the staff's new reference: the alterations of the notes before it
        // no longer carry, as the placed notes' accidentals have it.
        if (std::holds_alternative<stavel_model::music::KeySignature>(event.kind)) {
            tracker.reset_staff(context.part, event.staff);
            continue;
        }
        const auto notes = spacing_notes(event);
        if (notes.empty()) {
            continue;
        }
        // An event placed before the measure's start is treated as standing at its start.
        const Ratio offset = event.offset < Ratio() ? Ratio() : event.offset;
        Ratio onset = offset;
        bool after_graces = false;
        if (context.after_grace_positions != nullptr) {
            // The after-grace positions are keyed by storage order, not sorted order. The sorted
            // list points into `measure.events`, so subtracting the start of the array recovers
            // the stored index.
            const auto stored = static_cast<std::size_t>(events[e] - measure.events.data());
            const auto after = context.after_grace_positions->find({context.part, context.measure, stored});
            if (after != context.after_grace_positions->end()) {
                // From here on the moved onset decides clef, line count and grouping, while the
                // accidental rule still uses the written offset.
                onset = after->second;
                after_graces = true;
            }
        }
        // Turns the staff number, counted from 1, into an index within the part. With two staves,
        // number 2 gives 1, number 3 is held at 1, and number 0 is held at 0.
        const auto staff =
            static_cast<std::uint8_t>(std::min<int>(staves - 1, std::max<int>(static_cast<int>(event.staff) - 1, 0)));
        const auto clef = context.maps.note_clef_at(context.part, event.staff, context.measure, onset);
        const std::uint8_t lines = context.maps.line_count_at(context.part, event.staff, context.measure, onset);
        // The flag is part of the key, so notes moved behind their grace notes are not packed with
        // others that share the onset. The group comes into being here even if no head is added to
        // it afterwards.
        PendingOnsetGroup& group = groups[{onset, staff, after_graces}];

        std::vector<const score::Note*> printed;
        std::vector<std::int32_t> positions;
        for (const SpacingNote& spacing : notes) {
            const score::Note& note = *spacing.note;
            if (!note.pitch) {
                continue;
            }
            const auto& pitch = *note.pitch;
            // This comes before the check for hidden notes on purpose of order: a hidden note must
            // still move the tracker on, or the notes after it would be judged as if it had not
            // sounded.
            const std::optional<Accidental> shown = shown_accidental(note, spacing.staff, offset, context, tracker);
            if (!note.print_object) {
                continue;
            }
            const std::int32_t position = attributes::staff_position(pitch.step, pitch.octave, clef);
            if (shown) {
                prepared.accidentals[{e, spacing.member}] = *shown;
                group.accidentals.push_back({e, spacing.member, position, spacing.voice, *shown});
            }
            // `printed` and `positions` grow together, and the loop that builds the members relies
            // on equal indices.
            printed.push_back(&note);
            positions.push_back(position);
        }
        if (printed.empty()) {
            continue;
        }

        // The first printed note decides whether the whole chord is looked up as a grace chord.
        const placed::StemGroupKey planned_key{context.part, context.measure, staff,
                                               event.voice,  onset,           score::is_grace(printed.front()->kind)};
        const StemDirection direction =
            assumed_stem_direction(context, beamed, planned_key, event.staff, positions, lines);
        // One width serves the whole chord, taken from its first printed head: the ink width if
        // the font has the glyph, else the style's width. Without either, the measure cannot be
        // prepared.
        const std::string_view first_head = prepare::plain_notehead(printed.front()->written.base);
        double head_width = context.style.notehead_width;
        if (const auto metrics = context.font.glyph(first_head)) {
            head_width = metrics->bounds().max_x - metrics->bounds().min_x;
        } else if (!is_usable_width(head_width)) {
            return std::nullopt;
        }
        // The heads' sides depend on the stem, so the direction had to be settled first. Heads
        // moved across to the left take up room the accidentals would otherwise be given.
        const auto offsets = placed::chord_head_offsets(printed, clef, direction == StemDirection::Down, head_width);
        std::vector<NoteheadMember> members;
        members.reserve(printed.size());
        for (std::size_t i = 0; i < printed.size(); ++i) {
            members.push_back({prepare::plain_notehead(printed[i]->written.base), offsets[i], positions[i],
                               printed[i]->print_leger, lines});
        }
        // Two voices at one onset add two lists to the same group, each with offsets from its own
        // chord's origin.
        group.noteheads.push_back(std::move(members));
    }

    if (!pack_groups(groups, context, prepared)) {
        return std::nullopt;
    }
    return prepared;
}

// Puts the segment's index into both owners of each record. With onsets 0, 1/4 and 1/2, a group at
// 1/4 gets segment 1; a group whose onset is not in the list gets none.
std::vector<collision::CollisionRecord> PreparedMeasureAccidentals::collisions(
    std::span<const Ratio> segment_onsets) const {
    std::vector<collision::CollisionRecord> records;
    for (const auto& [key, packing] : packings) {
        const auto found = std::ranges::find(segment_onsets, key.onset);
        std::optional<std::uint32_t> segment;
        if (found != segment_onsets.end()) {
            segment = base::saturating_cast<std::uint32_t>(static_cast<std::size_t>(found - segment_onsets.begin()));
        }
        // Each record is copied before it is changed, so the stored packings stay as they are and
        // the call can be repeated with other onsets.
        for (collision::CollisionRecord record : packing.records) {
            record.first.owner.segment = segment;
            record.second.owner.segment = segment;
            records.push_back(std::move(record));
        }
    }
    return records;
}

}  // namespace stavel_layout::chords
