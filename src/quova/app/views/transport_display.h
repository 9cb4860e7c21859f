// The LCD readout in the middle of the transport bar: the playhead in beats, the tempo and the time signature.
// The tempo field is where the musician sets a playback tempo of their own: by typing, dragging vertically,
// scrolling, or returning to the score's tempo from its context menu.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "gui/painter.h"
#include "gui/ui.h"
#include "quova/app/shell/state.h"

namespace quova_app_views::transport {

inline constexpr std::uint32_t kMinTempo = 20;
inline constexpr std::uint32_t kMaxTempo = 300;

/// Draws the display at the cursor and handles its input; `override_available` says whether the audio can
/// follow a playback tempo now.
void control_lcd(gui::Ui& ui, quova_app_shell::ShellState& shell, bool override_available);

/// A typed tempo: trimmed, decimal, an optional leading plus, within 20..300.
[[nodiscard]] std::optional<std::uint32_t> tempo_draft_value(std::string_view text);
/// The playhead as the Beats field shows it: zero-padded to seven characters with two decimals.
[[nodiscard]] std::string beats_text(double beats);
/// The tempo the score plays at now.
[[nodiscard]] std::uint32_t effective_tempo(const quova_app_shell::ShellState& shell);
/// Sets the playback tempo; the revision moves only when the tempo does.
void set_tempo_override(quova_app_shell::ShellState& shell, std::uint32_t bpm);
/// Returns to the score's tempo; the revision moves only when an override was set.
void clear_tempo_override(quova_app_shell::ShellState& shell);

void lcd_caption(gui::Painter& painter, const gui::Rect& field, std::string_view caption);
void lcd_field_digits(gui::Painter& painter, const gui::Rect& field, std::string_view caption, std::string_view value,
                      gui::Color color);

}  // namespace quova_app_views::transport
