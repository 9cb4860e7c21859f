// Every text of the score with its style in three layers: what the element asked for, what it inherits, and what
// the engraver draws with. The engraver has one text font, Academico, in its regular and bold faces, slanted for
// italics; whatever it cannot honour is listed as a fallback rather than silently dropped.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "stavel/model/color.h"
#include "stavel/model/common_values.h"

namespace stavel_model::notation {

/// The one family the engraver draws text with.
inline constexpr std::string_view kEngraverFontFamily = "Academico";

/// A font size in points: finite and greater than 0.
struct PointSize {
    double points = 0.0;

    friend constexpr bool operator==(const PointSize&, const PointSize&) = default;
};

/// The CSS size keywords, "xx-small" to "xx-large".
enum class CssFontSize : std::uint8_t { XxSmall, XSmall, Small, Medium, Large, XLarge, XxLarge };

using FontSize = std::variant<PointSize, CssFontSize>;

enum class FontStyle : std::uint8_t { Normal, Italic, Oblique };
enum class FontWeight : std::uint8_t { Normal, Bold };

/// The frame drawn round a text. `None` is an explicit request for no frame, unlike an unset enclosure.
enum class TextEnclosure : std::uint8_t {
    None,
    Rectangle,
    Square,
    Oval,
    Circle,
    Bracket,
    Triangle,
    Diamond,
    Pentagon,
    Hexagon,
    Heptagon,
    Octagon,
    Nonagon,
    Decagon,
};

enum class TextDirection : std::uint8_t { LeftToRight, RightToLeft };

/// One OpenType feature setting for text shaping, optionally limited to a range of the text. Only layout makes
/// them; a score read from MusicXML has none.
struct TextFeature {
    std::array<char, 4> tag{};  ///< such as "liga" or "smcp"
    std::uint32_t value = 0;
    std::optional<std::uint32_t> start;  ///< first byte of the text the setting applies to
    std::optional<std::uint32_t> end;    ///< one past its last byte

    friend bool operator==(const TextFeature&, const TextFeature&) = default;
};

/// One layer of text style. Every field may be unset, so that layers can be laid over each other.
struct TextStyle {
    std::vector<std::string> font_family;  ///< requested families in order; empty means unset
    std::optional<FontSize> font_size;
    std::optional<FontStyle> font_style;
    std::optional<FontWeight> font_weight;
    std::optional<Rgba> color;
    std::optional<TextEnclosure> enclosure;
    std::optional<std::string> language;  ///< the xml:lang value as written
    std::optional<std::string> script;    ///< a four-letter script tag such as "Latn" or "Cyrl"
    std::optional<TextDirection> direction;
    std::optional<Placement> placement;
    std::vector<TextFeature> features;

    /// This style with `upper` laid over it: each field is upper's when upper sets it, else this style's. A list is
    /// taken whole from upper when upper's is non-empty; lists are never merged element by element.
    [[nodiscard]] TextStyle overlaid(const TextStyle& upper) const;

    friend bool operator==(const TextStyle&, const TextStyle&) = default;
};

/// What the engraver substituted for something a text asked for. Lists of fallbacks never hold two equal ones.
namespace fallback {

struct FontFamily {
    std::string requested;  ///< the first requested family
    std::string used;       ///< always the engraver's family

    friend bool operator==(const FontFamily&, const FontFamily&) = default;
};
/// A style the text font has no cut for: an italic, drawn as its upright face slanted.
struct FontStyle {
    notation::FontStyle requested = notation::FontStyle::Italic;
    notation::FontStyle used = notation::FontStyle::Normal;

    friend bool operator==(const FontStyle&, const FontStyle&) = default;
};
/// A weight the text font has no cut for; its regular and bold cuts draw every weight a score can ask for.
struct FontWeight {
    notation::FontWeight requested = notation::FontWeight::Bold;
    notation::FontWeight used = notation::FontWeight::Normal;

    friend bool operator==(const FontWeight&, const FontWeight&) = default;
};
/// A detected or given script other than Latin.
struct Script {
    std::string script;

    friend bool operator==(const Script&, const Script&) = default;
};
/// A printable character outside the text font's coverage.
struct Character {
    char32_t character = 0;

    friend bool operator==(const Character&, const Character&) = default;
};

}  // namespace fallback

using TextFallback = std::variant<fallback::FontFamily, fallback::FontStyle, fallback::FontWeight, fallback::Script,
                                  fallback::Character>;

/// The style the engraver actually draws with when nothing else is asked: its own family, normal style and weight.
[[nodiscard]] TextStyle engraver_style();

/// A text's style in three layers, with what the engraver could not honour.
struct TextStyleResolution {
    TextStyle authored;  ///< exactly what the element itself specifies
    /// `authored` over the inherited style (score text defaults, the caller's default placement), completed by the
    /// detected script and the derived direction.
    TextStyle effective;
    /// `effective` with the engraver's family and normal style and weight: what is drawn.
    TextStyle resolved = engraver_style();
    /// Each thing of `effective` that `resolved` does not honour, without duplicates, in the order found.
    std::vector<TextFallback> fallbacks;

    friend bool operator==(const TextStyleResolution&, const TextStyleResolution&) = default;
};

/// What kind of text a styled text is.
enum class TextRole : std::uint8_t {
    Credit,  ///< credit words, creators, rights
    Label,   ///< part and instrument names
    Lyric,
    Metronome,
    Rehearsal,
    Harmony,
    FiguredBass,
    Words,
    Dynamics,
};

/// A text as written (neither trimmed nor collapsed) with its style.
struct StyledText {
    std::string text;
    TextStyleResolution style;
    TextRole role = TextRole::Credit;

    friend bool operator==(const StyledText&, const StyledText&) = default;
};

}  // namespace stavel_model::notation
