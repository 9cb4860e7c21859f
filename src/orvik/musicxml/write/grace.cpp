// Grace groups as grace `<note>`s, and the time modification of a note: its tuplets composed, or the ratio a
// measured-tremolo carrier records.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <numeric>

#include "base/number_text.h"
#include "orvik/musicxml/write/diagnostics.h"
#include "orvik/musicxml/write/musicxml_writer.h"
#include "orvik/musicxml/write/time_modification.h"

namespace orvik_core::musicxml {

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

std::optional<std::pair<std::uint32_t, std::uint32_t>> tremolo_time_modification(std::string_view name) {
    constexpr std::string_view prefix = "musicxml-tremolo-";
    if (name.size() <= 16 || !name.starts_with(prefix)) {
        return std::nullopt;
    }
    std::vector<std::string_view> segments;
    std::string_view rest = name.substr(prefix.size());
    while (true) {
        const std::size_t dash = rest.find('-');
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
    model::EventAttachments attachments;
    if (first) {
        attachments.slurs = group.slurs;
    }
    attachments.slurs.insert(attachments.slurs.end(), event.slurs.begin(), event.slurs.end());
    return attachments;
}

/// Decorations only: those of one further tone of a grace chord.
model::EventAttachments grace_member_attachments(const model::GraceNoteEvent& tone) {
    model::EventAttachments attachments;
    attachments.decorations = tone.decorations;
    return attachments;
}

}  // namespace orvik_core::musicxml::grace

namespace orvik_core::musicxml {

void MusicXmlWriter::write_grace_group_list(const std::vector<model::GraceGroupAttachment>& groups,
                                            const MeasureSequence& sequence, const TupletNumbers& tuplet_numbers) {
    const NoteEngraving plain;
    for (const model::GraceGroupAttachment& group : groups) {
        if (group.events.empty()) {
            if (group.grace_count != 0) {
                warn(diagnostics::grace_unsupported(group.span));
            }
            continue;
        }
        // A lone grace note is written as eighths of its length, the notes of a longer group as sixteenths.
        const std::uint32_t divisor = group.grace_count < 2 ? 8 : 16;
        const model::Fraction unit{1, divisor};
        const auto scaled = [&](model::Fraction length) {
            return model::Fraction::reduced(length.numerator, model::UInt128{length.denominator} * divisor)
                .value_or(unit);
        };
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
            request.duration = scaled(tone.length);
            request.span = tone.span;
            request.chord = chord;
            return request;
        };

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
                write_note(tone_request(attachments, *tone, false), sequence, tuplet_numbers, plain);
                write_harmony_and_directions(attachments, sequence);
            } else if (const auto* chord = std::get_if<model::GraceChord>(&event.kind)) {
                for (std::size_t t = 0; t < chord->members.size(); ++t) {
                    const model::GraceNoteEvent& member = chord->members[t];
                    model::EventAttachments attachments;
                    if (t == 0) {
                        attachments = grace::grace_rest_attachments(group, event, first);
                        attachments.decorations = member.decorations;
                    } else {
                        attachments = grace::grace_member_attachments(member);
                    }
                    write_note(tone_request(attachments, member, t > 0), sequence, tuplet_numbers, plain);
                    write_harmony_and_directions(attachments, sequence);
                }
            }
        }
    }
}

}  // namespace orvik_core::musicxml
