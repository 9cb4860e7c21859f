// What a voice's text holds besides its own events: the "&" overlays of a measure, and the w: and s: lines with one
// slot per note or chord the lyrics and symbols align to.
#include <fmt/format.h>

#include <algorithm>
#include <map>

#include "orvik/syntax/text.h"
#include "orvik/to_abc/attachments.h"
#include "orvik/to_abc/voice_text.h"

namespace orvik_core::to_abc {

namespace {

// Tells whether a tie starts at this event; ties that only end here do not count. overlay_str asks
// it for each note of a chord.
bool has_tie_start(const model::EventAttachments& attachments) {
    return std::any_of(attachments.ties.begin(), attachments.ties.end(),
                       [](const model::SlurAttachment& tie) { return tie.role == model::SlurRole::Start; });
}

/// One event that lyrics and symbols align to, by the order its source gave it.
struct LyricAlignEvent {
    // Borrowed from the voice, which must outlive the event list.
    const model::EventAttachments* attachments = nullptr;
    // The start of the event's source span, which gives the order of the slots.
    std::size_t key = 0;
};

// Collects the slots shared by the w: and s: lines: notes and chords of the voice, then the lead
// events of its overlays. Rests in the voice take no slot. The list is then sorted by source
// position, which places each overlay event among the main events where its source had it.
std::vector<LyricAlignEvent> lyric_align_events(const model::Voice& voice) {
    std::vector<LyricAlignEvent> events;
    for (const model::TimedEvent& event : voice.events) {
        if (std::holds_alternative<model::NoteEvent>(event.kind) ||
            std::holds_alternative<model::ChordEvent>(event.kind)) {
            events.push_back({&event.attachments, event.span.start});
        }
    }
    for (const model::Measure& measure : voice.measures) {
        for (const model::OverlaySegment& segment : measure.overlays) {
            for (const model::VoiceTimedEvent& event : segment.events) {
                // Only the event flagged as lead gets a slot, so the other notes of an overlay
                // chord do not shift the syllables after it.
                if (event.is_lead) {
                    events.push_back({&event.attachments, event.span.start});
                }
            }
        }
    }
    // The sort is stable, so events with equal keys keep the order of collection, main events
    // ahead of overlay events.
    std::stable_sort(events.begin(), events.end(),
                     [](const LyricAlignEvent& a, const LyricAlignEvent& b) { return a.key < b.key; });
    return events;
}

/// A syllable in a w: line: separators and control characters become "~", the w: line's own marks are escaped.
std::string escaped_syllable(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The cast keeps bytes of 0x80 and above from turning negative where char is signed; they
        // would otherwise pass the control test and break up UTF-8 letters. "a b" becomes "a~b"
        // and "a*b" becomes "a\*b".
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F || c == ' ') {
            out.push_back('~');
        } else if (c == '%' || c == '*' || c == '-' || c == '\\' || c == '_' || c == '|' || c == '~') {
            out.push_back('\\');
            out.push_back(static_cast<char>(c));
        } else if (c == '&' && i + 1 < text.size() &&
                   (text[i + 1] == '#' || (text[i + 1] >= 'a' && text[i + 1] <= 'z') ||
                    (text[i + 1] >= 'A' && text[i + 1] <= 'Z'))) {
            // An ampersand is escaped only where it could open an entity, before "#" or a letter:
            // "&c" becomes "\&c", while "a & b" becomes "a~&~b".
            out += "\\&";
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

// Also true for an empty entry, so lyric_lines writes an empty syllable as a skipped note.
bool only_hyphens(const std::string& entry) {
    return std::all_of(entry.begin(), entry.end(), [](char c) { return c == '-'; });
}

// Fills a table of verses by slots, then writes one w: line per verse number. Every verse gets as
// many entries as there are events, so a slot number is a valid index in each of them.
std::vector<std::string> lyric_lines(const std::vector<LyricAlignEvent>& events) {
    std::map<std::uint32_t, std::vector<std::optional<std::string>>> verses;
    std::uint32_t largest = 0;
    for (std::size_t slot = 0; slot < events.size(); ++slot) {
        // Reset for each event: it holds the verses that already have their syllable at this note.
        std::vector<std::uint32_t> seen;
        for (const model::AlignedLyric& lyric : events[slot].attachments->lyrics) {
            largest = std::max(largest, lyric.verse);
            auto [at, inserted] = verses.try_emplace(lyric.verse);
            if (inserted) {
                at->second.resize(events.size());
            }
            std::optional<std::string>& entry = at->second[slot];
            switch (lyric.kind) {
                case model::LyricKind::Syllable:
                    if (std::find(seen.begin(), seen.end(), lyric.verse) != seen.end()) {
                        break;  // a later syllable of the verse goes in the duplicate carrier
                    }
                    seen.push_back(lyric.verse);
                    // Appends instead of assigning, so a hyphen recorded before the syllable is
                    // kept.
                    entry = entry.value_or("") + escaped_syllable(lyric.text);
                    break;
                case model::LyricKind::Hyphen:
                    if (!entry) {
                        entry = "";
                    }
                    // Repeated hyphen marks collapse: "la" followed by two of them gives "la-".
                    if (!entry->ends_with('-')) {
                        *entry += '-';
                    }
                    break;
                case model::LyricKind::Extender:
                    // The extender replaces whatever the slot held, since a held note shows no
                    // syllable of its own.
                    entry = "_";
                    break;
            }
        }
    }
    std::vector<std::string> lines;
    if (verses.empty()) {
        return lines;
    }
    // Verses are numbered from 1. The test for verse >= 1 ends the loop if the counter wraps to 0,
    // which would otherwise happen without end when the largest verse is the greatest 32-bit
    // value.
    for (std::uint32_t verse = 1; verse >= 1 && verse <= largest; ++verse) {
        const auto found = verses.find(verse);
        if (found == verses.end()) {
            // A reader numbers the verses by the order of their w: lines, so a gap needs a
            // placeholder. With verses 1 and 3 only, the second line is "w:*" and verse 3 stays
            // third.
            lines.emplace_back("w:*");
            continue;
        }
        std::vector<std::string_view> entries;
        for (const std::optional<std::string>& entry : found->second) {
            // A slot without text becomes "*", which skips one note: "la-", nothing, "lu" gives
            // "w:la- * lu". The views point into the verse table, which stays unchanged until the
            // line is joined.
            entries.push_back(!entry || only_hyphens(*entry) ? std::string_view("*") : std::string_view(*entry));
        }
        lines.push_back(fmt::format("w:{}", fmt::join(entries, " ")));
    }
    return lines;
}

// Does for symbols what lyric_lines does for verses, except that gaps in the line numbers leave no
// placeholder. When two symbols share a line and a slot, the later one replaces the earlier.
std::vector<std::string> symbol_lines(const std::vector<LyricAlignEvent>& events) {
    std::map<std::uint32_t, std::vector<std::optional<std::string>>> lines_by_number;
    for (std::size_t slot = 0; slot < events.size(); ++slot) {
        for (const model::AlignedSymbol& symbol : events[slot].attachments->symbols) {
            if (symbol.kind == model::SymbolKind::Quoted) {
                continue;  // written in the music line
            }
            // Reached only after quoted symbols are skipped, so a line number used by nothing else
            // creates no s: line.
            auto [at, inserted] = lines_by_number.try_emplace(symbol.line);
            if (inserted) {
                at->second.resize(events.size());
            }
            switch (symbol.kind) {
                case model::SymbolKind::Decoration:
                    at->second[slot] = "!" + symbol.text + "!";
                    break;
                case model::SymbolKind::PlacedQuoted:
                    at->second[slot] = "\"" + text::encode_text_string(symbol.text, true) + "\"";
                    break;
                default:
                    at->second[slot] = symbol.text;
                    break;
            }
        }
    }
    std::vector<std::string> lines;
    for (auto& [number, entries] : lines_by_number) {
        // Empty slots at the end are cut, while those before the last symbol must stay as "*" to
        // keep the alignment. A decoration f, an empty slot, a decoration p and two more empty
        // slots give "s:!f! * !p!".
        while (!entries.empty() && !entries.back()) {
            entries.pop_back();
        }
        if (entries.empty()) {
            continue;
        }
        std::vector<std::string_view> texts;
        for (const std::optional<std::string>& entry : entries) {
            texts.push_back(entry ? std::string_view(*entry) : std::string_view("*"));
        }
        lines.push_back(fmt::format("s:{}", fmt::join(texts, " ")));
    }
    return lines;
}

}  // namespace

// Both kinds of line are built from one event list, so slot n means the same note in each. The w:
// lines come first.
std::vector<std::string> lyric_and_symbol_lines(const model::Voice& voice) {
    const std::vector<LyricAlignEvent> events = lyric_align_events(voice);
    std::vector<std::string> lines = lyric_lines(events);
    std::vector<std::string> symbols = symbol_lines(events);
    lines.insert(lines.end(), std::make_move_iterator(symbols.begin()), std::make_move_iterator(symbols.end()));
    return lines;
}

// Writes one overlay as "&" followed by its events, each with a space after it. The tuplets are
// planned over the whole segment first, because a note's prefix and length scale depend on the
// group it belongs to.
std::string overlay_str(const model::OverlaySegment& segment, UnitLength unit, int octave_shift) {
    const std::vector<model::VoiceTimedEvent>& events = segment.events;
    std::vector<TupletInput> inputs;
    inputs.reserve(events.size());
    for (const model::VoiceTimedEvent& event : events) {
        // Every event gets an input, so the plan's prefixes and scales can be indexed by event
        // number. Spacers and barlines take part with a count of 0.
        const bool counted = std::holds_alternative<model::TimelineNote>(event.kind) ||
                             std::holds_alternative<model::TimelineRest>(event.kind);
        inputs.push_back(TupletInput{&event.attachments.tuplets, counted ? 1U : 0U});
    }
    const TupletPlan tuplets = plan_tuplets(inputs, true);

    std::string out = "& ";
    for (std::size_t i = 0; i < events.size(); ++i) {
        const model::VoiceTimedEvent& event = events[i];
        out += tuplets.prefixes[i];
        if (std::holds_alternative<model::TimelineNote>(event.kind)) {
            // Finds the end of a chord: the notes directly after this one that are marked as
            // continuations and share its ordinal and start. For a single note, end is i + 1.
            std::size_t end = i + 1;
            while (end < events.size()) {
                const auto* next = std::get_if<model::TimelineNote>(&events[end].kind);
                if (next == nullptr || events[end].ordinal != event.ordinal || events[end].start != event.start ||
                    !next->chord_continuation) {
                    break;
                }
                ++end;
            }
            // In a chord each note writes its own tie inside the brackets, so the lead note's ties
            // are removed from the copy before the prefix and suffix for the whole chord are made.
            model::EventAttachments copy = event.attachments;
            if (end - i > 1) {
                copy.ties.clear();
            }
            out += event_prefix(copy);
            std::vector<std::string> lengths;
            for (std::size_t n = i; n < end; ++n) {
                // All notes of the chord use the lead note's tuplet scale, since they sound in one
                // tuplet position.
                lengths.push_back(length_text(events[n].duration, tuplets.scales[i], unit));
            }
            // No neighbouring pair differs, so all lengths are equal and one length can follow the
            // bracket. C and E of length 2 give "[CE]2"; lengths 2 and 3 give "[C2E3]".
            const bool uniform =
                std::adjacent_find(lengths.begin(), lengths.end(), std::not_equal_to<>()) == lengths.end();
            const auto note_text = [&](std::size_t n) {
                const auto& note = std::get<model::TimelineNote>(events[n].kind);
                std::string text;
                if (note.written_accidental) {
                    text += accidental_str(*note.written_accidental);
                }
                return text + pitch_letter_str(note.letter, written_octave(note.octave, octave_shift));
            };
            if (end - i > 1) {
                out += '[';
                for (std::size_t n = i; n < end; ++n) {
                    out += note_text(n);
                    if (!uniform) {
                        out += lengths[n - i];
                    }
                    // The tie mark comes after the note's own length, if it has one, as in
                    // "[C2-E3]".
                    if (has_tie_start(events[n].attachments)) {
                        out += '-';
                    }
                }
                out += ']';
                if (uniform) {
                    out += lengths.front();
                }
            } else {
                out += note_text(i) + lengths.front();
            }
            out += event_suffix(copy);
            out += ' ';
            // The loop's increment then lands on end, the first event after the chord, so
            // continuation notes are not written again.
            i = end - 1;
        } else if (const auto* rest = std::get_if<model::TimelineRest>(&event.kind)) {
            out += event_prefix(event.attachments);
            out += rest->invisible ? 'x' : 'z';
            out += length_text(event.duration, tuplets.scales[i], unit);
            out += event_suffix(event.attachments);
            out += ' ';
        } else if (std::holds_alternative<model::SpacerEvent>(event.kind)) {
            // A spacer takes its attachments but no length.
            out += event_prefix(event.attachments);
            out += 'y';
            out += event_suffix(event.attachments);
            out += ' ';
        } else if (const auto* barline = std::get_if<model::TimelineBarline>(&event.kind)) {
            out += barline_str(barline->kind);
            out += ' ';
        }
    }
    return out;
}

}  // namespace orvik_core::to_abc
