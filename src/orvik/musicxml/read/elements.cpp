// The small element readers: pitches, durations, ties, slurs, tuplet ends, keys, meters, clefs, endings and the
// number readers they share.
#include <fmt/format.h>

#include <cmath>
#include <limits>

#include "base/number_text.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "orvik/lower/meter.h"
#include "orvik/musicxml/read/codes.h"
#include "orvik/musicxml/read/reader.h"
#include "orvik/parse/field/meter.h"

namespace orvik_core::musicxml::read {

using model::Fraction;

// Warnings are kept in the order they are raised. The span is empty, since the XML reader gives no
// position for them.
void Reader::warn(std::string_view code, std::string message) {
    diagnostics.push_back(diagnostic::Diagnostic::warning(code, std::move(message), diagnostic::Span{}));
}

// An absent element and an empty one both read as empty text. Where the difference matters, as for
// a blank work title, the caller has to test the node itself.
std::string_view raw_text(base::XmlNode element) {
    if (!element) {
        return {};
    }
    return element.text().value_or(std::string_view{});
}

// Returns a view and copies nothing, so a caller that keeps the text makes a string of it.
std::string_view trimmed_text(base::XmlNode element) {
    return base::trim(raw_text(element));
}

// The match is exact. An absent attribute or any other value gives no placement and no warning.
std::optional<model::Placement> mark_placement(std::optional<std::string_view> attribute) {
    if (attribute == "above") {
        return model::Placement::Above;
    }
    if (attribute == "below") {
        return model::Placement::Below;
    }
    return std::nullopt;
}

// Fails silently, which leaves the choice of a default to the caller, such as 1 for a staff or the
// index for a measure number. Reader::parse_u32 is the variant that warns.
std::optional<std::uint32_t> parse_u32_text(std::string_view text) {
    return base::parse_integer<std::uint32_t>(base::trim(text));
}

// Lets voices sort as numbers, with "2" before "10". A name that is not a number gets the
// saturated key and goes last; callers use a stable sort, so several such names keep their order.
std::uint32_t numeric_voice_key(std::string_view voice) {
    return parse_u32_text(voice).value_or(Fraction::saturated);
}

// Quotes an attribute for a message, escaped so that it stays on one line: a"b becomes "a\"b". An
// absent attribute is shown as an empty pair of quotes.
std::string quoted_value(std::optional<std::string_view> value) {
    std::string out = "\"";
    for (const char c : value.value_or(std::string_view{})) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    out += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(c));
                } else {
                    out.push_back(c);
                }
        }
    }
    out.push_back('"');
    return out;
}

namespace {

/// The first character of a non-empty text.
char32_t first_character(std::string_view text) {
    // Decodes from offset 0, so a multi-byte character comes back whole. The text must not be
    // empty; the callers check that first.
    return base::decode_utf8(text, 0).code_point;
}

/// The `number` attribute of a tie, slur or tuplet: 1 when absent or unreadable.
std::uint32_t number_attribute(base::XmlNode element) {
    // Since start and stop both default to 1, a pair written without numbers still matches.
    return parse_u32_text(element.attribute("number").value_or("")).value_or(1);
}

}  // namespace

// ---- Numbers ----

std::optional<std::int8_t> Reader::parse_i8(std::string_view text, std::string_view name) {
    // Empty text is reported too, so a caller for whom a missing value is normal has to test for
    // it first, as read_key does. A value outside -128..127, such as 200, is refused like any
    // other bad text.
    const std::string_view trimmed = base::trim(text);
    if (auto value = base::parse_integer<std::int8_t>(trimmed)) {
        return value;
    }
    warn(codes::invalid_integer, fmt::format("<{}> `{}` is not a valid signed integer", name, trimmed));
    return std::nullopt;
}

// Works like parse_i8 for 0 to 65535, with a message that asks for a non-negative integer.
std::optional<std::uint16_t> Reader::parse_u16(std::string_view text, std::string_view name) {
    const std::string_view trimmed = base::trim(text);
    if (auto value = base::parse_integer<std::uint16_t>(trimmed)) {
        return value;
    }
    warn(codes::invalid_integer, fmt::format("<{}> `{}` is not a valid non-negative integer", name, trimmed));
    return std::nullopt;
}

// Empty text means that nothing was stated and passes without a warning, unlike in parse_i8. A
// zero is returned as read; callers that divide time by it reject it themselves.
std::optional<std::uint32_t> Reader::parse_u32(base::XmlNode divisions) {
    const std::string_view text = trimmed_text(divisions);
    if (text.empty()) {
        return std::nullopt;
    }
    if (auto value = base::parse_integer<std::uint32_t>(text)) {
        return value;
    }
    warn(codes::invalid_integer, fmt::format("<divisions> `{}` is not a non-negative integer", text));
    return std::nullopt;
}

// ---- Pitch and duration ----

std::optional<std::int8_t> Reader::parse_alter(std::string_view text, std::string_view name) {
    // Read as a decimal because an alter may be a fraction. "1.0" gives 1 silently, "0.5" gives 1
    // and "-0.5" gives -1, both with a warning.
    const std::string_view trimmed = base::trim(text);
    const std::optional<double> parsed = base::parse_float(trimmed);
    // Infinities and NaN have to go here, as neither could be rounded and cast to an integer
    // below.
    if (!parsed || !std::isfinite(*parsed)) {
        warn(codes::invalid_alter, fmt::format("<{}> `{}` is not a finite decimal alter; ignored", name, trimmed));
        return std::nullopt;
    }
    // std::round rounds halves away from zero.
    const double rounded = std::round(*parsed);
    // Any difference beyond the rounding error of a double means the text was not a whole number.
    if (std::fabs(rounded - *parsed) > std::numeric_limits<double>::epsilon()) {
        warn(codes::fractional_alter,
             fmt::format("<{}> `{}` is a non-integer (microtonal) alter; rounded to {} semitone(s) (orvik has no "
                         "sub-semitone model)",
                         name, trimmed, base::float_text(rounded)));
    }
    // Clamped before the cast, since converting a double outside the range of int8_t is undefined.
    // An alter of 300 becomes 127.
    return static_cast<std::int8_t>(std::clamp(rounded, -128.0, 127.0));
}

// Reads pitched and unpitched notes along one path, with a table that supplies element names and
// messages. An empty result without a warning means the note has neither element; one with a
// warning means that its position was unusable.
std::optional<Pitch> Reader::read_pitch(base::XmlNode note) {
    struct Names {
        std::string_view step, octave, step_code, step_message, octave_code, octave_message;
    };
    static constexpr Names pitched{"step",
                                   "octave",
                                   codes::pitch_missing_step,
                                   "<pitch> has no usable <step>; note skipped",
                                   codes::pitch_missing_octave,
                                   "<pitch> has no usable <octave>; note skipped"};
    static constexpr Names unpitched{"display-step",
                                     "display-octave",
                                     codes::unpitched_missing_display_step,
                                     "<unpitched> has no usable <display-step>; note skipped",
                                     codes::unpitched_missing_display_octave,
                                     "<unpitched> has no usable <display-octave>; note skipped"};
    // A pitch takes precedence; the unpitched element is looked at only when there is none.
    base::XmlNode position = child_element(note, "pitch");
    const Names* names = &pitched;
    if (!position) {
        position = child_element(note, "unpitched");
        names = &unpitched;
        if (!position) {
            return std::nullopt;  // a rest, or nothing to read; the caller decides
        }
    }
    const std::string_view step = trimmed_text(child_element(position, names->step));
    if (step.empty()) {
        warn(names->step_code, std::string(names->step_message));
        return std::nullopt;
    }
    // Parsed without parse_i8, so that a missing or bad octave gives the one warning that also
    // says the note is skipped.
    const auto octave = base::parse_integer<std::int8_t>(trimmed_text(child_element(position, names->octave)));
    if (!octave) {
        warn(names->octave_code, std::string(names->octave_message));
        return std::nullopt;
    }
    // Only the first character of the step is kept, and it is not compared with the letters A to G
    // here.
    Pitch pitch{.letter = first_character(step), .alter = 0, .octave = *octave};
    // The table in use tells the two kinds apart; an unpitched note keeps an alter of 0.
    if (names == &pitched) {
        const std::string_view alter = trimmed_text(child_element(position, "alter"));
        if (!alter.empty()) {
            // An unreadable alter costs the note its alteration, not its place in the measure.
            pitch.alter = parse_alter(alter, "alter").value_or(0);
        }
    }
    return pitch;
}

// Returns the length as a fraction of a whole note. A duration of 6 at 4 divisions per quarter is
// 6/16, reduced to 3/8.
std::optional<Fraction> Reader::read_duration(base::XmlNode element, std::uint32_t divisions) {
    const std::string_view text = trimmed_text(child_element(element, "duration"));
    if (text.empty()) {
        return std::nullopt;
    }
    const auto amount = base::parse_integer<std::uint32_t>(text);
    if (!amount) {
        warn(codes::invalid_duration, fmt::format("<duration> `{}` is not a non-negative integer", text));
        return std::nullopt;
    }
    // Divisions count per quarter note; a count of 2^30 or more leaves no room for the factor 4.
    constexpr std::uint32_t largest_scalable = 1U << 30;
    // Divisions of 0 count as 1, so the denominator cannot become zero.
    const std::uint32_t per_quarter = std::max<std::uint32_t>(divisions, 1);
    // The product is taken in 64 bits. Below 2^30 it fits 32 bits, as the largest is 4 * (2^30 -
    // 1) = 2^32 - 4; from 2^30 on the saturated value stands in.
    const std::uint64_t per_whole = per_quarter >= largest_scalable ? Fraction::saturated : 4ULL * per_quarter;
    return Fraction::reduced_or_saturated(*amount, per_whole);
}

// ---- Ties, slurs and tuplet ends ----

std::optional<model::SlurAttachment> Reader::read_tie(base::XmlNode element) {
    // The type must match exactly, so one with spaces around it is refused, although the message
    // shows it trimmed. The element's own name goes into the message, so the reader does not
    // depend on which tie element it is given.
    const std::optional<std::string_view> type = element.attribute("type");
    if (type != "start" && type != "stop") {
        warn(codes::unknown_tie_type, fmt::format("<{}> type `{}` is neither start nor stop; ignored", element.name(),
                                                  base::trim(type.value_or(""))));
        return std::nullopt;
    }
    return model::SlurAttachment{.span = {},
                                 .id = number_attribute(element),
                                 .role = type == "start" ? model::SlurRole::Start : model::SlurRole::Stop,
                                 .dotted = element.attribute("line-type") == "dotted"};
}

// Has the same shape as read_tie under a code of its own. Any type other than start or stop, such
// as "continue", gives a warning and no attachment.
std::optional<model::SlurAttachment> Reader::read_slur(base::XmlNode element) {
    const std::optional<std::string_view> type = element.attribute("type");
    if (type != "start" && type != "stop") {
        warn(codes::unsupported_slur_type,
             fmt::format("<slur> type `{}` is not start/stop; ignored", base::trim(type.value_or(""))));
        return std::nullopt;
    }
    return model::SlurAttachment{.span = {},
                                 .id = number_attribute(element),
                                 .role = type == "start" ? model::SlurRole::Start : model::SlurRole::Stop,
                                 .dotted = element.attribute("line-type") == "dotted"};
}

// Keeps document order and returns starts and stops together, so a note that closes one tuplet and
// opens another yields both. An end of an unknown type is dropped without affecting the rest.
std::vector<TupletEnd> Reader::read_tuplet_ends(base::XmlNode notations) {
    std::vector<TupletEnd> ends;
    for (const base::XmlNode tuplet : notations.elements("tuplet")) {
        const std::optional<std::string_view> type = tuplet.attribute("type");
        if (type != "start" && type != "stop") {
            warn(codes::unknown_tuplet_type,
                 fmt::format("<tuplet> type `{}` is not start/stop; ignored", base::trim(type.value_or(""))));
            continue;
        }
        ends.push_back(TupletEnd{.start = type == "start", .number = number_attribute(tuplet)});
    }
    return ends;
}

// A slur that read_slur refuses has already been reported there and is left out here.
std::vector<model::SlurAttachment> Reader::read_grace_slurs(base::XmlNode notations) {
    std::vector<model::SlurAttachment> slurs;
    for (const base::XmlNode slur : notations.elements("slur")) {
        if (auto read = read_slur(slur)) {
            slurs.push_back(*read);
        }
    }
    return slurs;
}

// ---- Key, meter and clef ----

model::KeySignatureModel Reader::read_key(base::XmlNode key) {
    model::KeySignatureModel model;
    const std::string_view fifths = trimmed_text(child_element(key, "fifths"));
    if (!fifths.empty()) {
        model.fifths = parse_i8(fifths, "fifths").value_or(0);
        // The model keeps the count as read. The limit to seven belongs to the writing of the key,
        // so this only warns.
        if (model.fifths < -7 || model.fifths > 7) {
            warn(codes::unsupported_key,
                 fmt::format("<fifths> `{}` is more than the seven sharps or flats an ABC key holds; written with "
                             "seven, the notes keep their pitches",
                             model.fifths));
        }
    }
    if (const base::XmlNode mode = child_element(key, "mode")) {
        model.mode = model::key_mode_from_musicxml(trimmed_text(mode));
    }
    // Each step of a key of its own is sharpened or flattened by the alteration after it; an accidental after that
    // names the sign drawn, which may say more (a natural, a double flat). A step of 0 is none, and an alteration
    // outside -2..2 has no sign of its own.
    char32_t step = 0;
    std::int8_t alter = 0;
    bool has_alter = false;
    bool step_added = false;
    for (const base::XmlNode child : key.elements()) {
        const std::string_view name = child.name();
        const std::string_view text = trimmed_text(child);
        if (name == "key-step") {
            // A new step discards the state of the one before. A step followed by neither an
            // alteration nor an accidental adds nothing to the key.
            step = text.empty() ? 0 : first_character(text);
            has_alter = false;
            step_added = false;
        } else if (name == "key-alter") {
            const std::optional<std::int8_t> read = text.empty() ? std::nullopt : parse_i8(text, "key-alter");
            has_alter = read.has_value();
            alter = read.value_or(0);
            // A step is added once: step_added stops a second alteration from repeating it. The
            // sum alter + 2 maps -2..2 to 0..4 and so relies on the order of the enumerators in
            // model::Accidental.
            if (step != 0 && !step_added && has_alter && alter >= -2 && alter <= 2) {
                model.accidentals.push_back(model::KeyAccidentalModel{
                    .span = {}, .letter = step, .accidental = static_cast<model::Accidental>(alter + 2)});
                step_added = true;
            }
        } else if (name == "key-accidental" && step != 0) {
            // The named sign wins, then the alteration just read, and a natural is left when
            // neither is usable.
            model::Accidental accidental = model::Accidental::Natural;
            std::optional<model::Accidental> named;
            if (!text.empty()) {
                named = accidental_from_name(text);
            }
            if (named) {
                accidental = *named;
            } else if (has_alter && alter >= -2 && alter <= 2) {
                accidental = static_cast<model::Accidental>(alter + 2);
            }
            if (step_added) {
                // The last entry belongs to this step, since step_added is set only together with
                // a push and cleared by the next step. For the step F with alteration 1 and a
                // natural, the sharp is added first and then replaced by the natural.
                model.accidentals.back().accidental = accidental;
            } else {
                model.accidentals.push_back(
                    model::KeyAccidentalModel{.span = {}, .letter = step, .accidental = accidental});
            }
            // The step is finished: a second accidental without a new step finds 0 and is ignored.
            step = 0;
            has_alter = false;
            step_added = false;
        }
    }
    return model;
}

// Tells whether this is a key after the first one in the same attributes, equal to it or not. Only
// a different one gives a warning.
bool Reader::later_staff_key(base::XmlNode key) {
    const base::XmlNode first = key.parent().child("key");
    if (first == key) {
        return false;
    }
    Reader quiet;  // the first key reports its own problems where it is read
    // Compares what the keys mean rather than their text. Both are read afresh by the quiet
    // reader, so their own problems are not reported a second time.
    if (!model::KeySignatureModel::structurally_matches(quiet.read_key(first), quiet.read_key(key))) {
        warn(codes::unsupported_staff_key,
             fmt::format("<key number={}> differs from the part's first key; ABC writes one key for all its staves, "
                         "the notes keep their pitches",
                         quoted_value(key.attribute("number"))));
    }
    return true;
}

// A text from which no length can be derived makes a free meter, so free and measure_length cannot
// disagree.
model::MeterModel meter_model(std::string text, std::optional<std::string> symbol) {
    // Has to come before the text is moved into the model below.
    const std::optional<Fraction> length = lower::meter_duration(parse::field::meter::parse_meter(text));
    return model::MeterModel{.text = std::move(text),
                             .symbol = std::move(symbol),
                             .span = {},
                             .measure_length = length,
                             .free = !length,
                             .restatement = false};
}

// Pairs each beat type with the beats before it and joins the pairs with "+". The result is empty,
// with a warning, only when there is neither a pair nor a usable symbol.
std::optional<model::MeterModel> Reader::read_meter(base::XmlNode time) {
    std::optional<std::string> symbol;
    // Other symbols are dropped without a warning; the numbers then speak for themselves.
    if (const auto written = time.attribute("symbol"); written == "cut" || written == "common") {
        symbol = std::string(*written);
    }
    std::vector<std::string> parts;
    std::string_view beats;  // empty while no beats wait for their beat type
    for (const base::XmlNode child : time.elements()) {
        const std::string_view text = trimmed_text(child);
        if (child.name() == "beats") {
            beats = text;
        } else if (child.name() == "beat-type") {
            // Beats that are themselves a sum need brackets: 3+2 over 8 becomes "(3+2)/8", while 6
            // over 8 stays "6/8".
            if (!text.empty() && !beats.empty()) {
                parts.push_back(beats.find('+') != std::string_view::npos ? fmt::format("({})/{}", beats, text)
                                                                          : fmt::format("{}/{}", beats, text));
            }
            // Cleared after each beat type, or a second beat type without beats of its own would
            // reuse the old ones.
            beats = {};
        }
    }
    // A symbol on its own is enough to name the meter.
    if (parts.empty()) {
        if (symbol == "common") {
            return meter_model("C", symbol);
        }
        if (symbol == "cut") {
            return meter_model("C|", symbol);
        }
        warn(codes::empty_time, "<time> has no beats/beat-type pairs; meter not reconstructed");
        return std::nullopt;
    }
    // Two pairs such as 2/4 and 3/8 become "2/4+3/8".
    std::string text = fmt::format("{}", fmt::join(parts, "+"));
    // The short form is used only when the numbers agree with the symbol. A 3/4 marked "common"
    // keeps its numbers as text, though the symbol is still stored.
    if (text == "4/4" && symbol == "common") {
        text = "C";
    } else if (text == "2/2" && symbol == "cut") {
        text = "C|";
    }
    return meter_model(std::move(text), std::move(symbol));
}

// Returns the ABC clef name with its octave suffix, or nothing for a plain treble clef. Sign and
// line combinations without a branch of their own use treble as the base.
std::optional<std::string> clef_text_from(std::string_view sign, std::string_view line, std::int8_t octave_change) {
    sign = base::trim(sign);
    line = base::trim(line);
    std::string_view base_name = "treble";
    if (sign == "percussion") {
        base_name = "perc";
    } else if (sign == "F" && line == "4") {
        base_name = "bass";
    } else if (sign == "C" && line == "3") {
        base_name = "alto";
    } else if (sign == "C" && line == "4") {
        base_name = "tenor";
    }
    std::string_view suffix;
    // Only one or two octaves either way have a suffix; any other value leaves the clef without
    // one.
    switch (octave_change) {
        case 1:
            suffix = "+8";
            break;
        case -1:
            suffix = "-8";
            break;
        case 2:
            suffix = "+15";
            break;
        case -2:
            suffix = "-15";
            break;
        default:
            break;
    }
    // Treble needs writing only with an octave: one octave down gives "treble-8".
    if (base_name == "treble" && suffix.empty()) {
        return std::nullopt;
    }
    return std::string(base_name) + std::string(suffix);
}

// ---- Endings ----

std::optional<std::vector<model::RepeatEndingPartModel>> Reader::read_ending(base::XmlNode ending) {
    if (const std::string_view text = trimmed_text(ending); !text.empty()) {
        return std::vector<model::RepeatEndingPartModel>{model::EndingTextPart{std::string(text)}};
    }
    const std::optional<std::string_view> number = ending.attribute("number");
    if (!number) {
        warn(codes::ending_without_number, "<ending type=\"start\"> has no number and no text; not reconstructed");
        return std::nullopt;
    }
    const std::string_view list = base::trim(*number);
    std::vector<model::RepeatEndingPartModel> parts;
    std::size_t from = 0;
    // The last piece has no comma after it, so its end is set to the list's size and the next
    // start passes it, which ends the loop. For "1, 3-4", six characters long, the starts are 0, 2
    // and then 7.
    while (from <= list.size()) {
        const std::size_t comma = std::min(list.find(',', from), list.size());
        const std::string_view piece = base::trim(list.substr(from, comma - from));
        from = comma + 1;
        // Doubled or trailing commas leave empty pieces, which are passed over without a warning.
        if (piece.empty()) {
            continue;
        }
        // Split at the first dash, so "3-4" becomes a range from 3 to 4. A piece with one side
        // missing, such as "3-", is reported and skipped.
        if (const std::size_t dash = piece.find('-'); dash != std::string_view::npos) {
            const auto first = parse_u32_text(piece.substr(0, dash));
            const auto last = parse_u32_text(piece.substr(dash + 1));
            if (first && last) {
                parts.emplace_back(model::EndingRangePart{*first, *last});
            } else {
                warn(codes::invalid_ending_range,
                     fmt::format("<ending number> range `{}` is not `start-end`; skipped", piece));
            }
        } else if (const auto value = parse_u32_text(piece)) {
            parts.emplace_back(model::EndingNumberPart{*value});
        } else {
            warn(codes::invalid_ending_number, fmt::format("<ending number> token `{}` is not a u32; skipped", piece));
        }
    }
    // No usable piece was left. Returning nothing spares the caller an ending without a pass; bad
    // pieces have been reported one by one before this.
    if (parts.empty()) {
        warn(codes::empty_ending_number,
             fmt::format("<ending number=\"{}\"> yielded no pass numbers; not reconstructed", list));
        return std::nullopt;
    }
    return parts;
}

}  // namespace orvik_core::musicxml::read
