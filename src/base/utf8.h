// UTF-8 as the program's one text encoding: validation, lossy repair of foreign bytes, and stepping through code
// points and their boundaries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace base {

inline constexpr char32_t replacement_character = U'\uFFFD';

/// One decoded step: the code point and how many bytes it took. Invalid bytes decode as U+FFFD and take the
/// length of the longest invalid prefix of a sequence (at least one byte), as Unicode recommends.
struct Utf8Step {
    char32_t code_point = 0;
    std::size_t length = 0;
    bool valid = false;
};

/// Decodes the sequence that starts at `at` (which must be below the text's size).
[[nodiscard]] Utf8Step decode_utf8(std::string_view text, std::size_t at);

/// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
[[nodiscard]] bool is_valid_utf8(std::string_view bytes);
/// The offset of the first byte that is not part of well-formed UTF-8; none when all are.
[[nodiscard]] std::optional<std::size_t> first_invalid_utf8(std::string_view bytes);

/// The bytes as UTF-8, each invalid sequence (as `decode_utf8` delimits it) replaced by U+FFFD.
[[nodiscard]] std::string utf8_lossy(std::string_view bytes);

/// Appends the UTF-8 form of a code point; a surrogate or a value above U+10FFFF appends U+FFFD.
void append_utf8(std::string& out, char32_t code_point);
[[nodiscard]] std::string utf8_of(char32_t code_point);

/// True when a code point starts at `at`, or `at` is the end.
[[nodiscard]] bool is_char_boundary(std::string_view text, std::size_t at);
/// The largest boundary at or before `at` (for cutting a text to a byte budget without splitting a character).
[[nodiscard]] std::size_t floor_char_boundary(std::string_view text, std::size_t at);
/// The boundary after the character at `at`; the text's size when `at` is at or past the last one.
[[nodiscard]] std::size_t next_char_boundary(std::string_view text, std::size_t at);
/// The boundary before `at`; 0 when `at` is 0.
[[nodiscard]] std::size_t previous_char_boundary(std::string_view text, std::size_t at);

/// The number of code points (an invalid sequence counts as one).
[[nodiscard]] std::size_t code_point_count(std::string_view text);

/// Walks the code points of a text: `for (char32_t c : CodePoints(text))`. Invalid sequences yield U+FFFD.
class CodePoints {
  public:
    class Iterator {
      public:
        using value_type = char32_t;
        using difference_type = std::ptrdiff_t;

        Iterator() = default;
        char32_t operator*() const { return decode_utf8(text_, at_).code_point; }
        Iterator& operator++() {
            at_ += decode_utf8(text_, at_).length;
            return *this;
        }
        Iterator operator++(int) {
            Iterator before = *this;
            ++*this;
            return before;
        }
        /// The byte offset of the current code point.
        [[nodiscard]] std::size_t offset() const { return at_; }
        friend bool operator==(const Iterator& a, const Iterator& b) { return a.at_ == b.at_; }

      private:
        friend class CodePoints;
        Iterator(std::string_view text, std::size_t at) : text_(text), at_(at) {}
        std::string_view text_;
        std::size_t at_ = 0;
    };

    explicit CodePoints(std::string_view text) : text_(text) {}
    [[nodiscard]] Iterator begin() const { return {text_, 0}; }
    [[nodiscard]] Iterator end() const { return {text_, text_.size()}; }

  private:
    std::string_view text_;
};

}  // namespace base
