// The mix of each part in the shell: gain and pan, mute and solo, the frozen flags and the channels the audio
// side reports.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/result.h"
#include "quova/app/racks/instrument_rack.h"
#include "quova/app/shell/audio_view.h"

namespace quova_app_shell {

struct ShellState;

constexpr float kMaxPartGain = 1.9952623f;  // +6 dB

/// Gain 0 to +6 dB and pan -1 to 1; a value that is no number stands for the default.
void set_part_gain(ShellState& s, std::size_t part, float gain);
void set_part_pan(ShellState& s, std::size_t part, float pan);
/// Flips the part's mute or solo, unless the part plays in a bank on one shared main output that is frozen, in
/// part or being frozen right now.
void toggle_track_mute(ShellState& s, std::size_t part);
void toggle_track_solo(ShellState& s, std::size_t part);
/// The part's mute and solo cannot change on their own now (see above).
[[nodiscard]] bool track_switches_locked(const ShellState& s, std::size_t part);
void set_part_frozen(ShellState& s, std::size_t part, bool frozen);
void set_routed_part_channels(ShellState& s, std::vector<std::optional<std::uint8_t>> channels);
[[nodiscard]] std::vector<std::size_t> frozen_parts(const ShellState& s);
/// One frozen mark a part for `parts` parts, 1 for frozen: the shell keeps marks only up to the last part ever frozen.
[[nodiscard]] std::vector<std::uint8_t> frozen_marks(const ShellState& s, std::size_t parts);

/// Stores a return's mix in its active rack and answers the mix it had. A gain beyond 0 to +6 dB, a pan beyond -1
/// to 1, or a rack or return that is gone hands the mix back refused.
base::Result<RackReturnMix, RackReturnMix> set_rack_return_mix(ShellState& s, quova_app_racks::RackId rack,
                                                               quova_app_racks::RackReturnId id,
                                                               const RackReturnMix& mix);
/// At most this many returns are metered.
constexpr std::size_t kMaxMeteredReturns = 4096;
/// Advances the meters of every return of every rack by its peak of this frame; a return without one falls silent,
/// and the meters of returns that are gone are dropped.
void update_rack_return_meters(ShellState& s, std::vector<RackReturnPeak> peaks, float dt);

}  // namespace quova_app_shell
