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

/// The metronome switch; a secondary click opens its click-level popup.
void metronome_control(gui::Ui& ui, quova_app_shell::ShellState& shell);
/// The master volume fader of `length` points, with its label.
void volume_control(gui::Ui& ui, float length, quova_app_shell::ShellState& shell,
                    quova_app_shell::AppAudioView& audio);
/// What the volume control needs besides its fader.
[[nodiscard]] float volume_control_width(gui::Ui& ui);
/// The fader value for a pointer at `x` over a fader from `left` of `length` and height `height`.
[[nodiscard]] float volume_at(float x, float left, float length, float height);
/// The volume as the fader's hover text shows it: "-9.9 dB", or "−∞ dB" at 0.
[[nodiscard]] std::string volume_text(float volume);
/// Stores a click level given in percent; true when it changed.
bool set_click_level_percent(quova_app_shell::ShellState& shell, double percent);
void toggle_metronome(quova_app_shell::ShellState& shell);

void draw_slider_groove(gui::Painter& painter, const gui::Rect& rect);
void draw_sculpted_thumb(gui::Painter& painter, bool hovered, gui::Vec2 centre, float radius);

/// The seek bar's fraction for a pointer at `x` over a bar from `left` of `width` and height `height`.
[[nodiscard]] float seek_fraction_at(float x, float left, float width, float height);

/// "{zone} area — {panes}", or "… — empty" for a zone without panes.
[[nodiscard]] std::string zone_hover_text(quova_app_shell::panels::PanelZone zone,
                                          const std::vector<quova_app_shell::panels::PaneKind>& panes);

}  // namespace quova_app_views::transport
