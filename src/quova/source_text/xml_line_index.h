// The line index of a large MusicXML text: where every line starts, how many characters it has, and every
// 4 KiB a checkpoint with the line, the column and the XML lexer's state, so that a view can find the byte of
// any column and colour any range without scanning from the start.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "quova/source_text/abc_line_index.h"
#include "quova/source_text/xml_highlight.h"

namespace quova_source_text {

struct SourceCheckpoint {
    /// Always on a character boundary.
    std::uint64_t byte = 0;
    std::uint64_t line = 0;
    /// Characters from the line's start to `byte`.
    std::uint64_t column = 0;
    /// The lexer's state before the byte at `byte`.
    xml_highlight::LexerState lexer_state;
    bool operator==(const SourceCheckpoint&) const = default;
};

struct XmlIndexBuild {
    /// Where each line starts; a text that ends in a line feed has a last, empty line.
    std::vector<std::uint64_t> line_starts;
    /// Characters of each line, without its line feed and a carriage return before it (or ending the text).
    std::vector<std::uint64_t> line_chars;
    std::vector<SourceCheckpoint> checkpoints;
    TextIdentity source;
    std::uint64_t revision = 0;
    std::uint64_t max_line_chars = 0;
};

/// Indexes `text` in one pass; nothing only when `cancel` was found raised.
[[nodiscard]] std::optional<XmlIndexBuild> build_xml_index(std::string_view text, std::uint64_t revision,
                                                           const std::atomic<bool>* cancel);

}  // namespace quova_source_text
