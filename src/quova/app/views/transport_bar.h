// The strip across the top of the window under the title bar: the document's unsaved and error state, the
// transport buttons, the master meters, the Source, Audio and Vovidar dots, the seek bar and the chips that
// collapse or expand the layout zones.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "gui/ui.h"
#include "quova/app/shell/audio_view.h"
#include "quova/app/shell/panes.h"
#include "quova/app/shell/shell_action.h"
#include "quova/app/shell/state.h"

namespace quova_app_views::transport {

inline constexpr float kTopBarHeight = 88;

struct DocumentStatus {
    std::optional<std::string> error;
    bool unsaved = false;
};

void top_bar(gui::Ui& ui, quova_app_shell::ShellState& shell, quova_app_shell::AppAudioView& audio,
             const quova_app_shell::panels::PanelVisibility& visibility, const DocumentStatus& status,
             const quova_app_shell::panels::PaneTree& tiles, quova_app_shell::NativeShellAction& actions);

/// The Stop button: back to the start, transport stopped, cursor and page scroll reset.
void stop_transport(quova_app_shell::ShellState& shell, quova_app_shell::AppAudioView& audio);
/// The Rewind button: back to the start; the transport keeps its state.
void rewind_transport(quova_app_shell::ShellState& shell, quova_app_shell::AppAudioView& audio);
/// The Play button: plays when stopped, paused or finished; pauses while playing.
void play_or_pause(quova_app_shell::ShellState& shell, quova_app_shell::AppAudioView& audio);

/// The seek bar's fraction for a pointer at `x` over a bar from `left` of `width` and height `height`.
[[nodiscard]] float seek_fraction_at(float x, float left, float width, float height);

/// "{zone} area — {panes}", or "… — empty" for a zone without panes.
[[nodiscard]] std::string zone_hover_text(quova_app_shell::panels::PanelZone zone,
                                          const std::vector<quova_app_shell::panels::PaneKind>& panes);

}  // namespace quova_app_views::transport
