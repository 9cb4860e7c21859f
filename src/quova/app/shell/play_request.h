// The transport's Play: what it does while the effect chains are still being prepared, and at the very end of
// the score.
#pragma once

#include <string_view>

namespace quova_app_shell {

struct ShellState;
class AppAudioView;

inline constexpr std::string_view kEffectsNotReady = "Effects are not ready. Open the FX chain to review or retry.";

/// Plays from where the playhead stands, from the start when it stands at the very end and the transport does
/// not loop. While configured effect chains are not ready nothing plays: the effects notice says so, and the
/// request is kept for the application to carry out once their graph is installed. False when nothing plays.
bool handle_play_request(ShellState& shell, AppAudioView& audio);

}  // namespace quova_app_shell
