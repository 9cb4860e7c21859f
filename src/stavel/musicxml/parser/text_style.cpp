/*
 * Turns the style attributes of an element into a TextStyle and settles how its text will be
 * drawn. parse_styled_text reads the authored attributes and hands them to resolve_text_style,
 * which lays them over the inherited style, infers script and direction, swaps in the engraver's
 * font and reports each substitution to the notes. LyricDefaults works apart from that path: merge
 * collects defaults, and style_for composes and caches the style for one lyric. Merging after a
 * lookup is allowed, because merge empties the cache.
 */
#include "stavel/musicxml/parser/text_style.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <set>
#include <utility>

#include "stavel/musicxml/parser/text_script.h"
#include "stavel/musicxml/parser/text_values.h"

namespace stavel_musicxml::parser {
namespace {

namespace notation = stavel_model::notation;
using notation::CssFontSize;
using notation::TextEnclosure;

// Names are matched exactly, including case. The declared length must equal the number of rows: a
// spare slot would hold an empty name, and lookup would then accept an empty attribute value. The
// same holds for the enclosures below.
constexpr std::array<std::pair<std::string_view, CssFontSize>, 7> css_sizes{{
    {"xx-small", CssFontSize::XxSmall},
    {"x-small", CssFontSize::XSmall},
    {"small", CssFontSize::Small},
    {"medium", CssFontSize::Medium},
    {"large", CssFontSize::Large},
    {"x-large", CssFontSize::XLarge},
    {"xx-large", CssFontSize::XxLarge},
}};

constexpr std::array<std::pair<std::string_view, TextEnclosure>, 14> enclosures{{
    {"none", TextEnclosure::None},
    {"rectangle", TextEnclosure::Rectangle},
    {"square", TextEnclosure::Square},
    {"oval", TextEnclosure::Oval},
    {"circle", TextEnclosure::Circle},
    {"bracket", TextEnclosure::Bracket},
    {"triangle", TextEnclosure::Triangle},
    {"diamond", TextEnclosure::Diamond},
    {"pentagon", TextEnclosure::Pentagon},
    {"hexagon", TextEnclosure::Hexagon},
    {"heptagon", TextEnclosure::Heptagon},
    {"octagon", TextEnclosure::Octagon},
    {"nonagon", TextEnclosure::Nonagon},
    {"decagon", TextEnclosure::Decagon},
}};

// Splits a comma-separated list and drops blank pieces, keeping the order because the first family
// is the one compared with the engraver's font. The list "'Times New Roman', serif" gives Times
// New Roman and serif.
std::vector<std::string> font_families(std::string_view value) {
    std::vector<std::string> families;
    std::size_t start = 0;
    // The bound includes value.size() because a trailing comma leaves start exactly there; substr
    // accepts that position and yields an empty piece, which is skipped. The loop then leaves
    // through the break, as no further comma is found.
    while (start <= value.size()) {
        std::size_t comma = value.find(',', start);
        std::string_view piece =
            trim(value.substr(start, comma == std::string_view::npos ? value.npos : comma - start));
        if (!piece.empty()) {
            while (!piece.empty() && (piece.front() == '"' || piece.front() == '\'')) {
                piece.remove_prefix(1);
            }
            while (!piece.empty() && (piece.back() == '"' || piece.back() == '\'')) {
                piece.remove_suffix(1);
            }
            families.emplace_back(piece);
        }
        if (comma == std::string_view::npos) {
            break;
        }
        start = comma + 1;
    }
    return families;
}

// Lengths must match as well. Only A to Z are folded, so bytes of non-ASCII letters have to be
// identical.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

}  // namespace

// Each attribute is read on its own, so one bad value does not cost the element its other
// settings. An absent attribute leaves its field as the fresh style has it, which lets the later
// overlay keep what was inherited. Keywords are compared exactly: "Bold" is refused where "bold"
// is taken.
notation::TextStyle parse_text_style_attributes(base::XmlNode node, std::string_view context, ReaderNotes& notes) {
    notation::TextStyle style;
    auto refuse = [&](std::string_view attribute, std::string_view value) {
        notes.skipped(std::string(context), std::string(attribute) + " " + quote(value));
    };
    if (auto value = node.attribute("font-family")) {
        style.font_family = font_families(*value);
    }
    if (auto value = node.attribute("font-size")) {
        style.font_size = parse_text_size(*value);
        if (!style.font_size) {
            refuse("font-size", *value);
        }
    }
    if (auto value = node.attribute("font-style")) {
        if (*value == "normal") {
            style.font_style = notation::FontStyle::Normal;
        } else if (*value == "italic") {
            style.font_style = notation::FontStyle::Italic;
        } else if (*value == "oblique") {
            style.font_style = notation::FontStyle::Oblique;
        } else {
            refuse("font-style", *value);
        }
    }
    if (auto value = node.attribute("font-weight")) {
        if (*value == "normal") {
            style.font_weight = notation::FontWeight::Normal;
        } else if (*value == "bold") {
            style.font_weight = notation::FontWeight::Bold;
        } else {
            refuse("font-weight", *value);
        }
    }
    if (auto value = node.attribute("color")) {
        style.color = parse_text_color(*value);
        if (!style.color) {
            refuse("color", *value);
        }
    }
    if (auto value = node.attribute("enclosure")) {
        style.enclosure = lookup(enclosures, *value);
        if (!style.enclosure) {
            refuse("enclosure", *value);
        }
    }
    if (auto value = node.attribute(base::xml_namespace, "lang")) {
        style.language = std::string(*value);
    }
    if (auto value = node.attribute("script")) {
        std::string_view script = trim(*value);
        // A blank script attribute counts as absent, so resolve_text_style can still infer the
        // script from the text or the language.
        if (!script.empty()) {
            style.script = std::string(script);
        }
    }
    if (auto value = node.attribute("dir")) {
        if (*value == "ltr") {
            style.direction = notation::TextDirection::LeftToRight;
        } else if (*value == "rtl") {
            style.direction = notation::TextDirection::RightToLeft;
        } else {
            refuse("dir", *value);
        }
    }
    if (auto value = node.attribute("placement")) {
        if (*value == "above") {
            style.placement = notation::Placement::Above;
        } else if (*value == "below") {
            style.placement = notation::Placement::Below;
        }
    }
    return style;
}

// Size words are tried first, then the value is read as a number: "x-large" gives a CssFontSize
// and "10.5" a PointSize of 10.5. Failure gives no value and no note; the callers hold the context
// and report it.
std::optional<notation::FontSize> parse_text_size(std::string_view value) {
    if (auto css = lookup(css_sizes, value)) {
        return notation::FontSize{*css};
    }
    auto points = parse_float(value);
    // The finiteness test is needed beside the sign test because a NaN compares false with `<= 0`
    // and would pass.
    if (!points || !std::isfinite(*points) || *points <= 0) {
        return std::nullopt;
    }
    return notation::FontSize{notation::PointSize{*points}};
}

// The length picks the form: 7 characters for a colour alone, 9 for one with alpha in front.
// "#80FF0000" reads as the number 0x80FF0000, which splits into alpha 128, red 255, green 0 and
// blue 0.
std::optional<notation::Rgba> parse_text_color(std::string_view value) {
    if (value.empty() || value.front() != '#' || (value.size() != 7 && value.size() != 9)) {
        return std::nullopt;
    }
    std::string_view digits = value.substr(1);
    if (digits.front() == '+') {
        digits.remove_prefix(1);
    }
    if (digits.empty() || digits.front() == '-' || digits.front() == '+') {
        return std::nullopt;
    }
    // Eight hexadecimal digits are the longest input and fill these 32 bits exactly, so the
    // conversion cannot overflow.
    std::uint32_t number = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number, 16);
    // from_chars stops at the first character that is no hexadecimal digit and still reports
    // success, so the end must be checked too. Without that, "#12G456" would pass as 0x12.
    if (error != std::errc{} || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    auto channel = [number](int shift) { return static_cast<std::uint8_t>((number >> shift) & 0xFF); };
    notation::Rgba color;
    color.red = channel(16);
    color.green = channel(8);
    color.blue = channel(0);
    // With six digits the top byte of the number is 0, which would read as fully transparent, so
    // opaque is set explicitly.
    color.alpha = value.size() == 9 ? channel(24) : 255;
    return color;
}

// An absent attribute and an invalid one both return no colour; only the note tells them apart.
std::optional<notation::Rgba> parse_optional_color(base::XmlNode node, std::string_view context, ReaderNotes& notes) {
    auto value = node.attribute("color");
    if (!value) {
        return std::nullopt;
    }
    auto color = parse_text_color(*value);
    if (!color) {
        notes.skipped(std::string(context), std::string(node.name()) + " color " + quote(*value));
    }
    return color;
}

std::optional<notation::FontSize> parse_optional_font_size(base::XmlNode node, bool allowed, std::string_view context,
                                                           ReaderNotes& notes) {
    auto value = node.attribute("font-size");
    if (!value) {
        return std::nullopt;
    }
    // When the element may not carry a size, even a well-formed value falls through to the note
    // and is dropped.
    if (allowed) {
        if (auto size = parse_text_size(*value)) {
            return size;
        }
    }
    notes.skipped(std::string(context), std::string(node.name()) + " font-size " + quote(*value));
    return std::nullopt;
}

// Searches the whole list by equality, which suits a short list, and keeps the order in which
// fallbacks were first added.
void push_unique(std::vector<notation::TextFallback>& fallbacks, notation::TextFallback fallback) {
    if (std::find(fallbacks.begin(), fallbacks.end(), fallback) == fallbacks.end()) {
        fallbacks.push_back(std::move(fallback));
    }
}

notation::TextStyleResolution resolve_text_style(notation::TextStyle authored, const notation::TextStyle& inherited,
                                                 std::string_view text, std::string_view context, ReaderNotes& notes) {
    notation::TextStyleResolution resolution;
    notation::TextStyle effective = inherited.overlaid(authored);
    // An explicit script, authored or inherited, wins. Otherwise the characters decide before the
    // language does: "Allegro" tagged "ru" is "Latn". The language counts only when no character
    // belongs to a known script, so "12" tagged "he" becomes "Hebr".
    if (!effective.script) {
        if (auto script = script_of_text(text)) {
            effective.script = std::string(*script);
        } else if (effective.language) {
            if (auto by_language = script_of_language(*effective.language)) {
                effective.script = std::string(*by_language);
            }
        }
    }
    // Must follow the script step, since the direction is derived from its result. An explicit
    // direction is kept, and when no script could be found the direction stays unset.
    if (!effective.direction && effective.script) {
        bool right_to_left = *effective.script == "Arab" || *effective.script == "Hebr";
        effective.direction =
            right_to_left ? notation::TextDirection::RightToLeft : notation::TextDirection::LeftToRight;
    }
    // The engraver's text font has a regular and a bold cut and no italic one: a bold text is drawn bold, and an
    // italic or oblique one with its upright face slanted, which is an oblique.
    notation::TextStyle resolved = effective;
    // Only family, style and weight are replaced; the other fields keep the values copied from the
    // effective style. `effective` itself stays untouched because the fallbacks below are worked
    // out from what was asked for.
    resolved.font_family = {std::string(notation::kEngraverFontFamily)};
    const bool slanted =
        effective.font_style == notation::FontStyle::Italic || effective.font_style == notation::FontStyle::Oblique;
    resolved.font_style = slanted ? notation::FontStyle::Oblique : notation::FontStyle::Normal;
    resolved.font_weight =
        effective.font_weight == notation::FontWeight::Bold ? notation::FontWeight::Bold : notation::FontWeight::Normal;

    std::vector<notation::TextFallback> fallbacks;
    // Only the first family is compared, as it is the preferred one; later names in the list cause
    // no fallback. An inherited family is reported just like an authored one.
    if (!effective.font_family.empty() &&
        !equals_ignoring_ascii_case(effective.font_family.front(), notation::kEngraverFontFamily)) {
        push_unique(fallbacks, notation::fallback::FontFamily{effective.font_family.front(),
                                                              std::string(notation::kEngraverFontFamily)});
    }
    // Oblique needs no entry because it is drawn as asked; only italic changes to something else.
    if (effective.font_style == notation::FontStyle::Italic) {
        push_unique(fallbacks,
                    notation::fallback::FontStyle{notation::FontStyle::Italic, notation::FontStyle::Oblique});
    }
    if (effective.script && *effective.script != "Latn") {
        push_unique(fallbacks, notation::fallback::Script{*effective.script});
    }
    // Remembers the characters already reported, so each one appears once per text. Insertion is
    // tested last, which keeps control characters and covered ones out of the set. Two U+0138 in a
    // text, a character between two font ranges, give a single Character fallback.
    std::set<char32_t> uncovered;
    std::size_t at = 0;
    while (at < text.size()) {
        char32_t c = next_code_point(text, at);
        if (!base::is_control(c) && !text_font_covers(c) && uncovered.insert(c).second) {
            fallbacks.emplace_back(notation::fallback::Character{c});
        }
    }
    for (const auto& fallback : fallbacks) {
        notes.text_fallback(context, fallback);
    }
    // The moves come last because the overlay, the resolved copy and the notes above still read
    // these objects.
    resolution.authored = std::move(authored);
    resolution.effective = std::move(effective);
    resolution.resolved = std::move(resolved);
    resolution.fallbacks = std::move(fallbacks);
    return resolution;
}

notation::StyledText parse_styled_text(base::XmlNode node, std::string text, notation::TextRole role,
                                       const notation::TextStyle& inherited,
                                       std::optional<notation::Placement> default_placement, std::string_view context,
                                       ReaderNotes& notes) {
    notation::TextStyle authored = parse_text_style_attributes(node, context, notes);
    notation::TextStyle base = inherited;
    // The default fills only a gap in the inherited style and goes into the base, not the authored
    // style. An authored placement therefore still overrides it, and the result does not show the
    // default as authored.
    if (!base.placement) {
        base.placement = default_placement;
    }
    notation::StyledText styled;
    // The text is passed as a view here, so it may be moved into the result only after this call.
    styled.style = resolve_text_style(std::move(authored), base, text, context, notes);
    styled.text = std::move(text);
    styled.role = role;
    return styled;
}

std::optional<notation::StyledText> parse_optional_styled_child(base::XmlNode parent, std::string_view name,
                                                                notation::TextRole role,
                                                                const notation::TextStyle& inherited,
                                                                std::string_view context, ReaderNotes& notes) {
    base::XmlNode element = parent.child(name);
    if (!element) {
        return std::nullopt;
    }
    auto text = element.text();
    // Trimming serves only the blank test. The text passed on below is untrimmed, so leading and
    // trailing spaces of a real text survive.
    if (!text || trim(*text).empty()) {
        return std::nullopt;
    }
    return parse_styled_text(element, std::string(*text), role, inherited, std::nullopt, context, notes);
}

// Number and name are copied into the key, since both are needed again for the indexes and the
// entry itself.
void LyricDefaults::merge(std::optional<std::string> number, std::optional<std::string> name,
                          const notation::TextStyle& style) {
    Key key{number, name};
    if (auto found = by_key_.find(key); found != by_key_.end()) {
        // An existing entry takes the new style but keeps its place in the list. Its precedence in
        // style_for therefore stays that of its first appearance, even when it is changed last.
        auto& entry = entries_[found->second];
        entry.style = entry.style.overlaid(style);
        // Cached styles are finished copies and would miss this change, so all of them are
        // dropped.
        composed_.clear();
        return;
    }
    // This is the index the entry will have once it is appended below. The maps store indexes
    // rather than pointers because the vector may move its elements as it grows. An entry with
    // both number and name is listed under both.
    std::size_t at = entries_.size();
    by_key_.emplace(std::move(key), at);
    if (number) {
        by_number_[*number].push_back(at);
    }
    if (name) {
        by_name_[*name].push_back(at);
    }
    if (!number && !name) {
        for_every_lyric_ = at;
    }
    // Appending comes after the index updates, because it moves number and name away.
    entries_.push_back(LyricTextDefault{std::move(number), std::move(name), style});
    composed_.clear();
}

// An entry applies when either its number or its name matches. Take entries 0 (neither), 1 (number
// 1), 2 (number 1, name verse) and 3 (number 2, name verse). Lyric 1 named verse gathers 1, 2,
// then 0, then 2, 3, which sorts and reduces to 0, 1, 2, 3. If nothing applies, the result is a
// default TextStyle.
notation::TextStyle LyricDefaults::style_for(std::string_view number, const std::optional<std::string>& name) const {
    auto key = std::make_pair(std::string(number), name);
    if (auto found = composed_.find(key); found != composed_.end()) {
        return found->second;
    }
    std::vector<std::size_t> applying;
    if (auto found = by_number_.find(number); found != by_number_.end()) {
        applying = found->second;
    }
    if (for_every_lyric_) {
        applying.push_back(*for_every_lyric_);
    }
    if (name) {
        if (auto found = by_name_.find(*name); found != by_name_.end()) {
            applying.insert(applying.end(), found->second.begin(), found->second.end());
        }
    }
    // Sorting restores list order, which matters because later styles are laid over earlier ones.
    // It also brings equal indexes together, as std::unique removes only neighbours.
    std::sort(applying.begin(), applying.end());
    applying.erase(std::unique(applying.begin(), applying.end()), applying.end());
    notation::TextStyle style;
    for (std::size_t at : applying) {
        style = style.overlaid(entries_[at].style);
    }
    // This writes to a mutable member from a const method, so concurrent calls on one object need
    // outside locking.
    composed_.emplace(std::move(key), style);
    return style;
}

void merge_lyric_default(LyricDefaults& defaults, std::optional<std::string> number, std::optional<std::string> name,
                         const notation::TextStyle& style) {
    defaults.merge(std::move(number), std::move(name), style);
}

}  // namespace stavel_musicxml::parser
