/*
 * Turns raw input into UTF-8 text with a line table and sparse character counts, then answers
 * offset queries from them. from_parts builds all of these together, and the lookups rely on them
 * staying in step with the text. Offsets and spans are bytes of the decoded text, while lines and
 * columns count from 1 and columns count characters.
 */
#include "orvik/syntax/source_text.h"

#include <algorithm>

#include "base/text_decoding.h"
#include "orvik/syntax/chars.h"

namespace orvik_core::source {

namespace {

constexpr bool starts_character(char byte) {
    // UTF-8 continuation bytes have the form 10xxxxxx, so any other byte begins a character.
    return (static_cast<unsigned char>(byte) & 0xC0U) != 0x80U;
}

}  // namespace

SourceText SourceText::from_parts(const std::string& text, std::optional<std::string> name) {
    SourceText source;
    auto decoded = base::decode_text(text);
    source.text = decoded ? std::move(decoded->text) : base::utf8_lossy(text);
    source.name = std::move(name);
    const std::string_view body = source.text;
    if (body.size() >= 3 && body.substr(0, 3) == "\xEF\xBB\xBF") {
        // The mark stays in the text, and the first line starts after it.
        source.bom_length = 3;
    }
    std::size_t start = source.bom_length;
    while (true) {
        const std::size_t terminator = body.find_first_of("\r\n", start);
        // With no terminator left, the rest becomes the last line even when empty: "a\n" gives
        // contents 0..1 and 2..2, and empty text still has one line.
        if (terminator == std::string_view::npos || start >= body.size()) {
            source.line_starts.push_back(start);
            source.lines.push_back({Span{start, body.size()}, Span{start, body.size()}, std::nullopt});
            break;
        }
        LineEnding ending = LineEnding::LineFeed;
        std::size_t length = 1;
        if (body[terminator] == '\r') {
            if (terminator + 1 < body.size() && body[terminator + 1] == '\n') {
                ending = LineEnding::CarriageReturnLineFeed;
                length = 2;
            } else {
                ending = LineEnding::CarriageReturn;
            }
        }
        source.line_starts.push_back(start);
        source.lines.push_back({Span{start, terminator}, Span{start, terminator + length}, ending});
        start = terminator + length;
    }
    source.characters_before_mark.reserve(body.size() / mark_interval + 1);
    std::size_t characters = 0;
    // Runs up to the size itself, so that the end offset has a mark even when the size is a
    // multiple of the interval.
    for (std::size_t at = 0; at <= body.size(); ++at) {
        if (at % mark_interval == 0) {
            source.characters_before_mark.push_back(characters);
        }
        if (at < body.size() && starts_character(body[at])) {
            ++characters;
        }
    }
    return source;
}

// The text is well-formed UTF-8, so its characters before a boundary are the bytes before it that start one.
std::size_t SourceText::characters_before(std::size_t offset) const {
    const std::size_t mark = offset / mark_interval;
    if (mark >= characters_before_mark.size()) {
        return base::code_point_count(std::string_view(text).substr(0, offset));
    }
    std::size_t characters = characters_before_mark[mark];
    for (std::size_t at = mark * mark_interval; at < offset; ++at) {
        characters += starts_character(text[at]) ? 1 : 0;
    }
    return characters;
}

std::optional<LineColumn> SourceText::line_column(std::size_t offset) const {
    if (offset < bom_length || offset > text.size() || !base::is_char_boundary(text, offset)) {
        return std::nullopt;
    }
    const auto after = std::upper_bound(line_starts.begin(), line_starts.end(), offset);
    // The first line starts at bom_length, which the guard above keeps at or before the offset, so
    // subtracting 1 cannot underflow.
    const auto line = static_cast<std::size_t>(after - line_starts.begin()) - 1;
    const Span content = lines[line].content;
    // An offset inside a terminator gets the column just past the content: in "ab\r\n", offset 3
    // clamps to 2 and gives column 3.
    const std::size_t clamped = std::min(offset, content.end);
    const std::size_t column = 1 + characters_before(clamped) - characters_before(content.start);
    return LineColumn{line + 1, column};
}

std::optional<LineColumnSpan> SourceText::line_column_span(std::size_t start, std::size_t end) const {
    if (end < start) {
        return std::nullopt;
    }
    const auto first = line_column(start);
    const auto last = line_column(end);
    if (!first || !last) {
        return std::nullopt;
    }
    return LineColumnSpan{*first, *last};
}

std::optional<std::string_view> SourceText::slice(std::size_t start, std::size_t end) const {
    if (end < start || end > text.size() || !base::is_char_boundary(text, start) ||
        !base::is_char_boundary(text, end)) {
        return std::nullopt;
    }
    return std::string_view(text).substr(start, end - start);
}

// Unlike slice, this does not check character boundaries, and a bad range gives an empty view
// rather than none.
std::string_view SourceText::view(Span span) const {
    if (span.end < span.start || span.end > text.size()) {
        return {};
    }
    return std::string_view(text).substr(span.start, span.end - span.start);
}

}  // namespace orvik_core::source
