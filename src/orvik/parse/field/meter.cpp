/*
 * Turns meter and unit-length text into typed results by trimming the value, splitting it at the
 * first "/" and reading each side with `misc::parse_u32`; on bad input a meter keeps its text and
 * default kind, while a unit length gives none.
 */
#include "orvik/parse/field/meter.h"

#include "orvik/parse/field/misc.h"
#include "orvik/syntax/chars.h"

namespace orvik_core::parse::field::meter {

Meter parse_meter(std::string_view value) {
    const std::string_view text = chars::trim(value);
    Meter meter;
    meter.text = std::string(text);
    if (chars::equals_ignore_ascii_case(text, "none")) {
        meter.kind = MeterKind::Free;
    } else if (text == "C|") {
        meter.kind = MeterKind::Cut;
    } else if (text == "C") {
        meter.kind = MeterKind::Common;
    } else if (const std::size_t slash = text.find('/'); slash != std::string_view::npos) {
        // Each side is trimmed by itself, so "6 / 8" is numeric 6 and 8, while the "2+3" of
        // "2+3/8" is no number and leaves the kind unset.
        const auto numerator = misc::parse_u32(chars::trim(text.substr(0, slash)));
        const auto denominator = misc::parse_u32(chars::trim(text.substr(slash + 1)));
        if (numerator && denominator) {
            meter.kind = MeterKind::Numeric;
            meter.numerator = *numerator;
            meter.denominator = *denominator;
        }
    }
    return meter;
}

std::optional<UnitNoteLength> parse_unit_note_length(std::string_view value) {
    const std::string_view text = chars::trim(value);
    const std::size_t slash = text.find('/');
    if (slash == std::string_view::npos) {
        return std::nullopt;
    }
    // The sides are not trimmed here, unlike in a meter: "1/8" is read, "1 / 8" gives none.
    const auto numerator = misc::parse_u32(text.substr(0, slash));
    const auto denominator = misc::parse_u32(text.substr(slash + 1));
    if (!numerator || !denominator) {
        return std::nullopt;
    }
    return UnitNoteLength{*numerator, *denominator, UnitLengthOrigin::Explicit};
}

}  // namespace orvik_core::parse::field::meter
