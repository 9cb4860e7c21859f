// A MusicXML tempo back into the notation score's tempo: the words of a direction, its metronome mark and its
// sound tempo, and the reading of a beats-per-minute value.
#include <fmt/format.h>

#include <array>
#include <cmath>
#include <limits>

#include "base/number_text.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "orvik/musicxml/read/codes.h"
#include "orvik/musicxml/read/reader.h"

namespace orvik_core::musicxml::read {

namespace {

/// The note-type names a metronome beat may have, with their denominators.
constexpr std::array<std::pair<std::string_view, std::uint32_t>, 7> beat_units{{
    {"whole", 1},
    {"half", 2},
    {"quarter", 4},
    {"eighth", 8},
    {"16th", 16},
    {"32nd", 32},
    {"64th", 64},
}};

// A metronome mark that was read in full: the beat as a fraction of a whole note, so 1/4 for a
// quarter, and how many of them fill a minute.
struct Metronome {
    model::Fraction beat;
    std::uint32_t bpm = 0;
};

/// The words of a text with every run of white space made one space.
std::string collapse_white_space(std::string_view text) {
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        // `rest` is the tail of `text`, so the difference of their sizes is the offset at which
        // the next word starts.
        const std::string_view rest = base::trim_start(text.substr(at));
        // Stopping before a separator is added keeps white space at the end of the text from
        // leaving a trailing space.
        if (rest.empty()) {
            break;
        }
        at = text.size() - rest.size();
        std::size_t end = at;
        while (end < text.size()) {
            const base::Utf8Step step = base::decode_utf8(text, end);
            if (base::is_white_space(step.code_point)) {
                break;
            }
            end += step.length;
        }
        if (!out.empty()) {
            out.push_back(' ');
        }
        out.append(text.substr(at, end - at));
        at = end;
    }
    return out;
}

}  // namespace

// Joins the words of all direction types in document order. `Allegro` followed by `  con   brio `
// gives `Allegro con brio`, and an element with only white space adds no extra space.
std::optional<std::string> tempo_words(base::XmlNode direction) {
    std::string words;
    for (const base::XmlNode type : direction.elements("direction-type")) {
        for (const base::XmlNode element : type.elements("words")) {
            std::string piece = collapse_white_space(raw_text(element));
            if (piece.empty()) {
                continue;
            }
            if (!words.empty()) {
                words.push_back(' ');
            }
            words += piece;
        }
    }
    if (words.empty()) {
        return std::nullopt;
    }
    return words;
}

// Gives a whole number of beats per minute, or warns and gives none; `name` serves only the
// wording of the warnings. Not-a-number passes the comparison with zero, so it takes the
// finiteness test to turn it away.
std::optional<std::uint32_t> Reader::parse_tempo_bpm(std::string_view text, std::string_view name) {
    const std::string_view trimmed = base::trim(text);
    const std::optional<double> parsed = base::parse_float(trimmed);
    // Minus zero compares equal to zero and counts as zero.
    if (!parsed || !std::isfinite(*parsed) || *parsed < 0) {
        warn(codes::invalid_tempo, fmt::format("<{}> `{}` is not a non-negative finite number", name, trimmed));
        return std::nullopt;
    }
    // Halves round away from zero, so 92.5 becomes 93 and is reported below as fractional.
    const double rounded = std::round(*parsed);
    // The limit is tested before the cast at the end, because converting a double that does not
    // fit the integer type is undefined.
    if (rounded > static_cast<double>(model::Fraction::saturated)) {
        warn(codes::invalid_tempo, fmt::format("<{}> `{}` is too large for ABC tempo BPM", name, trimmed));
        return std::nullopt;
    }
    if (std::fabs(rounded - *parsed) > std::numeric_limits<double>::epsilon()) {
        warn(codes::fractional_tempo, fmt::format("<{}> `{}` has fractional BPM; rounded to {} for ABC Q:", name,
                                                  trimmed, base::float_text(rounded)));
    }
    return static_cast<std::uint32_t>(rounded);
}

// Chooses between three sources: a metronome mark that can be read comes first, then the sound
// tempo taken as quarter notes, then the words alone. The words go along with whichever tempo is
// chosen.
std::optional<model::TempoModel> Reader::read_direction_tempo(base::XmlNode direction) {
    const base::XmlNode sound = child_element(direction, "sound");
    std::optional<std::uint32_t> sound_tempo;
    if (sound) {
        if (const auto attribute = sound.attribute("tempo")) {
            // Parsed before the metronome is looked at, so a bad sound tempo is reported even when
            // the metronome decides the result.
            sound_tempo = parse_tempo_bpm(*attribute, "sound tempo");
        }
    }

    base::XmlNode metronome_element;
    // The search goes through all levels below the direction, and the first metronome found is the
    // one used.
    for (const base::XmlNode found : direction.descendant_elements("metronome")) {
        metronome_element = found;
        break;
    }
    std::optional<Metronome> metronome;
    if (metronome_element) {
        const std::string_view unit = trimmed_text(child_element(metronome_element, "beat-unit"));
        std::optional<std::uint32_t> denominator;
        for (const auto& [name, value] : beat_units) {
            if (name == unit) {
                denominator = value;
            }
        }
        // A missing or empty unit gives no warning here, but it too leaves the metronome unset and
        // falls through to the sound tempo.
        if (!unit.empty() && !denominator) {
            warn(codes::unknown_beat_unit,
                 fmt::format("<beat-unit> `{}` is not a recognised note type; tempo ignored", unit));
        }
        if (denominator) {
            const base::XmlNode per_minute = child_element(metronome_element, "per-minute");
            const std::string_view bpm_text = trimmed_text(per_minute);
            const std::optional<std::uint32_t> bpm =
                bpm_text.empty() ? std::nullopt : parse_tempo_bpm(bpm_text, "per-minute");
            // A value that is present but unusable gives two warnings, one from parse_tempo_bpm
            // and this one; a missing value gives only this one.
            if (!bpm) {
                warn(codes::invalid_per_minute,
                     "<per-minute> is missing or not a non-negative finite number; tempo ignored");
            } else {
                const bool dotted = static_cast<bool>(child_element(metronome_element, "beat-unit-dot"));
                // A dot makes the beat half as long again: a dotted quarter is 3 / (4 * 2) = 3/8.
                metronome =
                    Metronome{dotted ? model::Fraction{3, *denominator * 2} : model::Fraction{1, *denominator}, *bpm};
            }
        }
    }

    std::optional<std::string> words = tempo_words(direction);
    if (metronome) {
        return model::TempoModel{.text = std::move(words), .beat = metronome->beat, .bpm = metronome->bpm};
    }
    // Beat and number are filled in only if a sound tempo was read; with words alone the result is
    // still marked as sound_only.
    const auto quarter_at_sound_tempo = [&](std::optional<std::string> text) {
        model::TempoModel tempo{.text = std::move(text), .sound_only = true};
        if (sound_tempo) {
            tempo.beat = model::Fraction{1, 4};
            tempo.bpm = *sound_tempo;
        }
        return tempo;
    };
    // An unreadable metronome can be replaced only by a sound tempo. Without one the direction
    // gives no tempo, even if it has words.
    if (metronome_element) {
        if (sound_tempo) {
            return quarter_at_sound_tempo(std::move(words));
        }
        return std::nullopt;
    }
    if (sound) {
        if (sound_tempo || words) {
            return quarter_at_sound_tempo(std::move(words));
        }
        return std::nullopt;
    }
    if (words) {
        return model::TempoModel{.text = std::move(words)};
    }
    return std::nullopt;
}

}  // namespace orvik_core::musicxml::read
