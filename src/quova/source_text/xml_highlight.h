// Colouring MusicXML with a lexer that looks at one byte at a time and keeps a two-byte state, so that a view
// can start colouring anywhere it has the state saved (the line index records it every 4 KiB).
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "quova/source_text/highlight_segment.h"

namespace quova_source_text::xml_highlight {

enum class LexState : std::uint8_t {
    Text = 0,
    AfterOpen = 1,
    TagName = 2,
    InsideTag = 3,
    QuotedValue = 4,
    Comment = 5,
    CData = 6,
    ProcessingInstruction = 7,
    Declaration = 8,
};

/// The lexer between two bytes: the state, and the quote of a value or the closing characters seen so far.
struct LexerState {
    LexState state = LexState::Text;
    std::uint8_t sub = 0;
    bool operator==(const LexerState&) const = default;
};

enum class ByteClass : std::uint8_t { Text, TagName, AttributeName, AttributeValue, Punctuation, Declaration, Comment };

struct Lexed {
    ByteClass byte_class = ByteClass::Text;
    LexerState next;
};

/// The class of the byte at `pos` and the state after it.
[[nodiscard]] Lexed lex_byte(std::string_view text, std::size_t pos, LexerState state);
[[nodiscard]] std::uint32_t class_colour(ByteClass c, const HighlightColours& colours);

/// Segments of text[start, end) lexed from `state`, with offsets relative to `start`, and the state after.
[[nodiscard]] std::pair<std::vector<HighlightSegment>, LexerState> xml_layout_segments_from_state(
    std::string_view text, std::size_t start, std::size_t end, LexerState state, const HighlightColours& colours);
/// The whole text from the initial state.
[[nodiscard]] std::vector<HighlightSegment> xml_layout_segments(std::string_view text, const HighlightColours& colours);

}  // namespace quova_source_text::xml_highlight
