// The mix of each part in the shell: gain and pan, mute and solo, the frozen flags and the channels the audio
// side reports.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace quova_app_shell {

struct ShellState;

constexpr float kMaxPartGain = 1.9952623f;  // +6 dB

/// Gain 0 to +6 dB and pan -1 to 1; a value that is no number stands for the default.
void set_part_gain(ShellState& s, std::size_t part, float gain);
void set_part_pan(ShellState& s, std::size_t part, float pan);
void toggle_track_mute(ShellState& s, std::size_t part);
void toggle_track_solo(ShellState& s, std::size_t part);
void set_part_frozen(ShellState& s, std::size_t part, bool frozen);
void set_routed_part_channels(ShellState& s, std::vector<std::optional<std::uint8_t>> channels);
[[nodiscard]] std::vector<std::size_t> frozen_parts(const ShellState& s);

}  // namespace quova_app_shell
