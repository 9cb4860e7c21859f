#include "orvik/musicxml/write/attributes.h"

#include <algorithm>
#include <span>
#include <vector>

#include "base/number_text.h"
#include "base/text_case.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "orvik/lower/accidental.h"
#include "orvik/lower/meter.h"
#include "orvik/musicxml/write/diagnostics.h"
#include "orvik/musicxml/write/musicxml_writer.h"

namespace orvik_core::musicxml::attributes {

MeterParts meter_parts_with_symbol(std::string_view beats, std::string_view beat_type, std::string_view symbol) {
    return MeterParts{{MeterPart{std::string(beats), std::string(beat_type)}}, symbol};
}

std::optional<MeterParts> meter_parts(std::string_view text) {
    const std::string_view meter = base::trim(text);
    if (meter == "C") {
        return meter_parts_with_symbol("4", "4", "common");
    }
    if (meter == "C|") {
        return meter_parts_with_symbol("2", "2", "cut");
    }
    if (meter.empty() || meter == "none" || meter == "M:none") {
        return std::nullopt;
    }
    // An additive meter gives every term its own beats and beat type; grouped beats keep their "+".
    MeterParts result;
    for (const std::string_view term : lower::meter_terms(meter)) {
        const std::size_t slash = term.find('/');
        if (slash == std::string_view::npos) {
            return std::nullopt;
        }
        std::string_view beats = base::trim(term.substr(0, slash));
        if (beats.size() >= 2 && beats.front() == '(' && beats.back() == ')') {
            beats = base::trim(beats.substr(1, beats.size() - 2));
        }
        result.parts.push_back(MeterPart{std::string(beats), std::string(base::trim(term.substr(slash + 1)))});
    }
    return result;
}

ClefModel clef_model(std::optional<std::string_view> clef) {
    const std::string name = base::ascii_lowercase(clef.value_or("treble"));
    const auto contains = [&](std::string_view word) { return name.find(word) != std::string::npos; };
    ClefModel model{"G", "2", 0};
    if (contains("-15")) {
        model.octave_change = -2;
    } else if (contains("+15")) {
        model.octave_change = 2;
    } else if (contains("-8")) {
        model.octave_change = -1;
    } else if (contains("+8")) {
        model.octave_change = 1;
    }
    if (contains("bass")) {
        model.sign = "F";
        model.line = "4";
    } else if (contains("alto")) {
        model.sign = "C";
        model.line = "3";
    } else if (contains("tenor")) {
        model.sign = "C";
        model.line = "4";
    } else if (contains("perc")) {
        model.sign = "percussion";
        model.line = "2";
    }
    return model;
}

}  // namespace orvik_core::musicxml::attributes

namespace orvik_core::musicxml {

namespace {

constexpr std::string_view key_accidental_names[] = {"flat-flat", "flat", "natural", "sharp", "double-sharp"};

/// The clef a voice opens with. The voice's properties hold its clef after every change the music makes, and each
/// such change is also a clef change event: a voice whose clef changes in the music opens with the clef of its first
/// definition, unless the change stands at the very start of its first measure, before its first note.
std::optional<std::string_view> opening_clef(const model::Voice& voice) {
    std::optional<std::string_view> leading;
    const std::optional<model::MeasureId> first_measure =
        !voice.measures.empty() ? std::optional(voice.measures.front().measure)
        : !voice.events.empty() ? std::optional(voice.events.front().measure)
                                : std::nullopt;
    for (const model::TimedEvent& event : voice.events) {
        if (std::holds_alternative<model::NoteEvent>(event.kind) ||
            std::holds_alternative<model::ChordEvent>(event.kind) ||
            std::holds_alternative<model::RestEvent>(event.kind) || !event.start.is_zero() ||
            event.measure != first_measure) {
            break;
        }
        const auto* clef = std::get_if<model::ClefEvent>(&event.kind);
        if (clef != nullptr && !clef->back) {
            leading = clef->clef;
        }
    }
    if (leading) {
        return leading;
    }
    // The clef-cursor carrier places a clef without changing the voice's properties. Where the voice ends with
    // the clef it was defined with, either answer names the same clef, and its events need not be read for it.
    const auto same_clef = [](const std::optional<parse::field::SpannedText>& first,
                              const std::optional<parse::field::SpannedText>& last) {
        return first ? last && first->value == last->value : !last;
    };
    const bool changes = !same_clef(voice.initial_properties.clef, voice.properties.clef) &&
                         std::any_of(voice.events.begin(), voice.events.end(), [](const model::TimedEvent& event) {
                             const auto* clef = std::get_if<model::ClefEvent>(&event.kind);
                             return clef != nullptr && !clef->back;
                         });
    const std::optional<parse::field::SpannedText>& clef =
        changes ? voice.initial_properties.clef : voice.properties.clef;
    if (clef) {
        return clef->value;
    }
    return std::nullopt;
}

/// The steps a key alters once its explicit accidentals are applied to the key of its fifths, in the order a
/// musician writes them: the signature of the fifths first, then each step the ABC adds, as written. A natural
/// only takes its step out of the signature.
std::vector<lower::accidental::KeyAccidentalPolicy> altered_steps(const model::KeySignatureModel& key) {
    std::vector<lower::accidental::KeyAccidentalPolicy> steps =
        lower::accidental::key_accidental_policy_from_model(key);
    std::erase_if(steps, [](const auto& step) { return step.accidental == model::Accidental::Natural; });
    return steps;
}

/// The fifths whose signature alters exactly these steps, each as they do; none for a key of its own (freygish,
/// a sharp beside flats), which MusicXML writes step by step instead.
std::optional<std::int8_t> traditional_fifths(std::span<const lower::accidental::KeyAccidentalPolicy> altered) {
    if (altered.size() > 7) {
        return std::nullopt;
    }
    const auto count = static_cast<std::int8_t>(altered.size());
    for (const std::int8_t fifths : {count, static_cast<std::int8_t>(-count)}) {
        model::KeySignatureModel signature;
        signature.fifths = fifths;
        const std::vector<lower::accidental::KeyAccidentalPolicy> expected =
            lower::accidental::key_accidental_policy_from_model(signature);
        const bool same = std::all_of(expected.begin(), expected.end(), [&](const auto& wanted) {
            return std::any_of(altered.begin(), altered.end(), [&](const auto& step) {
                return step.letter == wanted.letter && step.accidental == wanted.accidental;
            });
        });
        if (same) {
            return fifths;
        }
    }
    return std::nullopt;
}

/// A transpose= text as whole semitones; none for anything but a signed decimal integer.
std::optional<std::int32_t> chromatic_steps(std::string_view text) {
    return base::parse_integer<std::int32_t>(base::trim(text));
}

}  // namespace

void MusicXmlWriter::write_key_element(const model::KeySignatureModel& key) {
    out.start("key");
    const std::vector<lower::accidental::KeyAccidentalPolicy> altered = altered_steps(key);
    const std::optional<std::int8_t> fifths =
        key.accidentals.empty() ? std::optional(key.fifths) : traditional_fifths(altered);
    if (fifths) {
        text_number("fifths", *fifths);
        // The mode belongs to the key's own fifths; accidentals that move the key elsewhere leave it unnamed.
        if (key.mode && *fifths == key.fifths) {
            out.text_element("mode", model::musicxml_mode_name(*key.mode));
        }
    } else {
        for (const lower::accidental::KeyAccidentalPolicy& step : altered) {
            std::string letter;
            base::append_utf8(letter, step.letter);
            out.text_element("key-step", letter);
            text_number("key-alter", model::alteration(step.accidental));
            const auto code = static_cast<std::size_t>(step.accidental);
            out.text_element("key-accidental", key_accidental_names[code < 5 ? code : 2]);
        }
    }
    out.end("key");
}

void MusicXmlWriter::write_time_element(const model::MeterModel& meter) {
    if (meter.free) {
        return;
    }
    const std::optional<attributes::MeterParts> parts = attributes::meter_parts(meter.text);
    if (!parts) {
        return;
    }
    std::optional<std::string_view> symbol = parts->symbol;
    if (meter.symbol && (*meter.symbol == "cut" || *meter.symbol == "common")) {
        symbol = *meter.symbol;
    }
    if (symbol) {
        out.start("time", {{"symbol", *symbol}});
    } else {
        out.start("time");
    }
    for (const attributes::MeterPart& part : parts->parts) {
        out.text_element("beats", part.beats);
        out.text_element("beat-type", part.beat_type);
    }
    out.end("time");
}

void MusicXmlWriter::write_clef_element(std::optional<std::string_view> clef, std::uint32_t staff, bool with_number) {
    const attributes::ClefModel model = attributes::clef_model(clef);
    if (with_number) {
        out.start("clef", {{"number", decimal(staff)}});
    } else {
        out.start("clef");
    }
    out.text_element("sign", model.sign);
    out.text_element("line", model.line);
    if (model.octave_change != 0) {
        text_number("clef-octave-change", model.octave_change);
    }
    out.end("clef");
}

void MusicXmlWriter::write_clef_attributes(std::string_view clef, const MeasureSequence& sequence) {
    out.start("attributes");
    write_clef_element(clef, sequence.staff, staff_count > 1);
    out.end("attributes");
}

void MusicXmlWriter::write_first_attributes(const model::Part& part) {
    out.start("attributes");
    text_number("divisions", std::max<std::uint32_t>(score.divisions, 1));

    const model::KeySignatureModel* key = score.metadata.key ? &*score.metadata.key : nullptr;
    const model::MeterModel* meter = score.metadata.meter ? &*score.metadata.meter : nullptr;
    for (const model::Voice& voice : part.voices) {
        if (voice.key) {
            key = &*voice.key;
            break;
        }
    }
    for (const model::Voice& voice : part.voices) {
        if (voice.meter) {
            meter = &*voice.meter;
            break;
        }
    }
    if (key != nullptr) {
        write_key_element(*key);
    }
    if (meter != nullptr) {
        write_time_element(*meter);
    }
    if (part.staves.size() >= 2) {
        text_number("staves", static_cast<std::int64_t>(part.staves.size()));
    }

    const bool numbered = part.staves.size() >= 2;
    const auto clef_on_staff = [&](std::uint32_t number) -> std::optional<std::string_view> {
        for (const model::Voice& voice : part.voices) {
            if (voice.staff.number == number) {
                return opening_clef(voice);
            }
        }
        return std::nullopt;
    };
    if (part.staves.empty()) {
        write_clef_element(clef_on_staff(1), 1, false);
    }
    for (const model::Staff& staff : part.staves) {
        write_clef_element(clef_on_staff(staff.number), staff.number, numbered);
    }

    for (const model::Voice& voice : part.voices) {
        std::optional<std::int64_t> semitones;
        if (voice.properties.transpose) {
            const auto steps = chromatic_steps(voice.properties.transpose->value);
            if (!steps) {
                warn(diagnostics::transpose_unsupported(voice.properties.transpose->span));
                continue;
            }
            semitones = *steps;
        } else if (voice.midi_transpose) {
            semitones = *voice.midi_transpose;
        } else {
            continue;
        }
        out.start("transpose");
        text_number("chromatic", *semitones);
        out.end("transpose");
        break;
    }
    out.end("attributes");
}

}  // namespace orvik_core::musicxml
