// The note inputs of one onset of a parsed score, prepared the way score preparation prepares them, so that the
// chord solver's tests can start from a few bars of MusicXML and the real font.
#pragma once

#include <iterator>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include "stavel/layout/attributes/accidental_glyphs.h"
#include "stavel/layout/attributes/accidental_state.h"
#include "stavel/layout/attributes/attribute_maps.h"
#include "stavel/layout/chords/note_input.h"
#include "stavel/layout/prepare/shape_cache.h"
#include "stavel/layout/support/score_fixture.h"

namespace stavel_layout::testing {

// Builds the solver's input for one note. The accidental is passed in because it depends on the
// earlier notes of the measure, and the glyphs come from the cache so that calls can share them.
inline chords::SimultaneousNoteInput note_input(const stavel_model::score::Note& note, std::uint8_t staff_number,
                                                std::uint8_t voice, stavel_model::identity::SourceId source,
                                                std::int32_t position,
                                                std::optional<stavel_model::notation::Accidental> accidental,
                                                prepare::ShapeCache& cache) {
    const auto& font = leland();
    chords::SimultaneousNoteInput input;
    input.note = note;
    input.notehead = cache.notehead(font, note);
    input.augmentation_dot = cache.glyph(font, "augmentationDot");
    if (note.notehead && note.notehead->parentheses) {
        input.left_parenthesis = cache.shared_glyph(font, "noteheadParenthesisLeft");
        input.right_parenthesis = cache.shared_glyph(font, "noteheadParenthesisRight");
    }
    // Flags for both directions are prepared, since a note without a written stem has no direction
    // yet. A note that needs no flag leaves both empty.
    for (const bool down : {false, true}) {
        if (const auto flag = prepare::flag_glyph(note, down, font)) {
            (down ? input.flag_down : input.flag_up) = cache.shared_glyph(font, *flag);
        }
    }
    // The passed accidental decides, not the note's own marking. Without one the pointer stays
    // null, which means that nothing is drawn.
    if (accidental) {
        chords::PreparedAccidental prepared;
        prepared.glyph = cache.glyph(font, attributes::available_accidental_name(font, *accidental));
        prepared.presentation = note.accidental_presentation;
        prepared.value = *accidental;
        const auto& mark = note.accidental_presentation;
        // Brackets win when a note asks for both brackets and parentheses, and an unset choice
        // counts as no.
        if (mark && mark->bracket.value_or(false)) {
            prepared.left_enclosure = cache.shared_glyph(font, "accidentalBracketLeft");
            prepared.right_enclosure = cache.shared_glyph(font, "accidentalBracketRight");
        } else if (mark && mark->parentheses.value_or(false)) {
            prepared.left_enclosure = cache.shared_glyph(font, "accidentalParensLeft");
            prepared.right_enclosure = cache.shared_glyph(font, "accidentalParensRight");
        }
        input.accidental = std::make_shared<const chords::PreparedAccidental>(std::move(prepared));
    }
    // A note without a display pitch gets a default pitch, so the staff position has to come from
    // the caller and not from this field.
    input.display_pitch = note.display_pitch().value_or(stavel_model::music::Pitch{});
    input.source = source;
    // An empty list is shared here instead of leaving the field unset; these inputs carry no
    // tremolos.
    input.tremolos = shape::share<chords::PreparedTremolo>({});
    input.staff_position = position;
    // Any other stem value, like a missing stem, leaves the direction as the input was created.
    if (note.stem && note.stem->value == stavel_model::notation::StemValue::Up) {
        input.stem_direction = chords::StemDirection::Up;
    } else if (note.stem && note.stem->value == stavel_model::notation::StemValue::Down) {
        input.stem_direction = chords::StemDirection::Down;
    }
    // Staves count from one in the score and from zero in the solver, so staff 2 becomes 1. A 0
    // stays 0 instead of wrapping round to 255.
    input.staff = static_cast<std::uint8_t>(staff_number > 0 ? staff_number - 1 : 0);
    input.voice = voice;
    return input;
}

/// The onsets of one measure of a part, as score preparation gathers them: every printed pitched note of a staff at
/// one offset, non-grace notes across voices and each grace event on its own; each note with the accidental the
/// measure gives it.
inline std::map<std::tuple<stavel_model::ratio::Ratio, std::uint8_t, std::uint32_t>,
                std::vector<chords::SimultaneousNoteInput>>
measure_onsets(const stavel_model::score::Score& score, const attributes::AttrMaps& maps, std::size_t part,
               std::size_t measure, prepare::ShapeCache& cache) {
    // The tracker lives for one call, so the accidentals of another measure do not carry over.
    // Within the measure it must see the notes in event order.
    attributes::AccidentalTracker tracker;
    std::map<std::tuple<stavel_model::ratio::Ratio, std::uint8_t, std::uint32_t>,
             std::vector<chords::SimultaneousNoteInput>>
        onsets;
    // An index out of range throws here instead of giving an empty result.
    const auto& events = score.parts.at(part).measures.at(measure).events;
    for (std::uint32_t e = 0; e < events.size(); ++e) {
        const auto& event = events[e];
        // The pointers refer to notes inside the score, which outlives the loop. Each chord member
        // brings its own staff and voice, so one chord can spread over several onsets. Events that
        // are neither note nor chord leave the list empty.
        std::vector<std::tuple<const stavel_model::score::Note*, std::uint8_t, std::uint8_t>> notes;
        if (const auto* single = std::get_if<stavel_model::score::Note>(&event.kind)) {
            notes.emplace_back(single, event.staff, event.voice);
        } else if (const auto* chord = std::get_if<stavel_model::score::event::Chord>(&event.kind)) {
            for (const auto& member : chord->members) {
                notes.emplace_back(&member.note, member.staff, member.voice);
            }
        }
        // The index counts skipped members too: if the middle one of three is not printed, the
        // others keep 0 and 2 in their source ids.
        for (std::uint64_t m = 0; m < notes.size(); ++m) {
            const auto [note, staff, voice] = notes[m];
            // The skip comes before the tracker is asked, so a note that is not printed cannot
            // change which accidentals later notes show.
            if (!note->pitch || !note->print_object) {
                continue;
            }
            // Key and clef are looked up at the event's offset, so a change within the measure
            // applies from its own place on.
            const auto key = maps.key_at(part, staff, measure, event.offset);
            const auto accidental = tracker.displayed_in_key(part, staff, *note, key);
            const auto clef = maps.clef_at(part, staff, measure, event.offset);
            const std::int32_t position = attributes::staff_position(note->pitch->step, note->pitch->octave, clef);
            const stavel_model::identity::SourceId source{static_cast<std::uint32_t>(part),
                                                          static_cast<std::uint32_t>(measure),
                                                          e,
                                                          m,
                                                          stavel_model::identity::ComponentKind::Notehead,
                                                          0};
            // Zero marks the notes that share an onset across voices. A grace event takes its
            // index plus one, so the first event of a measure also gets a key of its own.
            const std::uint32_t grace = stavel_model::score::is_grace(note->kind) ? e + 1 : 0;
            onsets[{event.offset, staff, grace}].push_back(
                note_input(*note, staff, voice, source, position, accidental, cache));
        }
    }
    return onsets;
}

/// Every printed non-grace note of part 0 in the measure that starts at `offset`, across staves.
inline std::vector<chords::SimultaneousNoteInput> onset_inputs(const stavel_model::score::Score& score,
                                                               std::size_t measure,
                                                               stavel_model::ratio::Ratio offset = {}) {
    // The cache is kept for the whole run, so later calls reuse the shapes that earlier ones
    // prepared.
    static prepare::ShapeCache cache;
    const auto maps = attributes::AttrMaps::build(score);
    std::vector<chords::SimultaneousNoteInput> inputs;
    // The map is ordered by offset and then by staff, so the collected notes come staff by staff.
    for (auto& [key, notes] : measure_onsets(score, maps, 0, measure, cache)) {
        if (std::get<0>(key) == offset && std::get<2>(key) == 0) {
            // The notes can be moved out because the map is a temporary of this loop. If no onset
            // matches, the result is empty.
            std::ranges::move(notes, std::back_inserter(inputs));
        }
    }
    return inputs;
}

}  // namespace stavel_layout::testing
