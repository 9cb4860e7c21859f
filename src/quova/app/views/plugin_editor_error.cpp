/*
 * Draws one error text in a small window pinned to the bottom-right corner, with a copy menu on
 * the text and a Dismiss key beneath it. The caller passes the error and the action on each frame
 * it wants the window, since nothing is kept here between frames. Scrolling and the copy menu are
 * keyed by ids built from the error text itself. A press of Dismiss only raises a flag in the
 * action, so the window goes away when the caller stops drawing it.
 */
#include "quova/app/views/plugin_editor_error.h"

#include "gui/scroll_area.h"
#include "gui/widgets.h"
#include "gui/window.h"
#include "quova/app/support/i18n.h"
#include "quova/app/support/palettes.h"
#include "quova/app/support/ui_theme.h"
#include "quova/app/views/dialog_keys.h"
#include "quova/ui/fonts.h"
#include "quova/ui/widgets/field.h"
#include "quova/ui/widgets/frames.h"
#include "quova/ui/widgets/surfaces.h"

namespace quova_app_views {

namespace {

namespace i18n = quova_app_support::i18n;
namespace field = quova_ui::widgets::field;

constexpr float kBodyWidth = 380;
constexpr float kKeyWidth = 72;
constexpr float kTitleSize = 14;
constexpr float kTextSize = 12;
/// Long errors scroll; a short one still gets a comfortable area.
constexpr float kTextMaxHeight = 220;
constexpr float kTextMinScrolled = 64;
/// The window's bottom-right corner sits this far inside the main window's, clear of the status bar.
constexpr gui::Vec2 kAnchorOffset{-18, -42};

using quova_ui::fonts::ui_font;

// The text area answers a right click with Copy; it senses clicks only, so dragging still selects the text.
void copy_menu(gui::Ui& ui, const gui::Rect& area, std::string_view error) {
    // The error text is mixed into the id, so a menu opened over one error is not taken for the
    // menu of the next one.
    const gui::Response response =
        ui.interact(area, gui::Id::of("plugin_editor_error_copy").with(error), gui::Sense::click());
    response.context_menu([&](gui::Ui& menu) {
        if (menu.button(i18n::tr("Copy")).clicked()) {
            // Copies the whole error, whatever part of it is selected; the view is turned into a
            // string of its own for the clipboard call.
            menu.ctx().copy_text(std::string(error));
            menu.close_menu();
        }
    });
}

}  // namespace

std::optional<gui::Rect> plugin_editor_error_window(gui::Context& ctx, std::string_view error,
                                                    quova_app_shell::NativeShellAction& action) {
    const auto t = quova_app_support::ui_theme::active();
    const auto& palette = quova_app_support::theme::active_palette();
    const auto shown =
        gui::Window(std::string(i18n::tr("Plugin editor")))
            .id(gui::Id::of("plugin_editor_error"))
            .title_bar(false)
            .movable(false)
            .anchor(gui::Align2::RightBottom, kAnchorOffset)
            .frame(quova_ui::widgets::frames::dialog_frame(t))
            .show(ctx, [&](gui::Ui& ui) {
                quova_ui::widgets::surfaces::dialog_body(ui, t, [&](gui::Ui& body) {
                    body.set_width(kBodyWidth);
                    body.add(gui::Label(i18n::tr("Plugin editor"))
                                 .font(ui_font(kTitleSize))
                                 .color(gui::Color::hex(palette.text))
                                 .selectable(false));
                    body.add_space(4);
                    // Salting the id with the text gives each different error its own scroll
                    // state, so a new message does not open at the offset where the last one was
                    // left.
                    auto area = gui::ScrollArea::vertical()
                                    .id_salt(gui::Id::of("plugin_editor_error_text").with(error))
                                    .max_height(kTextMaxHeight)
                                    .min_scrolled_width(kTextMinScrolled)
                                    .min_scrolled_height(kTextMinScrolled)
                                    .show(body, [&](gui::Ui& text) {
                                        text.add(gui::Label(error)
                                                     .font(ui_font(kTextSize))
                                                     .color(gui::Color::hex(palette.text_secondary))
                                                     .selectable(true));
                                    });
                    // Runs after the scroll area is shown because it needs the rectangle that was
                    // laid out. It covers the visible part of the text, not its full scrolled
                    // height.
                    copy_menu(body, area.inner_rect, error);
                    body.add_space(8);
                    body.horizontal([&](gui::Ui& row) {
                        row.with_layout(gui::Layout::right_to_left(gui::Align::Center), [&](gui::Ui& footer) {
                            if (dialog_key_clicked(footer, field::action_key_ex(footer, t, i18n::tr("Dismiss"),
                                                                                field::KeyTone::Plain, kKeyWidth))) {
                                // Only ever set here, never cleared, so the flag must start out
                                // false in the caller's action.
                                action.editor_error_dismissed = true;
                            }
                        });
                    });
                });
            });
    // Nothing was shown this frame, so there is no rectangle for other windows to keep clear of.
    if (!shown) {
        return std::nullopt;
    }
    return shown->response.rect;
}

}  // namespace quova_app_views
