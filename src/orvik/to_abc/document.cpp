// The ABC document: the tune header, one section per voice with its V: line, instrument and MIDI lines and the
// carriers of its initial key and meter, the W: lines, and on request the legend of the compact carriers.
#include <fmt/format.h>

#include <array>

#include "base/unicode.h"
#include "base/utf8.h"
#include "orvik/syntax/text.h"
#include "orvik/to_abc/voice_text.h"
#include "orvik/to_abc/write_abc.h"

namespace orvik_core::to_abc {

namespace {

// One row of the legend. The code is compared whole with the word that follows "[I:ov " in the
// finished text, so "htx" never counts as a use of "ht"; the line is printed unchanged behind a
// comment mark.
struct LegendLine {
    std::string_view code;
    std::string_view line;
};

/// The compact carrier codes and what each stands for; the descriptions start 33 characters after the bracket.
constexpr std::array<LegendLine, 8> legend_lines{{
    {"dp", "[I:ov dp=<a|b>]                  direction placement (above/below)"},
    {"ht",
     "[I:ov ht text=\"…\"|text-hex=…]    chord-symbol text (text-hex when it contains ']', '%', or a control "
     "character)"},
    {"htx", "[I:ov htx]                       chord symbol with no text"},
    {"le", "[I:ov le=<n>]                    lyric extend (melisma), verse n"},
    {"mr", "[I:ov mr]                        meter restatement"},
    {"kr", "[I:ov kr]                        key restatement"},
    {"ec", "[I:ov ec t=<s|d> l=<l|r> n=\"…\"]  repeat-ending close"},
    {"mf", "[I:ov mf]                        MusicXML <forward>"},
}};

/// The reference number of a tune that has none of its own (one imported from MusicXML): ABC readers expect
/// every tune to open with a number, and a single tune is conventionally number 1.
constexpr std::string_view unnumbered_tune_reference = "1";

/// The X: line: the tune's own reference number, or the conventional first number when it has none.
std::string reference_line(const model::ScoreMetadata& metadata) {
    // Trimming comes first, so a reference of blanks only counts as missing and gets the number 1.
    const std::string_view own = base::trim(metadata.reference.value);
    return "X:" + std::string(own.empty() ? unnumbered_tune_reference : own) + "\n";
}

// Text for a T: or C: line. Line breaks are folded before encoding, because a break left inside
// the value would end the field and turn the remainder into a line of its own. The false flag is
// what this writer passes for text outside double quotes; its quoted texts pass true.
std::string header_text(std::string_view text) {
    return text::encode_text_string(on_one_line(base::trim(text)), false);
}

// Picks 1/16 for measures shorter than three quarters of a whole note and 1/8 otherwise, comparing
// by cross-multiplication to avoid fractions. For 2/4, 4*2=8 is below 3*4=12, giving 1/16; for
// 6/8, 24 is not below 24, giving 1/8. A missing meter, or one without a measure length, also
// gives 1/8. The result goes both to the L: line and to the voices, which must agree.
UnitLength unit_length(const model::Score& score) {
    const auto& meter = score.metadata.meter;
    if (meter && meter->measure_length) {
        const std::uint64_t n = meter->measure_length->numerator;
        const std::uint64_t d = meter->measure_length->denominator;
        if (4 * n < 3 * d) {
            return UnitLength{1, 16};
        }
    }
    return UnitLength{1, 8};
}

// True when the tune needs no V: line: one part with one voice, whose id is "1" and which has no
// properties to state. The size checks must stay ahead of the front() calls, which are undefined
// on an empty vector.
bool is_single_default_voice(const model::Score& score) {
    return score.parts.size() == 1 && score.parts.front().voices.size() == 1 &&
           score.parts.front().voices.front().id.text == "1" && score.parts.front().voices.front().properties.empty();
}

std::string voice_line(const model::Voice& voice) {
    const model::VoicePropertiesModel& properties = voice.properties;
    std::string line = "V:" + voice.id.text;
    // Free text such as names goes in double quotes with its quotes and backslashes escaped; an
    // unset property leaves no key behind.
    const auto quoted = [&](std::string_view key, const std::optional<parse::field::SpannedText>& value) {
        if (value) {
            line += fmt::format(" {}=\"{}\"", key, abc_carrier_quoted(value->value));
        }
    };
    // These values are written bare, with only their line breaks folded so that the V: line stays
    // whole.
    const auto plain = [&](std::string_view key, const std::optional<parse::field::SpannedText>& value) {
        if (value) {
            line += fmt::format(" {}={}", key, on_one_line(value->value));
        }
    };
    quoted("name", properties.name);
    quoted("nm", properties.nm);
    quoted("subname", properties.subname);
    quoted("snm", properties.snm);
    plain("clef", properties.clef);
    // An unset stem writes nothing; any set value other than Up is written as down.
    if (properties.stem) {
        line += properties.stem == parse::field::StemDirection::Up ? " stem=up" : " stem=down";
    }
    plain("octave", properties.octave);
    plain("transpose", properties.transpose);
    plain("middle", properties.middle);
    return line + "\n";
}

// Builds one directive line per instrument of the part. The name and each MIDI value appear only
// when set, so an instrument with just an id still gets a line.
std::string instrument_lines(const model::Part& part) {
    std::string lines;
    for (const model::MusicXmlPartInstrumentModel& instrument : part.instruments) {
        // A blank id drops the whole instrument, MIDI values included. The trimmed form serves
        // only this test; the id is written as it stands.
        if (base::trim(instrument.id).empty()) {
            continue;
        }
        lines += "%%orvik-musicxml-instrument id=\"" + abc_carrier_quoted(instrument.id) + "\"";
        if (instrument.name) {
            lines += " name=\"" + abc_carrier_quoted(*instrument.name) + "\"";
        }
        if (const auto& midi = instrument.midi) {
            if (midi->channel) {
                lines += fmt::format(" channel={}", *midi->channel);
            }
            if (midi->program) {
                lines += fmt::format(" program={}", *midi->program);
            }
            if (midi->volume) {
                lines += fmt::format(" volume-cc={}", *midi->volume);
            }
            if (midi->pan) {
                lines += fmt::format(" pan-cc={}", *midi->pan);
            }
            if (midi->unpitched) {
                lines += fmt::format(" midi-unpitched={}", *midi->unpitched);
            }
        }
        lines += "\n";
    }
    return lines;
}

// Builds the voice's %%MIDI directives, one per line, and an empty string when the voice has no
// MIDI settings.
std::string midi_lines(const model::Voice& voice) {
    std::string lines;
    if (const auto& midi = voice.midi) {
        // The program directive takes an optional channel before the program: channel 2 with
        // program 40 gives "%%MIDI program 2 40", program 40 alone gives "%%MIDI program 40". A
        // separate channel directive is needed only when there is no program to carry the channel.
        if (midi->channel && midi->program) {
            lines += fmt::format("%%MIDI program {} {}\n", *midi->channel, *midi->program);
        } else if (midi->program) {
            lines += fmt::format("%%MIDI program {}\n", *midi->program);
        } else if (midi->channel) {
            lines += fmt::format("%%MIDI channel {}\n", *midi->channel);
        }
        // Volume and pan have no directive of their own here; they go out as MIDI controllers 7
        // and 10.
        if (midi->volume) {
            lines += fmt::format("%%MIDI control 7 {}\n", *midi->volume);
        }
        if (midi->pan) {
            lines += fmt::format("%%MIDI control 10 {}\n", *midi->pan);
        }
        if (midi->unpitched) {
            lines += fmt::format("%%MIDI midi-unpitched {}\n", *midi->unpitched);
        }
    }
    // The transposition is held outside the voice's MIDI block, so it is written even when that
    // block is absent.
    if (voice.midi_transpose) {
        lines += fmt::format("%%MIDI transpose {}\n", *voice.midi_transpose);
    }
    return lines;
}

// Selects a printed tempo whose text cannot stand in a Q: line. It must stay the counterpart of
// the Q: condition in write_abc: a printed tempo goes either to Q: or to the carrier ahead of the
// first voice, and a change to one test alone would write it twice or lose it.
bool is_printed_hex_tempo(const std::optional<model::TempoModel>& tempo) {
    return tempo && tempo->text && !tempo->sound_only && needs_hex(*tempo->text);
}

// Returns nothing when the voice has no key or its fifths and accidentals both equal the score's.
// A voice key is always carried when the score has none. For a score with 0 fifths and a voice
// with 2 and no accidentals, the result is "[I:orvik-initial-key fifths=2] ", the trailing space
// parting it from the music.
std::string initial_key_carrier(const model::Voice& voice, const std::optional<model::KeySignatureModel>& score_key) {
    if (!voice.key ||
        (score_key && score_key->fifths == voice.key->fifths && score_key->accidentals == voice.key->accidentals)) {
        return {};
    }
    std::string carrier = fmt::format("[I:orvik-initial-key fifths={}", voice.key->fifths);
    if (!voice.key->accidentals.empty()) {
        std::vector<std::string> items;
        for (const model::KeyAccidentalModel& accidental : voice.key->accidentals) {
            std::string item;
            base::append_utf8(item, accidental.letter);
            items.push_back(fmt::format("{}:{}", item, model::alteration(accidental.accidental)));
        }
        carrier += fmt::format(" accidentals={}", fmt::join(items, ","));
    }
    return carrier + "] ";
}

// Works like the key carrier, but compares the display text and the symbol, so two meters of equal
// length that are shown differently, such as "C" and "4/4", still need the carrier.
std::string initial_meter_carrier(const model::Voice& voice, const std::optional<model::MeterModel>& score_meter) {
    if (!voice.meter ||
        (score_meter && score_meter->text == voice.meter->text && score_meter->symbol == voice.meter->symbol)) {
        return {};
    }
    std::string carrier = "[I:orvik-initial-meter display=\"" + abc_carrier_quoted(voice.meter->text) + "\"";
    // Only these two symbols are written. An unset symbol equals neither, so the dereference below
    // always has a value.
    if (voice.meter->symbol == "cut" || voice.meter->symbol == "common") {
        carrier += " symbol=" + *voice.meter->symbol;
    }
    return carrier + "] ";
}

// Writes the voices part by part. Slur detection needs all voices at once, so they are collected
// in a first pass; the second pass visits them in the same order, which keeps voice_index equal to
// a voice's position in that list.
std::string write_body(const model::Score& score, UnitLength unit) {
    std::vector<const model::Voice*> voices;
    for (const model::Part& part : score.parts) {
        for (const model::Voice& voice : part.voices) {
            voices.push_back(&voice);
        }
    }
    const XvoiceEmits emits = detect_cross_voice_slurs(voices);
    const bool default_voice = is_single_default_voice(score);
    std::string body;
    std::size_t voice_index = 0;
    for (std::size_t p = 0; p < score.parts.size(); ++p) {
        const model::Part& part = score.parts[p];
        for (std::size_t v = 0; v < part.voices.size(); ++v) {
            const model::Voice& voice = part.voices[v];
            if (!default_voice) {
                body += voice_line(voice);
            }
            // Instruments belong to the part, so they are written once, after the V: line of its
            // first voice.
            if (v == 0) {
                body += instrument_lines(part);
            }
            body += midi_lines(voice);
            // Carriers that must precede the first note are gathered here and handed to
            // write_voice. The tempo belongs to the whole score, so only the very first voice can
            // receive it.
            std::string lead;
            if (p == 0 && v == 0 && is_printed_hex_tempo(score.metadata.tempo)) {
                if (auto carrier = tempo_instruction(*score.metadata.tempo)) {
                    lead += "[I:" + *carrier + "] ";
                }
            }
            lead += initial_key_carrier(voice, score.metadata.key);
            lead += initial_meter_carrier(voice, score.metadata.meter);
            body += write_voice(voice, unit, score.metadata.meter, voice_index++, emits, std::move(lead));
        }
    }
    return body;
}

// Scans the finished text for compact carriers and describes those found, in table order rather
// than order of appearance. The opening ends in a space, so the longer "[I:orvik-" carriers do not
// match.
std::string legend(std::string_view text) {
    std::array<bool, legend_lines.size()> used{};
    constexpr std::string_view opening = "[I:ov ";
    for (std::size_t at = text.find(opening); at != std::string_view::npos; at = text.find(opening, at + 1)) {
        const std::size_t from = at + opening.size();
        // The code ends at a space, bracket or equals sign: "[I:ov le=2]" yields "le" and "[I:ov
        // mr]" yields "mr". Without a terminator the search gives npos, which the minimum turns
        // into the end of the text.
        const std::size_t end = std::min(text.find_first_of(" ]=", from), text.size());
        const std::string_view code = text.substr(from, end - from);
        for (std::size_t i = 0; i < legend_lines.size(); ++i) {
            used[i] = used[i] || (!code.empty() && legend_lines[i].code == code);
        }
    }
    // With no known code in use even the heading is left out, so inserting the result changes
    // nothing.
    if (std::none_of(used.begin(), used.end(), [](bool flag) { return flag; })) {
        return {};
    }
    std::string block = "% orvik carriers used in this file:\n";
    for (std::size_t i = 0; i < legend_lines.size(); ++i) {
        if (used[i]) {
            block += "%   " + std::string(legend_lines[i].line) + "\n";
        }
    }
    return block;
}

}  // namespace

// Assembles the tune in the order ABC demands: X: opens the header and K: closes it, so every
// other header field has to be added between them. The body and the W: lines follow.
std::string write_abc(const model::Score& score, bool with_legend) {
    const model::ScoreMetadata& metadata = score.metadata;
    const UnitLength unit = unit_length(score);
    std::string text = reference_line(metadata);
    for (const model::ScoreDirectiveModel& directive : metadata.score_directives) {
        text += "%%score " + on_one_line(base::trim(directive.text)) + "\n";
    }
    // Subtitles are written only below a title, so a subtitle never takes the place of the first
    // T: line.
    if (metadata.title) {
        text += "T:" + header_text(metadata.title->value) + "\n";
        for (const model::TextLine& subtitle : metadata.subtitles) {
            text += "T:" + header_text(subtitle.text) + "\n";
        }
    }
    for (const model::TextLine& composer : metadata.composers) {
        text += "C:" + header_text(composer.text) + "\n";
    }
    if (metadata.meter) {
        if (auto symbol = time_symbol_instruction(*metadata.meter)) {
            text += "I:" + *symbol + "\n";
        }
        text += "M:" + on_one_line(metadata.meter->text) + "\n";
    }
    text += fmt::format("L:{}/{}\n", unit.numerator, unit.denominator);
    if (metadata.tempo && !metadata.tempo->sound_only && !(metadata.tempo->text && needs_hex(*metadata.tempo->text))) {
        // A tempo with neither text nor beat has an empty display and writes no Q: line.
        if (const std::string display = tempo_display(*metadata.tempo); !display.empty()) {
            text += "Q:" + display + "\n";
        }
    }
    // The K: line is required even when the score has no key, and C stands in then.
    text += "K:" + (metadata.key ? on_one_line(metadata.key->text) : std::string("C")) + "\n";
    text += write_body(score, unit);
    for (const model::TextLine& words : metadata.words) {
        // A text with line breaks (a MusicXML credit) is one W: line per line; a break inside one would start music.
        if (words.text.find_first_of("\r\n") == std::string::npos) {
            text += "W:" + text::encode_text_string(words.text, false) + "\n";
            continue;
        }
        // Cuts the text at each CR or LF. In "a\r\nb" the pieces are "a", an empty one between CR
        // and LF, and "b"; the blank test drops the empty one. The last piece ends at the text's
        // size, so from becomes size + 1 and the loop stops.
        std::size_t from = 0;
        while (from <= words.text.size()) {
            const std::size_t end = std::min(words.text.find_first_of("\r\n", from), words.text.size());
            const std::string_view line = std::string_view(words.text).substr(from, end - from);
            if (!base::is_blank(line)) {
                text += "W:" + text::encode_text_string(line, false) + "\n";
            }
            from = end + 1;
        }
    }
    if (!text.ends_with('\n')) {
        text += '\n';
    }
    if (with_legend) {
        // The legend is built completely before the insertion, so its own sample carriers are not
        // taken for uses.
        text.insert(0, legend(text));
    }
    return text;
}

}  // namespace orvik_core::to_abc
