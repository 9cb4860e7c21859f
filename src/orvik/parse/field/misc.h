// Small readers shared by the field parsers: trimming with spans, splitting words and assignments, numbers, version
// numbers, the line-break mode, and the field warnings.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "orvik/syntax/diagnostic.h"
#include "orvik/syntax/fields.h"
#include "orvik/syntax/source_text.h"
#include "orvik/syntax/tune.h"

namespace orvik_core::parse::field::misc {

/// The text without white space at either end and its span (`base` is the offset of the text's first byte). An
/// all-blank text gives an empty text at `base` plus the text's length.
[[nodiscard]] SpannedText trim_value_span(std::string_view text, std::size_t base);

/// Split at the first "=", each side trimmed; without "=" the right side is empty at the end of the input's span.
[[nodiscard]] std::pair<SpannedText, SpannedText> split_assignment(const SpannedText& value);

/// The first word of the trimmed value and the trimmed rest.
[[nodiscard]] std::pair<SpannedText, SpannedText> split_first_word(const SpannedText& value);

/// The white-space-separated tokens of the text, none empty.
[[nodiscard]] std::vector<SpannedText> tokens_with_spans(std::string_view text, std::size_t base);

/// Trims the text and, when it is quoted, removes the quotes and their escapes, narrowing the span by a byte each end.
[[nodiscard]] SpannedText trim_quoted_value_span(std::string_view text, std::size_t base);

/// The span of a field value between `start` and `end`, cut at the line's comment and trimmed.
[[nodiscard]] diagnostic::Span trimmed_uncommented_span(const source::SourceText& source,
                                                        const syntax::tune::ClassifiedLine& line, std::size_t start,
                                                        std::size_t end);

/// An unsigned decimal number of at most `max`: an optional leading "+", then digits and nothing else.
[[nodiscard]] std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t max);
[[nodiscard]] std::optional<std::uint32_t> parse_u32(std::string_view text);
[[nodiscard]] std::optional<std::uint16_t> parse_u16(std::string_view text);

/// What a "%abc" line declares: the version with the span of its word, and the span of the value.
struct VersionLineParse {
    std::optional<Spanned<VersionNumber>> version;
    diagnostic::Span value_span;
};

/// Reads a line's content; none when it does not begin "%abc" after white space.
[[nodiscard]] std::optional<VersionLineParse> parse_version_line(std::string_view text, std::size_t base);

/// "2.1" as major 2 and minor 1; a part that is no 16-bit number is absent; text after a second "." is ignored.
[[nodiscard]] VersionNumber parse_version_value(std::string_view text);

/// The I:linebreak value, or none when a word is not one of "!", "$", "<EOL>" and "<none>" (or there is none).
[[nodiscard]] std::optional<LineBreakMode> parse_line_break_mode(std::string_view text);

/// The reference of every field diagnostic.
[[nodiscard]] diagnostic::SpecReference field_reference();

[[nodiscard]] diagnostic::Diagnostic invalid_field_warning(std::string_view code, std::string_view field_name,
                                                           diagnostic::Span span);
[[nodiscard]] diagnostic::Diagnostic unknown_field_warning(char32_t letter, diagnostic::Span span);
[[nodiscard]] diagnostic::Diagnostic unknown_instruction_warning(std::string_view name, diagnostic::Span span);

}  // namespace orvik_core::parse::field::misc
