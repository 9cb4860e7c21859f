// Writing a lane's MIDI channel back into the ABC source, on the lines of the lane's own voices.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quova/source/instrument_edit.h"
#include "quova/source/model.h"

namespace quova_source::channel_edit {

inline constexpr std::string_view midi_channel_directive = "%%MIDI channel";
inline constexpr std::string_view midi_program_directive = "%%MIDI program";
/// The notation library's carrier of a MusicXML score instrument, with its program, channel and name.
inline constexpr std::string_view instrument_carrier = "%%orvik-musicxml-instrument";

/// The whole new ABC text with the lane on channel `channel`; none for channel 10 (General MIDI's percussion
/// channel) or outside 1 to 16, for a percussion lane, and when the change has no place.
[[nodiscard]] std::optional<std::string> set_lane_channel(const model::CompiledSource& compiled, std::string_view lane,
                                                          std::uint8_t channel);

/// The text after `directive` when the line starts with it and it ends there or white space follows.
[[nodiscard]] std::optional<std::string_view> directive_rest(std::string_view line, std::string_view directive);

/// The line with `span` of its suffix `rest` replaced by `value`.
[[nodiscard]] std::string splice(std::string_view line, std::string_view rest, instrument_edit::IntegerSpan span,
                                 std::uint32_t value);

}  // namespace quova_source::channel_edit
