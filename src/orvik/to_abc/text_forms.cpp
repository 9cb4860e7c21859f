/*
 * Converts single model values into the short pieces of ABC text that the rest of the writer puts
 * together. The functions keep no state and can be called in any order. Free text takes one of two
 * routes into a carrier: needs_hex decides whether its characters would break the bracketed form,
 * and tempo_instruction then chooses between hex and the escaped form of abc_carrier_quoted. An
 * absent value is reported as an empty string or as no value, and the caller then leaves out the
 * whole line or carrier.
 */
#include "orvik/to_abc/text_forms.h"

#include <fmt/format.h>

#include <array>

#include "base/unicode.h"
#include "base/utf8.h"
#include "orvik/syntax/hex.h"
#include "orvik/syntax/text.h"

namespace orvik_core::to_abc {

// In ABC "%" starts a comment and "]" closes an inline field, so either would cut a carrier short
// even within quotes.
bool needs_hex(std::string_view text) {
    for (const char32_t c : base::CodePoints(text)) {
        if (c == '%' || c == ']' || base::is_control(c)) {
            return true;
        }
    }
    return false;
}

// Leaves "%" and "]" as they are; a caller whose text may hold them has to ask needs_hex first.
std::string abc_carrier_quoted(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char32_t c : base::CodePoints(text)) {
        if (base::is_control(c)) {
            out.push_back(' ');
        } else if (c == '\\') {
            out += "\\\\";
        } else if (c == '"') {
            out += "\\\"";
        } else {
            base::append_utf8(out, c);
        }
    }
    return out;
}

std::string on_one_line(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            // Skips the LF of a CR LF pair, so "a\r\nb" becomes "a b" with one space.
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
            out.push_back(' ');
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// Does not reduce the fraction itself: 2/4 would come out as "2/4", not "/".
std::string length_ratio_str(std::uint32_t numerator, std::uint32_t denominator) {
    if (numerator == 1) {
        if (denominator == 1) {
            return "";
        }
        if (denominator == 2) {
            return "/";
        }
        return fmt::format("/{}", denominator);
    }
    if (denominator == 1) {
        return fmt::format("{}", numerator);
    }
    return fmt::format("{}/{}", numerator, denominator);
}

std::string pitch_letter_str(char32_t letter, int octave) {
    std::string out;
    // The split at 5 keeps both mark counts from going negative before the cast to an unsigned
    // size. Octave 3 gives "C," and octave 6 gives "c'". The offset of 32 is the distance between
    // ASCII cases; other letters pass unchanged.
    if (octave < 5) {
        base::append_utf8(out, letter >= 'a' && letter <= 'z' ? letter - 32 : letter);
        out.append(static_cast<std::size_t>(4 - octave), ',');
    } else {
        base::append_utf8(out, letter >= 'A' && letter <= 'Z' ? letter + 32 : letter);
        out.append(static_cast<std::size_t>(octave - 5), '\'');
    }
    return out;
}

std::string tempo_display(const model::TempoModel& tempo) {
    std::string out;
    if (tempo.text) {
        std::vector<std::string_view> words;
        std::size_t at = 0;
        const std::string_view text = *tempo.text;
        // Splits the text into words and rejoins them with single spaces, which also removes line
        // breaks that would end the Q: line.
        while (at < text.size()) {
            const std::string_view rest = base::trim_start(text.substr(at));
            if (rest.empty()) {
                break;
            }
            // Turns the length of what is left back into a byte position in the full text.
            at = text.size() - rest.size();
            std::size_t end = at;
            // Advances by whole code points, so a multi-byte character is never cut.
            while (end < text.size() && !base::is_white_space(base::decode_utf8(text, end).code_point)) {
                end += base::decode_utf8(text, end).length;
            }
            words.push_back(text.substr(at, end - at));
            at = end;
        }
        out = "\"" + text::encode_text_string(fmt::format("{}", fmt::join(words, " ")), true) + "\"";
    }
    if (tempo.beat) {
        if (tempo.text) {
            out += ' ';
        }
        out += fmt::format("{}/{}={}", tempo.beat->numerator, tempo.beat->denominator, tempo.bpm);
    }
    return out;
}

std::optional<std::string> tempo_instruction(const model::TempoModel& tempo) {
    if (!tempo.text && !tempo.beat) {
        return std::nullopt;
    }
    std::string out = fmt::format("orvik-tempo role={}", tempo.sound_only ? "sound" : "printed");
    if (tempo.text) {
        if (needs_hex(*tempo.text)) {
            out += " text-hex=" + hex::encode_hex_utf8(*tempo.text);
        } else {
            out += " text=\"" + abc_carrier_quoted(*tempo.text) + "\"";
        }
    }
    if (tempo.beat) {
        out += fmt::format(" bpm={} beat-n={} beat-d={}", tempo.bpm, tempo.beat->numerator, tempo.beat->denominator);
    }
    return out;
}

std::optional<std::string> time_symbol_instruction(const model::MeterModel& meter) {
    if (!meter.symbol) {
        return std::nullopt;
    }
    // Cut time shown as "C|" needs no carrier, but cut time shown as "2/2" does. Symbols other
    // than cut and common give none.
    const std::string_view shown = base::trim(meter.text);
    if ((*meter.symbol == "cut" && shown != "C|") || (*meter.symbol == "common" && shown != "C")) {
        return "orvik-time-symbol symbol=" + *meter.symbol;
    }
    return std::nullopt;
}

std::string_view accidental_str(model::Accidental accidental) {
    static constexpr std::array<std::string_view, 5> forms{"__", "_", "=", "^", "^^"};
    // The enumerator's value is the table index, so the table must keep the enumeration's order; a
    // value past the end gives an empty spelling.
    const auto code = static_cast<std::size_t>(accidental);
    return code < forms.size() ? forms[code] : std::string_view{};
}

}  // namespace orvik_core::to_abc
