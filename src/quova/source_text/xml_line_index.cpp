/*
 * Builds the line index in a single walk that carries the line number, the character count of the
 * current line and the lexer state together. A checkpoint copies these three before the byte at
 * its offset is processed, which is what lets lexing and column counting resume there.
 */
#include "quova/source_text/xml_line_index.h"

#include <limits>

namespace quova_source_text {

std::optional<XmlIndexBuild> build_xml_index(std::string_view text, std::uint64_t revision,
                                             const std::atomic<bool>* cancel) {
    XmlIndexBuild build;
    build.source = TextIdentity::of(text);
    build.revision = revision;
    build.line_starts.push_back(0);
    build.checkpoints.push_back({});
    if (text.empty()) {
        build.line_chars.push_back(0);
        return build;
    }
    xml_highlight::LexerState state;
    std::uint64_t line = 0;
    std::uint64_t chars = 0;
    std::uint64_t threshold = kCheckpointSpacing;
    auto end_line = [&](std::uint64_t count) {
        build.line_chars.push_back(count);
        build.max_line_chars = std::max(build.max_line_chars, count);
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Polled at byte 0 as well, so a flag raised beforehand stops the work at once; an empty
        // text has already returned without looking at it.
        if (i % kCancelCheckBytes == 0 && cancel != nullptr && cancel->load(std::memory_order_relaxed)) {
            return std::nullopt;
        }
        auto byte = static_cast<unsigned char>(text[i]);
        // Byte 0 has its checkpoint already. If byte 4096 is a continuation byte and 4097 is not,
        // the checkpoint lands on 4097 and the next threshold is 8193.
        if (i > 0 && !is_continuation(byte) && i >= threshold) {
            build.checkpoints.push_back({i, line, chars, state});
            threshold = i > std::numeric_limits<std::uint64_t>::max() - kCheckpointSpacing
                            ? std::numeric_limits<std::uint64_t>::max()
                            : i + kCheckpointSpacing;
        }
        state = xml_highlight::lex_byte(text, i, state).next;
        if (byte == '\n') {
            bool after_cr = i > 0 && text[i - 1] == '\r';
            // The carriage return was counted as a character, so it is taken off again: "ab\r\n"
            // reaches 3 and is recorded as 2.
            end_line(after_cr && chars > 0 ? chars - 1 : chars);
            build.line_starts.push_back(i + 1);
            ++line;
            chars = 0;
        } else if (i + 1 == text.size() || !is_continuation(static_cast<unsigned char>(text[i + 1]))) {
            // Counted on the last byte of a character, so a two-byte character adds one at its
            // second byte.
            ++chars;
        }
    }
    // The last line has no line feed to close it. After a final "\n" this records 0, keeping
    // line_chars as long as line_starts.
    end_line(text.back() == '\r' && chars > 0 ? chars - 1 : chars);
    return build;
}

}  // namespace quova_source_text
