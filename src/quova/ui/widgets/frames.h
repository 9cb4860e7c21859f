// Dialog frames: the frame record, the header row with title, subtitle and close key, icon keys and footers.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "gui/frame.h"
#include "gui/ui.h"
#include "quova/ui/icons.h"
#include "quova/ui/theme.h"

namespace quova_ui::widgets::frames {

/// A one-shot action run when the close key is clicked; its presence alone draws the key.
using CloseAction = std::optional<std::function<void()>>;

gui::Frame dialog_frame(const theme::Theme& t);
gui::Response close_button(gui::Ui& ui, const theme::Theme& t);
gui::Response icon_cap_key(gui::Ui& ui, const theme::Theme& t, icons::IconKind icon, float side);
/// The header row's right-to-left body; sets `closed` when the close key is clicked.
void header_row(gui::Ui& ui, const theme::Theme& t, std::string_view title, std::optional<std::string_view> subtitle,
                CloseAction close, bool& closed);
/// A row with the header, then 6 points and the etched rule; true when the close key was clicked.
/// The close key's hover text is "Close" in every language.
bool dialog_header_ex(gui::Ui& ui, const theme::Theme& t, std::string_view title,
                      std::optional<std::string_view> subtitle, CloseAction close);
/// 6 points, the etched rule, 4 points, then the keys right to left (the first stands rightmost).
gui::Response dialog_footer(gui::Ui& ui, const theme::Theme& t, const std::function<void(gui::Ui&)>& keys);
/// The same rule, then one left-to-right row with item spacing 10.
gui::Response footer_row(gui::Ui& ui, const theme::Theme& t, const std::function<void(gui::Ui&)>& content);

}  // namespace quova_ui::widgets::frames
