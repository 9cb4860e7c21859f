// Writing a lane's General MIDI program back into the ABC source, so that the source stays the one truth and the
// next compile carries the change. Only the lines of the lane's own voices are touched: from a "V:" header naming
// one of them up to the next "V:" header.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quova/source/model.h"

namespace quova_source::instrument_edit {

/// The byte range of a run of ASCII digits.
struct IntegerSpan {
    std::size_t start = 0;
    std::size_t end = 0;
    friend bool operator==(const IntegerSpan&, const IntegerSpan&) = default;
};

/// The whole new ABC text with the lane's program set to `program`; none when the change has no place.
[[nodiscard]] std::optional<std::string> set_lane_program(const model::CompiledSource& compiled, std::string_view lane,
                                                          std::uint8_t program);

/// The voice ids of lane "P{n}": the n-th part partition of the retained notation score.
[[nodiscard]] std::optional<std::vector<std::string>> lane_voice_ids(const model::CompiledSource& compiled,
                                                                     std::string_view lane);

/// The first word after "V:" of a voice header line.
[[nodiscard]] std::optional<std::string_view> voice_header_id(std::string_view line);

/// Up to `at_most` runs of digits at the start of `text`, each after optional white space and followed by white
/// space or the end: "1 40" gives two, "40x" none, "7 x 9" one.
[[nodiscard]] std::vector<IntegerSpan> leading_integer_spans(std::string_view text, std::size_t at_most);

/// The line with the digits right after the first `attribute` ("program=") replaced by `value`; none when the
/// attribute is missing or no digit follows it.
[[nodiscard]] std::optional<std::string> replace_attribute_number(std::string_view line, std::string_view attribute,
                                                                  std::uint32_t value);

/// How one line of the lane's voices changes; none leaves it as it is.
using LineRewrite = std::function<std::optional<std::string>(std::string_view line)>;

/// The ABC text of `compiled` with every line of the lane's voices passed through `rewrite`; when no line
/// changed, `inserted` goes in right after the lane's first voice header. None without such a header.
[[nodiscard]] std::optional<std::string> edit_lane_voice_lines(const model::CompiledSource& compiled,
                                                               std::string_view lane, const LineRewrite& rewrite,
                                                               std::string_view inserted);

}  // namespace quova_source::instrument_edit
