/*
 * Turns a tempo value into a model by splitting off the first quoted text and reading what remains
 * as a beat and a speed. What remains is either a sum of beat units, an equals sign and a speed,
 * or a bare speed counted in the caller's default beat. The helpers hold no state and signal
 * failure with an empty optional, which parse_tempo_model passes on as no tempo at all, except
 * that a closed, non-empty text may stand alone.
 */
#include "orvik/lower/tempo.h"

#include <string>
#include <vector>

#include "base/number_text.h"
#include "orvik/syntax/chars.h"
#include "orvik/syntax/text.h"

namespace orvik_core::lower::tempo {

namespace {

using model::Fraction;

/// An unsigned 32-bit decimal with an optional "+", zero allowed.
std::optional<std::uint32_t> parse_unsigned(std::string_view text) {
    text = chars::trim(text);
    if (text.starts_with('-')) {
        return std::nullopt;
    }
    return base::parse_integer<std::uint32_t>(text);
}

/// The end of the quoted text that starts after `open`: the next double quote not escaped by a backslash.
std::optional<std::size_t> closing_quote(std::string_view value, std::size_t open) {
    for (std::size_t i = open + 1; i < value.size(); ++i) {
        // Skipping the character after a backslash keeps an escaped quote from ending the text: in
        // "a\"b" with its outer quotes, the search from 0 passes the quote at 3 and returns 5. A
        // backslash at the very end runs past the size and ends the loop with no result.
        if (value[i] == '\\') {
            ++i;
        } else if (value[i] == '"') {
            return i;
        }
    }
    return std::nullopt;
}

// The returned views point into the given text, so its storage must outlive them.
std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> result;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t begin = pos + chars::leading_white_space(text.substr(pos));
        if (begin >= text.size()) {
            break;
        }
        const std::size_t end = chars::find_white_space(text, begin);
        result.push_back(text.substr(begin, end - begin));
        pos = end;
    }
    return result;
}

/// The beat of the words left of "=": each "C"/"c" (the default beat) or a fraction, summed.
std::optional<Fraction> beat_sum(std::string_view left, std::pair<std::uint32_t, std::uint32_t> default_beat) {
    // An equals sign with nothing before it gives no beat, rather than falling back to the default
    // one.
    const auto parts = words(left);
    if (parts.empty()) {
        return std::nullopt;
    }
    std::optional<Fraction> sum;
    for (const std::string_view word : parts) {
        std::pair<std::uint32_t, std::uint32_t> term;
        if (word == "C" || word == "c") {
            term = default_beat;
        } else if (auto read = parse_fraction(word)) {
            term = *read;
        } else {
            // One unreadable word rejects the whole sum; nothing is skipped.
            return std::nullopt;
        }
        if (!sum) {
            sum = Fraction::reduced(term.first, term.second);
            if (!sum) {
                return std::nullopt;
            }
            continue;
        }
        // Cross-multiplies in 128 bits so that the sum is reduced before it has to fit a Fraction
        // again: 1/4 plus 3/8 gives 20/32, which becomes 5/8.
        const model::UInt128 denominator = model::UInt128{sum->denominator} * (term.second == 0 ? 1 : term.second);
        const model::UInt128 numerator = model::UInt128{sum->numerator} * (term.second == 0 ? 1 : term.second) +
                                         model::UInt128{term.first} * sum->denominator;
        sum = Fraction::reduced(numerator, denominator);
        if (!sum) {
            return std::nullopt;
        }
    }
    return sum;
}

}  // namespace

// Zero is refused here, which keeps zero speeds as well as zero numerators and denominators out of
// every caller's result.
std::optional<std::uint32_t> parse_u32(std::string_view text) {
    auto value = parse_unsigned(text);
    if (!value || *value == 0) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_fraction(std::string_view word) {
    const std::size_t slash = word.find('/');
    if (slash == std::string_view::npos) {
        auto whole = parse_u32(word);
        if (!whole) {
            return std::nullopt;
        }
        // A whole number counts as that many whole units, so "3" becomes 3/1.
        return std::pair{*whole, 1U};
    }
    auto numerator = parse_u32(word.substr(0, slash));
    auto denominator = parse_u32(word.substr(slash + 1));
    if (!numerator || !denominator) {
        return std::nullopt;
    }
    return std::pair{*numerator, *denominator};
}

bool has_unterminated_quote(std::string_view value) {
    const std::size_t open = value.find('"');
    if (open == std::string_view::npos) {
        return false;
    }
    // Only the first quoted text is checked; a later quote left open after it is not reported.
    return !closing_quote(value, open).has_value();
}

std::optional<model::TempoModel> parse_tempo_model(std::string_view value, diagnostic::Span span,
                                                   std::pair<std::uint32_t, std::uint32_t> default_beat) {
    std::optional<std::string> text;
    std::string beat_part_text;
    bool quoted = false;
    bool closed = false;
    const std::size_t open = value.find('"');
    if (open == std::string_view::npos) {
        beat_part_text = std::string(value);
    } else {
        quoted = true;
        const auto close = closing_quote(value, open);
        closed = close.has_value();
        // An unclosed quote takes everything to the end as its text, so a tempo written before it
        // can still be read.
        const std::size_t text_end = close.value_or(value.size());
        std::string decoded = text::decode_text_string(value.substr(open + 1, text_end - open - 1));
        const std::string_view trimmed = chars::trim(decoded);
        if (!trimmed.empty()) {
            text = std::string(trimmed);
        }
        // The space keeps the pieces on either side of the text apart: 12"x"0 becomes "12 0" and
        // not the number 120.
        beat_part_text = std::string(value.substr(0, open)) + " ";
        if (close) {
            beat_part_text += value.substr(*close + 1);
        }
    }
    const std::string_view beat_part = chars::trim(beat_part_text);

    std::optional<Fraction> beat;
    std::uint32_t bpm = 0;
    if (!beat_part.empty()) {
        const std::size_t equals = beat_part.find('=');
        if (equals != std::string_view::npos) {
            // The speed is read first, and without a valid one the beat stays empty, so bpm is
            // never set without a beat.
            auto speed = parse_u32(beat_part.substr(equals + 1));
            if (speed) {
                beat = beat_sum(beat_part.substr(0, equals), default_beat);
                bpm = *speed;
            }
        } else if (auto speed = parse_u32(beat_part)) {
            // The default pair is stored as given, whereas beat_sum reduces it.
            beat = Fraction{default_beat.first, default_beat.second};
            bpm = *speed;
        }
    }
    if (beat) {
        return model::TempoModel{.text = std::move(text), .beat = beat, .bpm = bpm, .span = span};
    }
    const bool begins_quoted = chars::trim(value).starts_with('"');
    // A text stands alone only when nothing else was written: a leftover that did not read as a
    // tempo rejects the value, text included.
    if (quoted && begins_quoted && beat_part.empty() && closed && text) {
        return model::TempoModel{.text = std::move(text), .span = span};
    }
    return std::nullopt;
}

}  // namespace orvik_core::lower::tempo
