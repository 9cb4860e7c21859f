/*
 * Reads typed values from the attributes and child elements of an XML node. A missing item gives
 * an empty result or a fixed default without a note. For malformed ones there are two kinds of
 * reader: those that take a ReaderNotes record the refused value, and the others fall back
 * silently. Lengths and offsets pass through tenths_attr, which sets their unit and sign.
 */
#include "stavel/musicxml/parser/values.h"

#include <array>
#include <cmath>
#include <utility>

#include "stavel/musicxml/parser/text_values.h"

namespace stavel_musicxml::parser {
namespace {

using stavel_model::music::NoteBase;
using stavel_model::music::Step;
using stavel_model::notation::Accidental;
using stavel_model::notation::LineType;
using stavel_model::notation::Placement;

// Builds the text shared by the attribute readers below, such as: measure width "abc". Element and
// attribute are both named because the location alone does not say which value was refused.
std::string three_part_message(XmlNode node, std::string_view attribute, std::string_view value) {
    std::string message(node.name());
    message += ' ';
    message += attribute;
    message += ' ';
    message += quote(value);
    return message;
}

constexpr std::array<std::pair<std::string_view, NoteBase>, 12> note_base_names{{
    {"breve", NoteBase::Breve},
    {"whole", NoteBase::Whole},
    {"half", NoteBase::Half},
    {"quarter", NoteBase::Quarter},
    {"eighth", NoteBase::Eighth},
    {"16th", NoteBase::Sixteenth},
    {"32nd", NoteBase::ThirtySecond},
    {"64th", NoteBase::SixtyFourth},
    {"128th", NoteBase::OneHundredTwentyEighth},
    {"256th", NoteBase::TwoHundredFiftySixth},
    {"512th", NoteBase::FiveHundredTwelfth},
    {"1024th", NoteBase::OneThousandTwentyFourth},
}};

// Names are unique but values are not: the last three rows are second spellings, so "double-flat"
// and "flat-flat" both give FlatFlat. A value therefore cannot be turned back into the name that
// was read.
constexpr std::array<std::pair<std::string_view, Accidental>, 44> accidental_names{{
    {"sharp", Accidental::Sharp},
    {"natural", Accidental::Natural},
    {"flat", Accidental::Flat},
    {"double-sharp", Accidental::DoubleSharp},
    {"sharp-sharp", Accidental::SharpSharp},
    {"flat-flat", Accidental::FlatFlat},
    {"natural-sharp", Accidental::NaturalSharp},
    {"natural-flat", Accidental::NaturalFlat},
    {"quarter-flat", Accidental::QuarterFlat},
    {"quarter-sharp", Accidental::QuarterSharp},
    {"three-quarters-flat", Accidental::ThreeQuartersFlat},
    {"three-quarters-sharp", Accidental::ThreeQuartersSharp},
    {"sharp-down", Accidental::SharpDown},
    {"sharp-up", Accidental::SharpUp},
    {"natural-down", Accidental::NaturalDown},
    {"natural-up", Accidental::NaturalUp},
    {"flat-down", Accidental::FlatDown},
    {"flat-up", Accidental::FlatUp},
    {"double-sharp-down", Accidental::DoubleSharpDown},
    {"double-sharp-up", Accidental::DoubleSharpUp},
    {"flat-flat-down", Accidental::FlatFlatDown},
    {"flat-flat-up", Accidental::FlatFlatUp},
    {"arrow-down", Accidental::ArrowDown},
    {"arrow-up", Accidental::ArrowUp},
    {"triple-sharp", Accidental::TripleSharp},
    {"triple-flat", Accidental::TripleFlat},
    {"slash-quarter-sharp", Accidental::SlashQuarterSharp},
    {"slash-sharp", Accidental::SlashSharp},
    {"slash-flat", Accidental::SlashFlat},
    {"double-slash-flat", Accidental::DoubleSlashFlat},
    {"sharp-1", Accidental::Sharp1},
    {"sharp-2", Accidental::Sharp2},
    {"sharp-3", Accidental::Sharp3},
    {"sharp-5", Accidental::Sharp5},
    {"flat-1", Accidental::Flat1},
    {"flat-2", Accidental::Flat2},
    {"flat-3", Accidental::Flat3},
    {"flat-4", Accidental::Flat4},
    {"sori", Accidental::Sori},
    {"koron", Accidental::Koron},
    {"other", Accidental::Other},
    {"double-flat", Accidental::FlatFlat},
    {"double-flat-down", Accidental::FlatFlatDown},
    {"double-flat-up", Accidental::FlatFlatUp},
}};

}  // namespace

// A node without text gives no value, while one holding only white space gives an empty view;
// callers that care must test for both.
std::optional<std::string_view> trimmed_text(XmlNode node) {
    auto text = node.text();
    if (!text) {
        return std::nullopt;
    }
    return trim(*text);
}

// A missing child and a child without text look the same to the caller. The result is a view and
// must not outlive the characters it refers to; child_text returns an owned copy instead.
std::optional<std::string_view> child_text_view(XmlNode node, std::string_view name) {
    XmlNode found = node.child(name);
    if (!found) {
        return std::nullopt;
    }
    return trimmed_text(found);
}

std::optional<std::string> child_text(XmlNode node, std::string_view name) {
    auto text = child_text_view(node, name);
    if (!text) {
        return std::nullopt;
    }
    return std::string(*text);
}

// Absent, empty and non-numeric children all end as no value, and nothing is noted, so a caller
// that wants to report bad input has to look at the text itself.
std::optional<std::int64_t> child_i64(XmlNode node, std::string_view name) {
    auto text = child_text_view(node, name);
    if (!text) {
        return std::nullopt;
    }
    return parse_integer<std::int64_t>(*text);
}

// Goes through parse_decimal rather than a double so that the value stays exact: "0.1" is passed
// on as 1 over 10, which no binary floating-point number can hold.
std::optional<Ratio> decimal_ratio(std::string_view text) {
    auto fraction = parse_decimal(text);
    if (!fraction) {
        return std::nullopt;
    }
    return Ratio(fraction->numerator, fraction->denominator);
}

std::optional<double> tenths_attr(XmlNode node, std::string_view attribute, bool vertical, std::string_view location,
                                  ReaderNotes& notes) {
    auto value = node.attribute(attribute);
    if (!value) {
        return std::nullopt;
    }
    auto parsed = parse_float(*value);
    // A number can parse and still be infinite or NaN, which would spoil any layout sum it enters,
    // so it is refused like malformed text.
    if (!parsed || !std::isfinite(*parsed)) {
        notes.skipped(std::string(location), three_part_message(node, attribute, *value));
        return std::nullopt;
    }
    // Ten tenths make one staff space, so "25" becomes 2.5. MusicXML counts upward offsets as
    // positive; vertical values change sign here, so "25" becomes -2.5 and downward is positive.
    return *parsed / (vertical ? -10.0 : 10.0);
}

// Has three outcomes, so callers must not treat an empty result as false: it means absent or
// refused. The match is exact, and "Yes" or "true" is noted and refused.
std::optional<bool> parse_yes_no_attribute(XmlNode node, std::string_view attribute, std::string_view location,
                                           ReaderNotes& notes) {
    auto value = node.attribute(attribute);
    if (!value) {
        return std::nullopt;
    }
    if (*value == "yes") {
        return true;
    }
    if (*value == "no") {
        return false;
    }
    notes.skipped(std::string(location), three_part_message(node, attribute, *value));
    return std::nullopt;
}

// Works like silent_placement but for any attribute name, and it records a value other than
// "above" or "below".
std::optional<Placement> parse_above_below_attribute(XmlNode node, std::string_view attribute,
                                                     std::string_view location, ReaderNotes& notes) {
    auto value = node.attribute(attribute);
    if (!value) {
        return std::nullopt;
    }
    if (*value == "above") {
        return Placement::Above;
    }
    if (*value == "below") {
        return Placement::Below;
    }
    notes.skipped(std::string(location), three_part_message(node, attribute, *value));
    return std::nullopt;
}

stavel_model::notation::LineStyle parse_line_style(XmlNode node, LineType default_type, std::string_view location,
                                                   ReaderNotes& notes) {
    stavel_model::notation::LineStyle style;
    // The caller's default holds only while the attribute is absent.
    style.line_type = default_type;
    if (auto value = node.attribute("line-type")) {
        constexpr std::array<std::pair<std::string_view, LineType>, 4> types{{
            {"solid", LineType::Solid},
            {"dashed", LineType::Dashed},
            {"dotted", LineType::Dotted},
            {"wavy", LineType::Wavy},
        }};
        // Once the attribute is present, an unknown value gives Solid and not default_type. With a
        // Dashed default, line-type "zigzag" is noted and the line becomes solid.
        style.line_type = LineType::Solid;
        bool known = false;
        // No early exit is needed, because the names are distinct and at most one row can match.
        for (auto [name, type] : types) {
            if (*value == name) {
                style.line_type = type;
                known = true;
            }
        }
        if (!known) {
            notes.skipped(std::string(location), std::string(node.name()) + " line-type " + quote(*value));
        }
    }
    style.dash_length = tenths_attr(node, "dash-length", false, location, notes);
    style.space_length = tenths_attr(node, "space-length", false, location, notes);
    return style;
}

// The result is never 0: an absent number means level 1, and a malformed one or "0" is noted and
// also becomes 1. Callers cannot tell these cases apart from the return value.
std::uint8_t parse_number_level(XmlNode node, std::string_view location, ReaderNotes& notes) {
    auto value = node.attribute("number");
    if (!value) {
        return 1;
    }
    auto level = parse_integer<std::uint8_t>(*value);
    if (!level || *level == 0) {
        notes.skipped(std::string(location), std::string(node.name()) + " number " + quote(*value));
        return 1;
    }
    return *level;
}

std::optional<NoteBase> note_base_from_name(std::string_view name) {
    for (auto [text, base] : note_base_names) {
        if (text == name) {
            return base;
        }
    }
    return std::nullopt;
}

// An unlisted name gives no value, which differs from the name "other": that one is in the table
// and gives Accidental::Other.
std::optional<Accidental> accidental_from_name(std::string_view name) {
    for (auto [text, accidental] : accidental_names) {
        if (text == name) {
            return accidental;
        }
    }
    return std::nullopt;
}

// Falls back to 1 without a note when the attribute is absent or does not parse. Unlike
// parse_number_level it lets a written "0" through, so callers must be ready for zero.
std::uint8_t small_number_attribute(XmlNode node, std::string_view attribute) {
    auto value = node.attribute(attribute);
    if (!value) {
        return 1;
    }
    return parse_integer<std::uint8_t>(*value).value_or(1);
}

// The flag marks the two y offsets as vertical, which turns their sign: default-y "-40" becomes 4,
// while default-x "-40" becomes -4. Each offset is read separately, so a refused one leaves the
// other three in place.
stavel_model::notation::ManualPosition read_position(XmlNode node, std::string_view location, ReaderNotes& notes) {
    stavel_model::notation::ManualPosition position;
    position.default_x = tenths_attr(node, "default-x", false, location, notes);
    position.default_y = tenths_attr(node, "default-y", true, location, notes);
    position.relative_x = tenths_attr(node, "relative-x", false, location, notes);
    position.relative_y = tenths_attr(node, "relative-y", true, location, notes);
    return position;
}

// The value is copied as it stands, without trimming. An attribute that is present but empty gives
// an empty string, not an absent value.
std::optional<std::string> attribute_copy(XmlNode node, std::string_view attribute) {
    auto value = node.attribute(attribute);
    if (!value) {
        return std::nullopt;
    }
    return std::string(*value);
}

std::optional<Placement> silent_placement(XmlNode node) {
    auto value = node.attribute("placement");
    // Comparing the optional directly covers absence as well, since an empty optional equals no
    // string.
    if (value == "above") {
        return Placement::Above;
    }
    if (value == "below") {
        return Placement::Below;
    }
    return std::nullopt;
}

std::optional<Step> step_from_text(std::string_view text) {
    // The length test must come before text[0] is read, as the text may be empty. It also refuses
    // "C#" instead of taking its first letter. Only capital letters are steps.
    if (text.size() != 1) {
        return std::nullopt;
    }
    switch (text[0]) {
        case 'C':
            return Step::C;
        case 'D':
            return Step::D;
        case 'E':
            return Step::E;
        case 'F':
            return Step::F;
        case 'G':
            return Step::G;
        case 'A':
            return Step::A;
        case 'B':
            return Step::B;
        default:
            return std::nullopt;
    }
}

std::uint8_t count_children(XmlNode node, std::string_view name) {
    unsigned count = 0;
    for (XmlNode element : node.elements(name)) {
        (void)element;
        // Counting stops at 255, the largest value the return type holds. Without the stop, 256
        // children would be cast to 0 and look like none.
        if (++count == 255) {
            break;
        }
    }
    return static_cast<std::uint8_t>(count);
}

}  // namespace stavel_musicxml::parser
