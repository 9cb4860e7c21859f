/*
 * Turns the text of a w: or s: value into a flat list of tokens in reading order. Both scanners
 * walk the text once from left to right and add the value's start offset to their positions, so
 * token spans are source offsets while the value is one unbroken stretch of source. The lyric
 * scanner gathers characters in a buffer and must flush it before it pushes a separator token, or
 * the tokens would come out of order. The symbol scanner keeps no such state, because it finds the
 * end of each token as soon as it meets the start.
 */
#include "orvik/parse/lyric.h"

#include <optional>
#include <string>

#include "orvik/syntax/chars.h"
#include "orvik/syntax/text.h"

namespace orvik_core::parse::lyric {

using diagnostic::Span;
using syntax::lyric::LyricLineSyntax;
using syntax::lyric::LyricTokenKind;
using syntax::lyric::SymbolLineSyntax;
using syntax::lyric::SymbolTokenKind;

namespace {

// The syllable being read: open from its start offset, with its decoded text so far.
class SyllableBuffer {
  public:
    SyllableBuffer(LyricLineSyntax& line, std::size_t base) : line_(line), base_(base) {}

    void append(std::size_t at, std::string_view text) {
        // Only the first append sets the start, so the span covers the source bytes of the whole
        // syllable, even where an escape or entity decodes to shorter text.
        if (!start_) {
            start_ = at;
        }
        text_ += text;
    }

    void append(std::size_t at, char32_t c) {
        std::string encoded;
        chars::append_utf8(encoded, c);
        append(at, encoded);
    }

    [[nodiscard]] bool open() const { return start_.has_value(); }

    // Does nothing while no syllable is open, so the scanner may call it at every separator, and
    // two blanks in a row give no empty syllable. The end is exclusive.
    void emit(std::size_t end) {
        if (!start_) {
            return;
        }
        line_.tokens.push_back({std::move(text_), Span{base_ + *start_, base_ + end}, LyricTokenKind::Syllable});
        // A moved-from string has an unspecified value, so it is cleared before the next syllable
        // is added to it.
        text_.clear();
        start_.reset();
    }

  private:
    // The same line that the scanner's own token lambda pushes to, so the order of calls decides
    // the order of tokens.
    LyricLineSyntax& line_;
    std::size_t base_;
    std::optional<std::size_t> start_;
    std::string text_;
};

bool is_lyric_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Tells annotations from chord symbols in quoted text: `^slow` is an annotation, `Am` is not.
bool is_placement_prefix(char c) {
    return c == '<' || c == '>' || c == '@' || c == '^' || c == '_';
}

}  // namespace

// With a base of 10, `Hel-lo _` gives the syllable `Hel` at 10 to 13, a hyphen at 13 to 14, the
// syllable `lo` at 14 to 16 and a hold at 17 to 18.
LyricLineSyntax parse_lyric_line(std::size_t line_index, Span line_span, const field::SpannedText& value) {
    LyricLineSyntax line;
    line.text = value.value;
    line.span = value.span;
    line.line_index = line_index;
    line.line_span = line_span;
    const std::string_view text = value.value;
    const std::size_t base = value.span.start;
    const auto token = [&](std::size_t start, std::size_t end, LyricTokenKind kind, std::string token_text) {
        line.tokens.push_back({std::move(token_text), Span{base + start, base + end}, kind});
    };
    SyllableBuffer syllable(line, base);
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char c = text[pos];
        if (is_lyric_blank(c)) {
            syllable.emit(pos);
            ++pos;
        } else if (c == '-') {
            // A hyphen joins only when it directly follows a syllable; otherwise it counts as a
            // skip. So `a--b` gives a syllable, a hyphen, a skip and a syllable.
            if (syllable.open()) {
                syllable.emit(pos);
                token(pos, pos + 1, LyricTokenKind::Hyphen, "-");
            } else {
                token(pos, pos + 1, LyricTokenKind::Skip, "");
            }
            ++pos;
        } else if (c == '_') {
            syllable.emit(pos);
            const std::size_t run_start = pos;
            while (pos < text.size() && text[pos] == '_') {
                // Each underscore gets its own token, so `___` makes three holds.
                token(pos == run_start ? pos : run_start, pos + 1, LyricTokenKind::Hold, "_");
                ++pos;
            }
        } else if (c == '*') {
            syllable.emit(pos);
            token(pos, pos + 1, LyricTokenKind::Skip, "");
            ++pos;
        } else if (c == '|') {
            syllable.emit(pos);
            token(pos, pos + 1, LyricTokenKind::BarLine, "|");
            ++pos;
        } else if (c == '~') {
            // The space goes into the buffer instead of closing it, which keeps `of~the` as the
            // one syllable `of the`.
            syllable.append(pos, " ");
            ++pos;
        } else if (c == '\\') {
            // A known escape is decoded first. Otherwise the backslash is dropped and the next
            // character is taken literally, so that it cannot act as a separator. A lone backslash
            // at the end adds nothing.
            if (const auto decoded = text::decode_escape_at(text.substr(pos))) {
                syllable.append(pos, decoded->character);
                pos += decoded->consumed;
            } else if (pos + 1 < text.size()) {
                const chars::Decoded next = chars::decode_at(text, pos + 1);
                syllable.append(pos, text.substr(pos + 1, next.length));
                pos += 1 + next.length;
            } else {
                ++pos;
            }
        } else if (c == '&') {
            if (const auto decoded = text::decode_entity_at(text.substr(pos))) {
                syllable.append(pos, decoded->character);
                pos += decoded->consumed;
            } else {
                syllable.append(pos, "&");
                ++pos;
            }
        } else {
            // Steps by whole decoded characters, so a multi-byte character is copied in one piece.
            const chars::Decoded next = chars::decode_at(text, pos);
            syllable.append(pos, text.substr(pos, next.length));
            pos += next.length;
        }
    }
    // The last syllable has no separator after it to close it.
    syllable.emit(text.size());
    return line;
}

SymbolLineSyntax parse_symbol_line(std::size_t line_index, Span line_span, const field::SpannedText& value) {
    SymbolLineSyntax line;
    line.text = value.value;
    line.span = value.span;
    line.line_index = line_index;
    line.line_span = line_span;
    const std::string_view text = value.value;
    const std::size_t base = value.span.start;
    const auto token = [&](std::size_t start, std::size_t end, SymbolTokenKind kind, std::string_view token_text) {
        line.tokens.push_back({std::string(token_text), Span{base + start, base + end}, kind});
    };
    std::size_t pos = 0;
    while (pos < text.size()) {
        const chars::Decoded c = chars::decode_at(text, pos);
        if (chars::is_white_space(c.value)) {
            pos += c.length;
            continue;
        }
        const std::size_t start = pos;
        if (c.value == '!' || c.value == '+') {
            // A decoration must close with the mark that opened it. In `!trill!` the closing mark
            // is at 6, which gives the text `trill` and a span of 0 to 7. Without a closing mark
            // the rest of the line becomes the token, opening mark included.
            const std::size_t close = text.find(static_cast<char>(c.value), pos + 1);
            if (close == std::string_view::npos) {
                token(start, text.size(), SymbolTokenKind::Decoration, text.substr(start));
                pos = text.size();
            } else {
                token(start, close + 1, SymbolTokenKind::Decoration, text.substr(start + 1, close - start - 1));
                pos = close + 1;
            }
        } else if (c.value == '"') {
            std::size_t close = std::string_view::npos;
            // Counts the backslashes directly before a quote. After an odd number the quote is
            // escaped and does not close the text; after an even number it does.
            std::size_t backslashes = 0;
            for (std::size_t i = pos + 1; i < text.size(); ++i) {
                if (text[i] == '"' && backslashes % 2 == 0) {
                    close = i;
                    break;
                }
                backslashes = text[i] == '\\' ? backslashes + 1 : 0;
            }
            const std::string_view inside =
                close == std::string_view::npos ? text.substr(start) : text.substr(start + 1, close - start - 1);
            const std::size_t end = close == std::string_view::npos ? text.size() : close + 1;
            const bool annotation = !inside.empty() && is_placement_prefix(inside[0]);
            token(start, end, annotation ? SymbolTokenKind::Annotation : SymbolTokenKind::ChordSymbol, inside);
            pos = end;
        } else if (c.value == '*') {
            token(start, start + 1, SymbolTokenKind::Skip, "");
            ++pos;
        } else if (c.value == '|') {
            token(start, start + 1, SymbolTokenKind::BarLine, "|");
            ++pos;
        } else {
            // The first character is known not to be a blank, star or bar, so the loop takes at
            // least one character and the outer loop moves on. Quotes and decoration marks inside
            // a word do not end it.
            while (pos < text.size()) {
                const chars::Decoded next = chars::decode_at(text, pos);
                if (chars::is_white_space(next.value) || next.value == '*' || next.value == '|') {
                    break;
                }
                pos += next.length;
            }
            token(start, pos, SymbolTokenKind::Word, text.substr(start, pos - start));
        }
    }
    return line;
}

}  // namespace orvik_core::parse::lyric
