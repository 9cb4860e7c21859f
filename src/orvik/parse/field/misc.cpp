/*
 * Cuts field text into trimmed pieces that keep their byte offsets, and reads numbers, versions
 * and line-break modes from such pieces. `trim_value_span` is the base of the span helpers: a
 * caller passes the offset of the text's first byte, and a helper that cuts deeper adds the bytes
 * it skipped before passing the remainder on. The number readers all go through `parse_unsigned`,
 * which reports failure as an empty optional. The warning builders at the end share one reference
 * and only build the diagnostic; reporting it is left to the caller.
 */
#include "orvik/parse/field/misc.h"

#include <string>

#include "orvik/syntax/chars.h"
#include "orvik/syntax/escape.h"

namespace orvik_core::parse::field::misc {

using diagnostic::Diagnostic;
using diagnostic::Span;

SpannedText trim_value_span(std::string_view text, std::size_t base) {
    const std::size_t lead = chars::leading_white_space(text);
    if (lead == text.size()) {
        return {std::string(), Span{base + text.size(), base + text.size()}};
    }
    // With "  ab " at base 10, `lead` is 2 and `length` is 2, so the result is "ab" with span 12
    // to 14.
    const std::string_view rest = text.substr(lead);
    const std::size_t length = chars::end_without_trailing_white_space(rest);
    return {std::string(rest.substr(0, length)), Span{base + lead, base + lead + length}};
}

std::pair<SpannedText, SpannedText> split_assignment(const SpannedText& value) {
    const std::string_view text = value.value;
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) {
        return {trim_value_span(text, value.span.start),
                SpannedText{std::string(), Span{value.span.end, value.span.end}}};
    }
    // Only the first "=" splits, so "a=b=c" gives "a" and "b=c". The right side starts one byte
    // past the "=", hence the extra 1 in its base.
    return {trim_value_span(text.substr(0, equals), value.span.start),
            trim_value_span(text.substr(equals + 1), value.span.start + equals + 1)};
}

std::pair<SpannedText, SpannedText> split_first_word(const SpannedText& value) {
    // Trimming first means the text cannot begin with a blank, so the first white space found ends
    // a real word, and an all-blank value gives two empty parts.
    const SpannedText trimmed = trim_value_span(value.value, value.span.start);
    const std::string_view text = trimmed.value;
    const std::size_t blank = chars::find_white_space(text);
    if (blank == text.size()) {
        return {trimmed, SpannedText{std::string(), Span{trimmed.span.end, trimmed.span.end}}};
    }
    SpannedText word{std::string(text.substr(0, blank)), Span{trimmed.span.start, trimmed.span.start + blank}};
    return {std::move(word), trim_value_span(text.substr(blank), trimmed.span.start + blank)};
}

std::vector<SpannedText> tokens_with_spans(std::string_view text, std::size_t base) {
    std::vector<SpannedText> tokens;
    std::size_t pos = 0;
    while (pos < text.size()) {
        pos += chars::leading_white_space(text.substr(pos));
        if (pos >= text.size()) {
            break;
        }
        // `end` counts from the start of `text`, not from `pos`, and equals the text's size when
        // no white space follows, which then ends the loop.
        const std::size_t end = chars::find_white_space(text, pos);
        tokens.push_back({std::string(text.substr(pos, end - pos)), Span{base + pos, base + end}});
        pos = end;
    }
    return tokens;
}

SpannedText trim_quoted_value_span(std::string_view text, std::size_t base) {
    SpannedText trimmed = trim_value_span(text, base);
    const std::string& value = trimmed.value;
    // A lone quote is both front and back, so the size check is what keeps `value.size() - 2` from
    // wrapping around. The span still covers the escaped source bytes, so it can be longer than
    // the unescaped value.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        return {escape::unescape_quoted(std::string_view(value).substr(1, value.size() - 2)),
                Span{trimmed.span.start + 1, trimmed.span.end - 1}};
    }
    return trimmed;
}

Span trimmed_uncommented_span(const source::SourceText& source, const syntax::tune::ClassifiedLine& line,
                              std::size_t start, std::size_t end) {
    // A comment that begins before `start` would put the end ahead of the start; `std::max` turns
    // that case into an empty range at `start`. A comment beginning after `end` changes nothing.
    if (line.comment && line.comment->start <= end) {
        end = std::max(start, line.comment->start);
    }
    const SpannedText trimmed = trim_value_span(source.view({start, end}), start);
    return trimmed.span;
}

std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t max) {
    // One plus sign is dropped, so "+4" reads as 4, and a bare "+" is caught by the empty check
    // below. Leading zeros are accepted: "007" is 7.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Checking after each digit keeps `value` at or below `max` before the next
        // multiplication. With the 16-bit and 32-bit limits passed below, the product therefore
        // fits in 64 bits, however many digits are written.
        if (value > max) {
            return std::nullopt;
        }
    }
    return value;
}

std::optional<std::uint32_t> parse_u32(std::string_view text) {
    const auto value = parse_unsigned(text, 0xFFFFFFFFu);
    return value ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(*value)) : std::nullopt;
}

std::optional<std::uint16_t> parse_u16(std::string_view text) {
    const auto value = parse_unsigned(text, 0xFFFFu);
    return value ? std::optional<std::uint16_t>(static_cast<std::uint16_t>(*value)) : std::nullopt;
}

std::optional<VersionLineParse> parse_version_line(std::string_view text, std::size_t base) {
    const std::size_t lead = chars::leading_white_space(text);
    const std::string_view rest = text.substr(lead);
    if (!rest.starts_with("%abc")) {
        return std::nullopt;
    }
    const std::size_t after = base + lead + 4;
    // "%abc" alone, or followed by anything but "-", still counts as a version line, but with no
    // version and an empty value span just after the four bytes.
    if (rest.size() == 4 || rest[4] != '-') {
        return VersionLineParse{std::nullopt, Span{after, after}};
    }
    const std::string_view word_text = rest.substr(5);
    const std::size_t word_end = chars::find_white_space(word_text);
    const std::string_view word = word_text.substr(0, word_end);
    // For "%abc-2.1" at base 0, `after` is 4 and the word covers 5 to 8. "%abc-" with nothing
    // after it gives a version that is present but has empty text and no numbers.
    const Span span{after + 1, after + 1 + word.size()};
    return VersionLineParse{Spanned<VersionNumber>{parse_version_value(word), span}, span};
}

VersionNumber parse_version_value(std::string_view text) {
    VersionNumber version;
    const std::string_view trimmed = chars::trim(text);
    version.text = std::string(trimmed);
    const std::size_t first_dot = trimmed.find('.');
    // Without a dot `first_dot` is `npos`, and `substr` then takes the whole text: "2" gives major
    // 2 and no minor. Each part fails alone, so "x.1" still has minor 1.
    version.major = parse_u16(trimmed.substr(0, first_dot));
    if (first_dot != std::string_view::npos) {
        const std::string_view after = trimmed.substr(first_dot + 1);
        version.minor = parse_u16(after.substr(0, after.find('.')));
    }
    return version;
}

std::optional<LineBreakMode> parse_line_break_mode(std::string_view text) {
    const std::vector<SpannedText> words = tokens_with_spans(text, 0);
    if (words.empty()) {
        return std::nullopt;
    }
    LineBreakMode mode;
    for (const SpannedText& word : words) {
        const std::string lower = chars::ascii_lower(word.value);
        if (lower == "!") {
            mode.bang = true;
        } else if (lower == "$") {
            mode.dollar = true;
        } else if (lower == "<eol>") {
            mode.end_of_line = true;
        } else if (lower == "<none>") {
            mode = LineBreakMode{};
        } else {
            // One unknown word rejects the whole value, including the flags already collected.
            return std::nullopt;
        }
    }
    return mode;
}

diagnostic::SpecReference field_reference() {
    return diagnostic::abc_reference("ABC 2.1 information fields");
}

Diagnostic invalid_field_warning(std::string_view code, std::string_view field_name, Span span) {
    return Diagnostic::warning(code, "Invalid " + std::string(field_name) + " field value was ignored", span)
        .with_spec_reference(field_reference())
        .with_constant_note("Parsing continued with the previous parser state.");
}

Diagnostic unknown_field_warning(char32_t letter, Span span) {
    std::string name;
    // The letter is a code point and may lie outside ASCII, so it is encoded as UTF-8 before it
    // joins the message.
    chars::append_utf8(name, letter);
    return Diagnostic::warning("abc.field.unknown", "Unknown ABC field `" + name + ":` was ignored", span)
        .with_spec_reference(field_reference())
        .with_constant_note("The field was preserved as non-note input and was not parsed as music.");
}

Diagnostic unknown_instruction_warning(std::string_view name, Span span) {
    return Diagnostic::warning("abc.field.unknown_instruction",
                               "Unknown I: instruction `" + std::string(name) + "` was ignored", span)
        .with_spec_reference(field_reference())
        .with_constant_note("The instruction field was preserved but did not change parser state.");
}

}  // namespace orvik_core::parse::field::misc
