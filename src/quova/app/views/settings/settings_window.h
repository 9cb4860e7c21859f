// The settings window: one modal shared by every settings page, with the page rail on its left and the current
// page's column on its right. A page draws its header, a scrolling body that fills the column and a footer whose
// height is measured, so that the footer stays at the bottom of the window. A rail click is only reported; the
// application switches the page after the frame.
#pragma once

#include <functional>
#include <optional>
#include <string_view>
#include <utility>

#include "gui/context.h"
#include "gui/ui.h"
#include "quova/app/shell/settings_page.h"
#include "quova/app/shell/shell_action.h"
#include "quova/ui/theme.h"

namespace quova_app_views_settings {

using quova_app_shell::SettingsPage;

struct SettingsFrameOutcome {
    /// The page asked to close (its close key or Done), or the backdrop or Escape closed the window.
    bool close = false;
    /// Another page clicked in the rail.
    std::optional<SettingsPage> page_choice;
};

/// Draws the window around `page`, whose column `contents` fills; `contents` answers whether the page asked to
/// close.
SettingsFrameOutcome settings_frame(gui::Context& ctx, SettingsPage page,
                                    const std::function<bool(gui::Ui&)>& contents);

/// Carries out what the window reported: a close shuts the page (`open` becomes false), and a page clicked in the
/// rail is asked of the application.
void apply_settings_outcome(const SettingsFrameOutcome& outcome, bool& open,
                            quova_app_shell::NativeShellAction& action);

/// The height of the page column for a window of this content height: 144 points less, within 280 to 566.
[[nodiscard]] float settings_page_height(float window_height);

/// The page's header (its title, subtitle and close key) and the gap after it; true when the close key was
/// clicked.
bool page_header(gui::Ui& ui, const quova_ui::theme::Theme& t, SettingsPage page);
/// The scrolling body: as tall as the column less the footer's last measured height, at least 80 points.
void page_body(gui::Ui& ui, std::string_view key, const std::function<void(gui::Ui&)>& contents);
/// Draws the footer and records its height for the next frame's body.
void page_footer(gui::Ui& ui, const std::function<void(gui::Ui&)>& contents);
/// The thin scroll bar that floats over a page's body and a legal text: 6 points wide, 2 while the pointer is
/// away, its handle at least 12 points long, and at 60 % opacity while hovered or dragged.
void thin_floating_scroll_bar(gui::Ui& ui);
/// The footer of the pages that apply every change at once: one primary "Done" key; true when clicked.
bool done_footer(gui::Ui& ui, const quova_ui::theme::Theme& t);

}  // namespace quova_app_views_settings
