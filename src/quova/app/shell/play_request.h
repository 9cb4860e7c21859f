// The transport's Play: what it does while the effect chains are still being prepared, and at the very end of
// the score.
#pragma once

#include <cstdint>
#include <string_view>

namespace quova_app_shell {

struct ShellState;
class AppAudioView;

inline constexpr std::string_view kEffectsNotReady = "Effects are not ready. Open the FX chain to review or retry.";

/// Plays from where the playhead stands, from the start when it stands at the very end and the transport does
/// not loop. While configured effect chains are not ready nothing plays: the effects notice says so, and the
/// request is kept for the application to carry out once their graph is installed. False when nothing plays.
bool handle_play_request(ShellState& shell, AppAudioView& audio);

/// What became of a Play kept while the score's sound was made.
enum class WaitingPlay : std::uint8_t {
    None,             ///< no Play waits, or the sound is still being made
    Started,          ///< it plays
    WaitsForEffects,  ///< the effect chains are being prepared: it plays once their graph is installed
    CannotStart,      ///< the audio cannot play; its status says why
};

/// Carries out the Play kept by `handle_play_request` while the sound was made, once it no longer is.
WaitingPlay start_waiting_play(ShellState& shell, AppAudioView& audio);

}  // namespace quova_app_shell
