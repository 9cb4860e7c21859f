/*
 * Gives each voice's timeline the MIDI and part-instrument settings written for it. Voice
 * definitions are laid out by source position, and each command goes to the voice defined last
 * before it. Commands come from directive lines and inline I: fields, are merged into source order
 * and applied to per-voice settings, where later values win. Only what was set is then copied to
 * the timelines.
 */
#include "orvik/lower/midi.h"

#include <algorithm>
#include <map>
#include <string>

#include "base/midi_codes.h"
#include "base/number_text.h"
#include "orvik/lower/carrier.h"
#include "orvik/syntax/chars.h"

namespace orvik_core::lower {

namespace {

using diagnostic::Span;
namespace music = syntax::music;
namespace field = syntax::field;

// From this source offset on, commands belong to this voice, until the next entry.
struct VoicePosition {
    std::size_t position = 0;
    std::string voice;
};

// A MIDI command's text with the voice it was assigned to; the span serves both to order the
// commands and to record where a setting came from.
struct MidiEntry {
    std::string voice;
    std::string text;
    Span span;
};

// What the commands of one voice add up to. The optionals tell "never written" from a written
// value, so that an unset one leaves the timeline alone.
struct VoiceSettings {
    model::MidiInstrumentModel midi;
    std::optional<std::int16_t> transpose;
    std::optional<std::vector<model::MusicXmlPartInstrumentModel>> instruments;
};

std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> result;
    std::size_t pos = 0;
    while (true) {
        pos += chars::leading_white_space(text.substr(pos));
        if (pos >= text.size()) {
            return result;
        }
        const std::size_t end = chars::find_white_space(text, pos);
        result.push_back(text.substr(pos, end - pos));
        pos = end;
    }
}

/// The value list after a command word: bytes read one by one until one does not read.
std::vector<std::uint8_t> value_list(const std::vector<std::string_view>& tokens) {
    // Index 0 is the command word. "control 7 100 x 5" gives 7 and 100: the list stops at "x" and
    // the 5 is not reached.
    std::vector<std::uint8_t> values;
    for (std::size_t i = 1; i < tokens.size(); ++i) {
        auto value = leading_u8(tokens[i]);
        if (!value) {
            break;
        }
        values.push_back(*value);
    }
    return values;
}

std::optional<std::int16_t> signed_16(std::string_view token) {
    return base::parse_integer<std::int16_t>(token);
}

/// Applies one MIDI command; true when it set a value of the instrument.
bool apply_midi_command(std::string_view text, VoiceSettings& settings) {
    // A percent sign starts a comment; without one, find gives npos and the whole text stays.
    text = text.substr(0, text.find('%'));
    const auto tokens = words(text);
    if (tokens.empty()) {
        return false;
    }
    model::MidiInstrumentModel& midi = settings.midi;
    const std::string_view command = tokens[0];
    const auto next = [&]() -> std::optional<std::uint8_t> {
        return tokens.size() > 1 ? leading_u8(tokens[1]) : std::nullopt;
    };
    // The transposition lives outside the instrument, so false is returned even when it was set,
    // and the instrument's span stays unchanged. A token that does not read keeps the earlier
    // value.
    if (command == "transpose") {
        if (tokens.size() > 1) {
            if (auto semitones = signed_16(tokens[1])) {
                settings.transpose = semitones;
            }
        }
        return false;
    }
    if (command == "program") {
        const auto values = value_list(tokens);
        // One value is the program; with two or more the first is the channel and the second the
        // program. "program 10 40" sets channel 10 and program 40, while "program 0 40" sets the
        // program and leaves the channel as it was.
        if (values.size() == 1 && values[0] <= 127) {
            midi.program = values[0];
            return true;
        }
        if (values.size() >= 2 && values[1] <= 127) {
            midi.program = values[1];
            if (values[0] >= 1 && values[0] <= 16) {
                midi.channel = values[0];
            }
            return true;
        }
        return false;
    }
    if (command == "channel") {
        if (auto channel = next(); channel && *channel >= 1 && *channel <= 16) {
            midi.channel = channel;
            return true;
        }
        return false;
    }
    if (command == "control") {
        const auto values = value_list(tokens);
        // Needs a controller number and a value. Controllers other than volume and pan set
        // nothing.
        if (values.size() < 2) {
            return false;
        }
        if (values[0] == base::midi_controller::kVolume) {
            midi.volume = values[1];
            return true;
        }
        if (values[0] == base::midi_controller::kPan) {
            midi.pan = values[1];
            return true;
        }
        return false;
    }
    if (command == "midi-unpitched") {
        // This key is accepted from 1 to 128, unlike the program, which runs from 0 to 127.
        if (auto key = next(); key && *key >= 1 && *key <= 128) {
            midi.unpitched = key;
            return true;
        }
    }
    return false;
}

/// The text of an inline "MIDI" instruction after the word and the blanks or "=" that follow it; none for any
/// other instruction.
std::optional<std::string_view> inline_midi_text(std::string_view value) {
    if (!value.starts_with("MIDI")) {
        return std::nullopt;
    }
    std::string_view rest = value.substr(4);
    // The word must end here, so "MIDIx" is refused, while "MIDI program 40" and "MIDI=program 40"
    // both yield "program 40".
    if (!rest.empty() && rest.front() != '\t' && rest.front() != ' ' && rest.front() != '=') {
        return std::nullopt;
    }
    while (!rest.empty() && (rest.front() == '\t' || rest.front() == ' ' || rest.front() == '=')) {
        rest.remove_prefix(1);
    }
    return rest;
}

}  // namespace

// Reads the digits at the start of a token and ignores what follows them: "64abc" gives 64, "abc"
// gives none.
std::optional<std::uint8_t> leading_u8(std::string_view token) {
    std::size_t digits = 0;
    while (digits < token.size() && chars::is_ascii_digit(static_cast<unsigned char>(token[digits]))) {
        ++digits;
    }
    if (digits == 0) {
        return std::nullopt;
    }
    return base::parse_integer<std::uint8_t>(token.substr(0, digits));
}

// Works in two rounds over one settings map, first the MIDI commands and then the part
// instruments, and writes to the timelines at the end.
void project_voice_midi(const music::ParsedTuneMusic& tune,
                        const std::vector<parse::field::Spanned<parse::field::VoiceDefinition>>& header_voices,
                        std::vector<model::VoiceTimeline>& timelines) {
    if (timelines.empty()) {
        return;
    }
    std::vector<VoicePosition> positions;
    positions.reserve(header_voices.size());
    for (const auto& definition : header_voices) {
        positions.push_back({definition.span.start, definition.value.id.value});
    }
    for (const field::MusicFieldLine& line : tune.field_lines) {
        if (const auto* voice = std::get_if<field::music_field::Voice>(&line.kind)) {
            positions.push_back({line.line_span.start, voice->voice.id.value});
        }
    }
    // The binary search in voice_at needs this order. Stability lets the later of two entries with
    // the same position win.
    std::stable_sort(positions.begin(), positions.end(),
                     [](const VoicePosition& a, const VoicePosition& b) { return a.position < b.position; });
    const auto voice_at = [&](std::size_t position) -> std::string {
        // The last definition at or before the position.
        auto after = std::upper_bound(positions.begin(), positions.end(), position,
                                      [](std::size_t at, const VoicePosition& entry) { return at < entry.position; });
        // A command before the first definition goes to the first timeline's voice.
        if (after == positions.begin()) {
            return timelines.front().id.text;
        }
        return std::prev(after)->voice;
    };

    std::vector<MidiEntry> entries;
    for (const field::PreservedDirectiveSyntax& directive : tune.preserved_directives) {
        if (chars::equals_ignore_ascii_case(directive.name, "MIDI")) {
            entries.push_back({voice_at(directive.line_span.start), directive.value, directive.line_span});
        }
    }
    for (const music::MusicLine& line : tune.music_lines) {
        for (const music::MusicItem& item : line.items) {
            const auto* inline_field = std::get_if<music::InlineFieldSyntax>(&item);
            if (inline_field == nullptr || inline_field->letter != 'I') {
                continue;
            }
            if (auto text = inline_midi_text(inline_field->value.value)) {
                entries.push_back({voice_at(inline_field->span.start), std::string(*text), inline_field->span});
            }
        }
    }
    // Directives and inline fields were gathered separately; sorting them together lets the
    // command written last override, whichever form it has.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const MidiEntry& a, const MidiEntry& b) { return a.span.start < b.span.start; });

    std::map<std::string, VoiceSettings> settings;
    for (const MidiEntry& entry : entries) {
        VoiceSettings& voice = settings[entry.voice];
        // The span ends up at the last command that really set an instrument value.
        if (apply_midi_command(entry.text, voice)) {
            voice.midi.span = entry.span;
        }
    }
    for (const field::PreservedDirectiveSyntax& directive : tune.preserved_directives) {
        if (!chars::equals_ignore_ascii_case(directive.name, "orvik-musicxml-instrument")) {
            continue;
        }
        auto instrument = read_part_instrument_directive(directive.value, directive.line_span);
        if (!instrument) {
            continue;
        }
        auto& list = settings[voice_at(directive.line_span.start)].instruments;
        if (!list) {
            list.emplace();
        }
        // An instrument with a known id replaces the earlier one in its place, so the list keeps
        // the order in which ids first appeared.
        auto same =
            std::find_if(list->begin(), list->end(), [&](const auto& known) { return known.id == instrument->id; });
        if (same != list->end()) {
            *same = std::move(*instrument);
        } else {
            list->push_back(std::move(*instrument));
        }
    }
    for (model::VoiceTimeline& timeline : timelines) {
        // Settings for a voice without a timeline, such as a dropped default voice, are never
        // looked up and have no effect.
        auto found = settings.find(timeline.id.text);
        if (found == settings.end()) {
            continue;
        }
        if (found->second.midi.has_value()) {
            timeline.midi = found->second.midi;
        }
        if (found->second.transpose) {
            timeline.midi_transpose = found->second.transpose;
        }
        if (found->second.instruments) {
            timeline.instruments = *found->second.instruments;
        }
    }
}

}  // namespace orvik_core::lower
