// The tuplet display carrier on the reading side: `<tuplet-actual>` and `<tuplet-normal>` as read, and the
// decoration name that keeps them with the `bracket` attribute.
#include "orvik/musicxml/read/tuplet_display.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/number_text.h"
#include "orvik/musicxml/note_types.h"
#include "orvik/musicxml/read/codes.h"
#include "orvik/musicxml/read/reader.h"

namespace orvik_core::musicxml::notation {

namespace {

/// One or more ASCII digits with a value from 1 to 4294967295.
bool is_tuplet_number(std::string_view text) {
    // std::all_of accepts an empty text, so emptiness needs its own test.
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    const auto value = base::parse_integer<std::uint32_t>(text);
    // Text such as `0` or `00` consists of digits but is turned away here.
    return value && *value > 0;
}

bool is_well_formed(const TupletDetailText& detail) {
    return is_tuplet_number(detail.number) && note_type_attr(detail.type).has_value();
}

}  // namespace

// Packs the bracket and both details into one name. Bracket `yes` with 3 undotted eighths against
// 2 gives `musicxml-tuplet-detail-v1-byes-a3-eighth-0-n2-eighth-0`. A bracket value other than
// `yes` or `no` gives no name at all.
std::optional<std::string> tuplet_display_decoration_name(std::optional<std::string_view> bracket,
                                                          const std::optional<TupletDetailText>& actual,
                                                          const std::optional<TupletDetailText>& normal) {
    std::string_view word;
    if (!bracket) {
        word = "none";
    } else if (*bracket == "yes" || *bracket == "no") {
        word = *bracket;
    } else {
        return std::nullopt;
    }
    // Without details the bracket alone is worth a name; if that is absent too, there is nothing
    // to keep.
    if (!actual && !normal) {
        if (word == "none") {
            return std::nullopt;
        }
        return fmt::format("musicxml-tuplet-detail-v1-b{}", word);
    }
    // The two details stand or fall together: one missing or malformed side drops the whole name,
    // including the bracket.
    if (!actual || !normal || !is_well_formed(*actual) || !is_well_formed(*normal)) {
        return std::nullopt;
    }
    return fmt::format("musicxml-tuplet-detail-v1-b{}-a{}-{}-{}-n{}-{}-{}", word, actual->number, actual->type,
                       actual->dots, normal->number, normal->type, normal->dots);
}

}  // namespace orvik_core::musicxml::notation

namespace orvik_core::musicxml::read {

// Asks only that number and type are present; their form is tested when
// tuplet_display_decoration_name builds the name.
std::optional<notation::TupletDetailText> Reader::read_tuplet_display_detail(base::XmlNode detail) {
    const std::string_view number = trimmed_text(child_element(detail, "tuplet-number"));
    const std::string_view type = trimmed_text(child_element(detail, "tuplet-type"));
    if (number.empty() || type.empty()) {
        warn(codes::unsupported_tuplet_display,
             fmt::format("<{}> is missing tuplet-number or tuplet-type; skipped", detail.name()));
        return std::nullopt;
    }
    std::size_t dots = 0;
    for ([[maybe_unused]] const base::XmlNode dot : detail.elements("tuplet-dot")) {
        ++dots;
    }
    // The cap comes before the narrowing cast, which would otherwise wrap 256 dots to 0.
    return notation::TupletDetailText{std::string(number), std::string(type),
                                      static_cast<std::uint8_t>(std::min<std::size_t>(dots, 255))};
}

}  // namespace orvik_core::musicxml::read
