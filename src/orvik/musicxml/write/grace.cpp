// Grace groups as grace `<note>`s, and the time modification of a note: its tuplets composed, or the ratio a
// measured-tremolo carrier records.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <numeric>
#include <optional>
#include <utility>
#include <vector>

#include "base/number_text.h"
#include "orvik/musicxml/write/diagnostics.h"
#include "orvik/musicxml/write/engrave/beam.h"
#include "orvik/musicxml/write/musicxml_writer.h"
#include "orvik/musicxml/write/notes.h"
#include "orvik/musicxml/write/time_modification.h"

namespace orvik_core::musicxml {

// Multiplies the ratios of the tuplets, each id counted once: a 3:2 inside a 5:4 gives 15:8. The
// result is reduced only when a product outgrows 32 bits, so a lone 6:4 stays 6:4. Equal products,
// or no tuplets, yield a default-constructed value.
TimeModification TimeModification::composite(std::span<const model::TupletAttachment> tuplets) {
    constexpr std::uint64_t largest = std::numeric_limits<std::uint32_t>::max();
    std::uint64_t actual = 1;
    std::uint64_t normal = 1;
    std::vector<std::uint32_t> seen;
    for (const model::TupletAttachment& tuplet : tuplets) {
        if (std::find(seen.begin(), seen.end(), tuplet.id) != seen.end()) {
            continue;
        }
        seen.push_back(tuplet.id);
        actual *= tuplet.actual;
        normal *= tuplet.normal;
        // Both products must be back within 32 bits before the next multiplication, so that it
        // cannot overflow 64 bits. The common factor is divided out first, and only a ratio still
        // too large ends as Overflow.
        if (actual > largest || normal > largest) {
            const std::uint64_t common = std::gcd(actual, normal);
            if (common > 1) {
                actual /= common;
                normal /= common;
            }
            if (actual > largest || normal > largest) {
                return TimeModification{State::Overflow, 1, 1};
            }
        }
    }
    if (seen.empty() || actual == normal) {
        return TimeModification{};
    }
    return TimeModification{State::Some, static_cast<std::uint32_t>(actual), static_cast<std::uint32_t>(normal)};
}

}  // namespace orvik_core::musicxml

namespace orvik_core::musicxml::notation {

// Splits what follows the prefix at its dashes and reads the ratio from the last two of exactly
// five pieces: musicxml-tremolo-half-3-tm-3-2 gives 3 and 2. Another number of pieces, an
// unreadable number or a zero yields none.
std::optional<std::pair<std::uint32_t, std::uint32_t>> tremolo_time_modification(std::string_view name) {
    constexpr std::string_view prefix = "musicxml-tremolo-";
    if (name.size() <= 16 || !name.starts_with(prefix)) {
        return std::nullopt;
    }
    std::vector<std::string_view> segments;
    std::string_view rest = name.substr(prefix.size());
    while (true) {
        const std::size_t dash = rest.find('-');
        // The piece after the last dash is pushed before the loop ends, and two dashes in a row
        // give an empty piece that still counts towards the five.
        segments.push_back(rest.substr(0, dash));
        if (dash == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(dash + 1);
    }
    // TYPE, MARKS, "tm", ACTUAL, NORMAL and nothing after.
    if (segments.size() != 5 || segments[2] != "tm") {
        return std::nullopt;
    }
    const auto actual = base::parse_integer<std::uint32_t>(segments[3]);
    const auto normal = base::parse_integer<std::uint32_t>(segments[4]);
    if (!actual || !normal || *actual == 0 || *normal == 0) {
        return std::nullopt;
    }
    return std::pair{*actual, *normal};
}

}  // namespace orvik_core::musicxml::notation

namespace orvik_core::musicxml::grace {

/// Slurs only: the group's own on its first event, then the event's own.
model::EventAttachments grace_rest_attachments(const model::GraceGroupAttachment& group, const model::GraceEvent& event,
                                               bool first) {
    // The branches for tones and chords start from this result too, then set the decorations
    // themselves.
    model::EventAttachments attachments;
    if (first) {
        attachments.slurs = group.slurs;
    }
    attachments.slurs.insert(attachments.slurs.end(), event.slurs.begin(), event.slurs.end());
    return attachments;
}

/// Decorations only: those of one further tone of a grace chord.
model::EventAttachments grace_member_attachments(const model::GraceNoteEvent& tone) {
    // Slurs are left out because the chord's first tone already carries them.
    model::EventAttachments attachments;
    attachments.decorations = tone.decorations;
    return attachments;
}

}  // namespace orvik_core::musicxml::grace

namespace orvik_core::musicxml {

namespace {

/// A grace note's written length: its length in grace units, one unit when that cannot be written.
model::Fraction grace_length(model::Fraction length, std::uint32_t divisor) {
    // Dividing by the divisor turns grace units into a fraction of a whole note: length 2 at
    // divisor 16 gives 1/8. The new denominator is formed in 128 bits, so it cannot wrap before
    // the reduction.
    return model::Fraction::reduced(length.numerator, model::UInt128{length.denominator} * divisor)
        .value_or(model::Fraction{1, divisor});
}

// Cuts down to whole ticks: 1/16 gives 120 and 1/8 gives 240. The scale has to match the one the
// beam planner counts in.
std::int64_t beam_ticks(model::Fraction length) {
    constexpr std::uint64_t ticks_per_whole = 1920;
    return static_cast<std::int64_t>(std::uint64_t{length.numerator} * ticks_per_whole /
                                     std::max<std::uint64_t>(length.denominator, 1));
}

}  // namespace

// Lays the group's events end to end from tick 0 and has them beamed as one run, whatever the
// meter. The result holds one entry per event in the same order, rests included, because the
// caller looks beams up by event index. The divisor must be the one the notes are written with, or
// the beams would not match the note types.
std::vector<std::vector<BeamSegment>> MusicXmlWriter::grace_group_beams(const model::GraceGroupAttachment& group,
                                                                        std::uint32_t divisor) {
    // The flags of the type the note writer spells for the tone, and its length.
    const auto flagged = [&](const model::GraceNoteEvent& tone, engrave::beam::BeamInput& input) {
        model::EventAttachments marks;
        // A tremolo decoration can carry a ratio, which may change the type spelled for the same
        // length, so the decorations go in before the ratio is resolved.
        marks.decorations = tone.decorations;
        NoteRequest request{.attachments = &marks};
        request.grace = true;
        request.duration = grace_length(tone.length, divisor);
        const auto ratio = resolved_time_modification(request, marks);
        const auto spelling =
            note::note_spelling(request.duration.numerator, request.duration.denominator,
                                ratio ? std::optional(std::pair{ratio->actual, ratio->normal}) : std::nullopt);
        input.beam_count = engrave::beam::beam_count(spelling.type_name);
        input.duration = beam_ticks(request.duration);
        input.is_rest = false;
    };
    std::vector<engrave::beam::BeamInput> inputs;
    std::int64_t start = 0;
    for (const model::GraceEvent& event : group.events) {
        // Starts as a rest of one unit, the length a grace rest is written with. A tone, or a
        // chord with members, then overwrites the duration, the flags and the rest mark.
        engrave::beam::BeamInput input{.start = start, .duration = beam_ticks({1, divisor}), .is_rest = true};
        if (const auto* tone = std::get_if<model::GraceNoteEvent>(&event.kind)) {
            flagged(*tone, input);
        } else if (const auto* chord = std::get_if<model::GraceChord>(&event.kind); chord && !chord->members.empty()) {
            // The first member stands for the whole chord, since it is the only one written with
            // beams.
            flagged(chord->members.front(), input);
        }
        start += input.duration;
        inputs.push_back(input);
    }
    return engrave::beam::plan_run(std::move(inputs)).segments;
}

// Writes the groups in order, event by event. A group's beams are planned before its first note is
// written, because whether a note begins a beam depends on the notes after it.
void MusicXmlWriter::write_grace_group_list(const std::vector<model::GraceGroupAttachment>& groups,
                                            const MeasureSequence& sequence, const TupletNumbers& tuplet_numbers) {
    const NoteEngraving plain;
    for (const model::GraceGroupAttachment& group : groups) {
        if (group.events.empty()) {
            // A count without events means grace notes that are not written, hence the warning; a
            // group with neither is passed over silently.
            if (group.grace_count != 0) {
                warn(diagnostics::grace_unsupported(group.span));
            }
            continue;
        }
        // A lone grace note is written as eighths of its length, the notes of a longer group as sixteenths.
        const std::uint32_t divisor = group.grace_count < 2 ? 8 : 16;
        const model::Fraction unit{1, divisor};
        // The request keeps a pointer to the attachments, so they must live until write_note
        // returns; each branch below holds them in a local.
        const auto grace_request = [&](const model::EventAttachments& attachments) {
            NoteRequest request{.attachments = &attachments};
            request.grace = true;
            request.grace_slash = group.slash;
            request.unpitched = sequence.unpitched;
            return request;
        };
        const auto tone_request = [&](const model::EventAttachments& attachments, const model::GraceNoteEvent& tone,
                                      bool chord) {
            NoteRequest request = grace_request(attachments);
            request.pitch = NoteRequest::Pitch{tone.letter, tone.alter, tone.octave};
            request.accidental = tone.written_accidental;
            request.duration = grace_length(tone.length, divisor);
            request.span = tone.span;
            request.chord = chord;
            return request;
        };

        const std::vector<std::vector<BeamSegment>> beams = grace_group_beams(group, divisor);
        const auto beamed = [&](std::size_t e) { return NoteEngraving{.beams = beams[e]}; };

        for (std::size_t e = 0; e < group.events.size(); ++e) {
            const model::GraceEvent& event = group.events[e];
            const bool first = e == 0;
            if (const auto* rest = std::get_if<model::GraceRest>(&event.kind)) {
                const model::EventAttachments attachments = grace::grace_rest_attachments(group, event, first);
                NoteRequest request = grace_request(attachments);
                request.rest_invisible = rest->invisible;
                request.duration = unit;
                request.span = event.span;
                write_note(request, sequence, tuplet_numbers, plain);
            } else if (const auto* tone = std::get_if<model::GraceNoteEvent>(&event.kind)) {
                model::EventAttachments attachments = grace::grace_rest_attachments(group, event, first);
                attachments.decorations = tone->decorations;
                write_note(tone_request(attachments, *tone, false), sequence, tuplet_numbers, beamed(e));
                write_harmony_and_directions(attachments, sequence);
            } else if (const auto* chord = std::get_if<model::GraceChord>(&event.kind)) {
                for (std::size_t t = 0; t < chord->members.size(); ++t) {
                    const model::GraceNoteEvent& member = chord->members[t];
                    model::EventAttachments attachments;
                    // Only the first tone takes the slurs and the beams. The others are marked as
                    // chord tones and bring just their decorations, so that a slur or beam is not
                    // repeated on every head.
                    if (t == 0) {
                        attachments = grace::grace_rest_attachments(group, event, first);
                        attachments.decorations = member.decorations;
                    } else {
                        attachments = grace::grace_member_attachments(member);
                    }
                    write_note(tone_request(attachments, member, t > 0), sequence, tuplet_numbers,
                               t == 0 ? beamed(e) : plain);
                    write_harmony_and_directions(attachments, sequence);
                }
            }
        }
    }
}

}  // namespace orvik_core::musicxml
