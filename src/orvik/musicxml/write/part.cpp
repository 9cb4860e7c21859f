// One `<part>`: its measures in id order, each with its attributes, barlines and lanes, the lanes joined by
// `<backup>` so that every voice starts at the start of the measure.
#include <algorithm>

#include "base/unicode.h"
#include "orvik/musicxml/write/barlines.h"
#include "orvik/musicxml/write/diagnostics.h"
#include "orvik/musicxml/write/engrave/plan.h"
#include "orvik/musicxml/write/fractions.h"
#include "orvik/musicxml/write/measures.h"
#include "orvik/musicxml/write/musicxml_writer.h"
#include "orvik/musicxml/write/notes.h"
#include "orvik/musicxml/write/part_list.h"

namespace orvik_core::musicxml {

namespace {

using model::Fraction;

// Turns one part into its `<part>` element. `write_part` sets the state that lasts for the part
// (key, meter, number tables, staff count, lyrics flag), then walks the measure ids and hands each
// lane of a measure to `write_lane`. That method keeps a cursor, a fraction of a whole note from
// the start of the measure, and closes the distance to each event with `write_backup` or
// `write_forward`. Both turn their exact amount into whole divisions through
// `duration_to_divisions`.
bool carries_lyrics(const model::Part& part) {
    for (const model::Voice& voice : part.voices) {
        for (const model::TimedEvent& event : voice.events) {
            if (!event.attachments.lyrics.empty()) {
                return true;
            }
        }
        // Overlay events are stored under the voice's measures, apart from its own timeline, so
        // lyrics that stand only in an overlay are found here.
        for (const model::Measure& measure : voice.measures) {
            for (const model::OverlaySegment& overlay : measure.overlays) {
                for (const model::VoiceTimedEvent& event : overlay.events) {
                    if (!event.attachments.lyrics.empty()) {
                        return true;
                    }
                }
            }
        }
    }
    return false;
}

}  // namespace

// A fraction of a whole note times four gives quarters, and times the score's divisions gives the
// written number: with 480 divisions, 3/8 is 3 * 4 * 480 / 8 = 720. A remainder is cut off with a
// warning: with 8 divisions, 1/3 is 32 / 3, written as 10.
std::uint32_t MusicXmlWriter::duration_to_divisions(std::uint64_t numerator, std::uint64_t denominator,
                                                    diagnostic::Span span) {
    // Zero divisions count as 1. The 128-bit type holds the product of a 64-bit numerator, 4 and a
    // 32-bit count without wrapping.
    const model::UInt128 per_quarter = std::max<std::uint32_t>(score.divisions, 1);
    const model::UInt128 scaled = model::UInt128{numerator} * 4 * per_quarter;
    // A zero denominator is read as 1, so the division below is defined.
    const model::UInt128 divisor = std::max<std::uint64_t>(denominator, 1);
    const model::UInt128 quotient = scaled / divisor;
    if (scaled % divisor != 0) {
        warn(diagnostics::duration_non_integral(span));
    }
    // MusicXML durations are positive: a zero-length event still takes one division.
    if (quotient <= 1) {
        return 1;
    }
    // Clamped before the cast, which would otherwise drop the high bits of a huge length.
    return quotient >= Fraction::saturated ? Fraction::saturated : static_cast<std::uint32_t>(quotient);
}

// A zero amount has to stop here, because `duration_to_divisions` would make it one division and
// shift all that follows in the measure.
void MusicXmlWriter::write_backup(Fraction amount) {
    if (amount.is_zero()) {
        return;
    }
    out.start("backup");
    text_number("duration", duration_to_divisions(amount.numerator, amount.denominator, score.span));
    out.end("backup");
}

void MusicXmlWriter::write_forward(Fraction amount) {
    if (amount.is_zero()) {
        return;
    }
    out.start("forward");
    text_number("duration", duration_to_divisions(amount.numerator, amount.denominator, score.span));
    out.end("forward");
}

// With the cursor at 1/4, an event at 1/2 first gets a `<forward>` of 1/4; if it is a quarter
// note, the cursor then stands at 3/4. An event that starts before the cursor gets a `<backup>`
// instead.
void MusicXmlWriter::write_lane(const MeasureSequence& sequence, const MeasureSequence* next) {
    const TupletNumbers tuplet_numbers = note::sequence_tuplet_numbers(sequence);
    const engrave::EngravePlan plan = engrave::build_engrave_plan(*this, sequence);
    // Replaced for each lane, so brackets planned for one lane do not carry into the next.
    bracket_by_tuplet = plan.brackets;
    const NoteEngraving plain;

    Fraction cursor{0, 1};
    Fraction previous_start{0, 1};
    for (std::size_t i = 0; i < sequence.events.size(); ++i) {
        const SequenceEvent& event = sequence.events[i];
        const Fraction start = event.start();

        if (const model::TimedEvent* timed = event.timed()) {
            const auto* clef = std::get_if<model::ClefEvent>(&timed->kind);
            // Both amounts must be present; a clef with only one of them is placed by its start,
            // like other events.
            if (clef != nullptr && clef->pre_back && clef->back) {
                // A clef placed inside music already written: back up to it, then return.
                write_harmony_and_directions(timed->attachments, sequence);
                write_grace_group_list(timed->attachments.grace_groups, sequence, tuplet_numbers);
                // With the cursor at 1, a `pre_back` and a `back` of 1/4 put the clef at 3/4 and
                // return to 1. The cursor follows both moves, so the next event is measured from
                // the right place.
                write_backup(*clef->pre_back);
                cursor = fraction_difference(cursor, *clef->pre_back);
                write_clef_attributes(clef->clef, sequence);
                write_forward(*clef->back);
                cursor = fraction_sum(cursor, *clef->back);
                continue;
            }
        }
        // The cursor already stands after the chord's first note. Without this branch the next
        // tone would cause a `<backup>` and be written as a note of its own, so it leaves the
        // cursor alone and takes the default engraving instead of the plan's.
        if (event.is_note() && event.continues_chord() && same_fraction(start, previous_start)) {
            write_event(event, sequence, tuplet_numbers, true, plain);
            continue;
        }
        if (start > cursor) {
            write_forward(fraction_difference(start, cursor));
        } else if (start < cursor) {
            write_backup(fraction_difference(cursor, start));
        }
        cursor = start;
        write_event(event, sequence, tuplet_numbers, false, plan.engraving(i));
        // Other events leave the cursor at their own start, and they do not change the start that
        // chord tones are compared with.
        if (event.is_time_bearing()) {
            cursor = fraction_sum(cursor, event.duration());
            previous_start = start;
        }
    }
    // The cursor is the distance from the start of the measure, so backing up by all of it returns
    // to zero. An amount recorded by the next lane takes precedence.
    if (next != nullptr) {
        write_backup(next->explicit_backup.value_or(cursor));
    }
}

void MusicXmlWriter::write_part(const model::Part& part, std::size_t part_index) {
    const std::string id = score::part_xml_id(part, part_index);
    // The score's key is only the fallback: the first voice with a key of its own decides for the
    // part.
    current_key = score.metadata.key;
    for (const model::Voice& voice : part.voices) {
        if (voice.key) {
            current_key = voice.key;
            break;
        }
    }
    // Beams follow the meter the part's first measure shows, as the key does.
    current_meter = score.metadata.meter;
    for (const model::Voice& voice : part.voices) {
        if (voice.meter) {
            current_meter = voice.meter;
            break;
        }
    }
    // Emptied so that a slur, tie or lyric hyphen left open in one part is not continued in the
    // next.
    slur_numbers.clear();
    tie_numbers.clear();
    open_lyric_hyphens.clear();
    // A part that lists no staves still counts as having one.
    staff_count = std::max<std::size_t>(part.staves.size(), 1);
    part_has_lyrics = carries_lyrics(part);

    out.start("part", {{"id", id}});
    const score::PartIndex index(part);
    const std::vector<std::string> voice_numbers = score::part_voice_numbers(part);
    const score::OverlayNumbers overlay_numbers = score::overlay_voice_numbers(part, voice_numbers);
    const score::EndingSchedule schedule = score::ending_stop_schedule(index);

    // Holds positions in `ids`, as the index into `schedule` does, whereas `short_measures` is
    // looked up by measure id. The two kinds of key must not be mixed.
    const std::set<std::size_t> implied_repeats = score::implied_repeat_starts(part, index);

    bool forward_repeat = false;
    const std::vector<model::MeasureId>& ids = index.ids();
    for (std::size_t k = 0; k < ids.size(); ++k) {
        const std::vector<const model::Measure*> measures = index.measures(ids[k]);
        const std::string number = score::measure_display_number(measures, ids[k]);
        if (short_measures.contains(ids[k])) {
            // Marked so that a player gives the upbeat, or the half bar before a repeat, only its own length.
            out.start("measure", {{"number", number}, {"implicit", "yes"}});
        } else {
            out.start("measure", {{"number", number}});
        }
        if (k == 0) {
            write_first_attributes(part);
            // The tempo belongs to the whole score, so it is written once, in the first measure of
            // the first part.
            if (part_index == 0) {
                write_score_tempo();
            }
        }
        write_measure_start(measures, forward_repeat);
        if (implied_repeats.contains(k)) {
            // Shown by no sign: the repeat that an end repeat further on goes back to.
            out.empty("sound", {{"forward-repeat", "yes"}});
        }

        const std::vector<MeasureSequence> lanes =
            score::measure_sequences(part, index, ids[k], voice_numbers, overlay_numbers);
        for (std::size_t l = 0; l < lanes.size(); ++l) {
            // The `<backup>` between two lanes is written at the end of the earlier one, which
            // therefore needs to see its successor. The last lane gets null and writes none.
            write_lane(lanes[l], l + 1 < lanes.size() ? &lanes[l + 1] : nullptr);
        }

        write_measure_end(measures, schedule[k], forward_repeat);
        out.end("measure");
    }
    out.end("part");
}

// A structured tempo wins over tempo text. Blank text writes nothing, which avoids a direction
// with empty words.
void MusicXmlWriter::write_score_tempo() {
    const model::ScoreMetadata& metadata = score.metadata;
    if (metadata.tempo) {
        write_tempo_direction(*metadata.tempo);
        return;
    }
    if (metadata.tempo_text && !base::is_blank(metadata.tempo_text->value)) {
        out.start("direction");
        out.start("direction-type");
        out.text_element("words", metadata.tempo_text->value);
        out.end("direction-type");
        out.text_element("voice", "1");
        out.end("direction");
    }
}

}  // namespace orvik_core::musicxml
