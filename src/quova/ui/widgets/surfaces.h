// The lit surface behind a dialog's content, section headings and recessed groups.
#pragma once

#include <functional>
#include <string_view>

#include "gui/ui.h"
#include "quova/ui/theme.h"

namespace quova_ui::widgets::surfaces {

gui::Shape surface_shapes(const theme::Theme& t, const gui::Rect& r);
/// Runs the content and paints the surface 16 points larger behind it; answers the content's result.
template <class F>
auto dialog_body(gui::Ui& ui, const theme::Theme& t, F&& content) {
    gui::ShapeIdx where = ui.painter().add_placeholder();
    if constexpr (std::is_void_v<std::invoke_result_t<F, gui::Ui&>>) {
        content(ui);
        ui.painter().set(where, surface_shapes(t, ui.min_rect().expand(16)));
    } else {
        auto r = content(ui);
        ui.painter().set(where, surface_shapes(t, ui.min_rect().expand(16)));
        return r;
    }
}
gui::Response section_heading(gui::Ui& ui, const theme::Theme& t, std::string_view text);
/// A titled group: full width, the heading, 4 points, then the content.
void recessed_group(gui::Ui& ui, const theme::Theme& t, std::string_view title,
                    const std::function<void(gui::Ui&)>& content);

}  // namespace quova_ui::widgets::surfaces
