// Reads the print-style and text-formatting attributes of MusicXML texts, lays them over the score's text
// defaults, detects the writing script, substitutes the engraver's one text font and records each substitution.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/xml.h"
#include "stavel/model/text_style.h"
#include "stavel/musicxml/parser/reader_notes.h"

namespace stavel_musicxml::parser {

/// The lyric-font and lyric-language defaults of one (number, name) pair; an absent attribute matches only absent.
struct LyricTextDefault {
    std::optional<std::string> number;
    std::optional<std::string> name;
    stavel_model::notation::TextStyle style;
};

/// The lyric-font and lyric-language defaults of a score, one entry per (number, name) pair in the order first met,
/// indexed so that each lyric finds the entries that apply to it without a walk over all of them.
class LyricDefaults {
  public:
    /// Lays the style over the entry of this number and name, or appends a new entry.
    void merge(std::optional<std::string> number, std::optional<std::string> name,
               const stavel_model::notation::TextStyle& style);

    /// The entries that apply to a lyric of this number and name, laid over one another in list order: those of
    /// its number, the one that names neither, and those of its name.
    [[nodiscard]] stavel_model::notation::TextStyle style_for(std::string_view number,
                                                              const std::optional<std::string>& name) const;

    [[nodiscard]] const std::vector<LyricTextDefault>& entries() const { return entries_; }

  private:
    using Key = std::pair<std::optional<std::string>, std::optional<std::string>>;

    std::vector<LyricTextDefault> entries_;
    std::map<Key, std::size_t> by_key_;
    std::map<std::string, std::vector<std::size_t>, std::less<>> by_number_;
    std::map<std::string, std::vector<std::size_t>, std::less<>> by_name_;
    std::optional<std::size_t> for_every_lyric_;
    /// Lyrics repeat a few numbers and names many times: each pair is composed once per read.
    mutable std::map<std::pair<std::string, std::optional<std::string>>, stavel_model::notation::TextStyle> composed_;
};

/// The score's text defaults from `defaults`, inherited by every later text of the read.
struct TextDefaults {
    stavel_model::notation::TextStyle word_font;
    LyricDefaults lyric;
};

/// The element's authored style; each invalid attribute records "attribute \"value\"" at the context.
[[nodiscard]] stavel_model::notation::TextStyle parse_text_style_attributes(base::XmlNode node,
                                                                            std::string_view context,
                                                                            ReaderNotes& notes);

/// A CSS size word, or a finite positive number of points.
[[nodiscard]] std::optional<stavel_model::notation::FontSize> parse_text_size(std::string_view value);

/// "#RRGGBB" (opaque) or "#AARRGGBB".
[[nodiscard]] std::optional<stavel_model::notation::Rgba> parse_text_color(std::string_view value);

/// The color attribute of a coloured mark; an invalid one records "element color \"value\"".
[[nodiscard]] std::optional<stavel_model::notation::Rgba> parse_optional_color(base::XmlNode node,
                                                                               std::string_view context,
                                                                               ReaderNotes& notes);

/// The font-size attribute where the element may carry one; anywhere else, or invalid, it records
/// "element font-size \"value\"".
[[nodiscard]] std::optional<stavel_model::notation::FontSize> parse_optional_font_size(base::XmlNode node, bool allowed,
                                                                                       std::string_view context,
                                                                                       ReaderNotes& notes);

/// Lays `authored` over `inherited`, completes script and direction from the text, and resolves to the engraver's
/// font; each fallback is recorded once per read.
[[nodiscard]] stavel_model::notation::TextStyleResolution resolve_text_style(
    stavel_model::notation::TextStyle authored, const stavel_model::notation::TextStyle& inherited,
    std::string_view text, std::string_view context, ReaderNotes& notes);

/// A text with the element's style over the inherited one; a default placement fills an unset inherited placement.
[[nodiscard]] stavel_model::notation::StyledText parse_styled_text(
    base::XmlNode node, std::string text, stavel_model::notation::TextRole role,
    const stavel_model::notation::TextStyle& inherited,
    std::optional<stavel_model::notation::Placement> default_placement, std::string_view context, ReaderNotes& notes);

/// The first child of that name as a styled text, when its text has a character that is not white space.
[[nodiscard]] std::optional<stavel_model::notation::StyledText> parse_optional_styled_child(
    base::XmlNode parent, std::string_view name, stavel_model::notation::TextRole role,
    const stavel_model::notation::TextStyle& inherited, std::string_view context, ReaderNotes& notes);

/// Lays the style over the entry of the same number and name, or appends a new entry.
void merge_lyric_default(LyricDefaults& defaults, std::optional<std::string> number, std::optional<std::string> name,
                         const stavel_model::notation::TextStyle& style);

/// Appends unless an equal fallback is already listed.
void push_unique(std::vector<stavel_model::notation::TextFallback>& fallbacks,
                 stavel_model::notation::TextFallback fallback);

}  // namespace stavel_musicxml::parser
