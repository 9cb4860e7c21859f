/*
 * Draws the prompt for the frame it is called in and puts a click on one of its three keys into
 * `action.guard_choice` as a code. Without a click that field keeps what the caller put there, so
 * an unanswered prompt is known only by the value set before the call. Nothing here closes the
 * modal: it goes away once the caller stops calling this function.
 */
#include "quova/app/views/unsaved_guard.h"

#include "gui/modal.h"
#include "gui/widgets.h"
#include "quova/app/support/i18n.h"
#include "quova/app/support/palettes.h"
#include "quova/app/support/ui_theme.h"
#include "quova/app/views/dialog_keys.h"
#include "quova/app/views/shell_window.h"
#include "quova/ui/widgets/field.h"
#include "quova/ui/widgets/frames.h"
#include "quova/ui/widgets/surfaces.h"

namespace quova_app_views {

namespace {

namespace i18n = quova_app_support::i18n;
namespace field = quova_ui::widgets::field;

// Three keys of `kKeyWidth` ask for 216 of these 340 units; the rest is left for the gaps and for
// the space that sets Cancel apart.
constexpr float kBodyWidth = 340;
constexpr float kKeyWidth = 72;
constexpr float kTitleSize = 14;

}  // namespace

void unsaved_guard_modal(gui::Context& ctx, std::string_view title, quova_app_shell::NativeShellAction& action) {
    const auto t = quova_app_support::ui_theme::active();
    const auto& palette = quova_app_support::theme::active_palette();
    // The answer must be one of the keys, so the modal's own closing (Escape, the backdrop) is not read.
    (void)gui::Modal(gui::Id::of("unsaved_guard"))
        .frame(quova_ui::widgets::frames::dialog_frame(t))
        .show(ctx, [&](gui::Ui& ui) {
            quova_ui::widgets::surfaces::dialog_body(ui, t, [&](gui::Ui& body) {
                body.set_width(kBodyWidth);
                // The title goes in through the translated pattern, so a translation may put it
                // anywhere in the sentence.
                body.add(gui::Label(i18n::tr_fmt("Save changes to “{}”?", {title}))
                             .font(gui::FontId{kTitleSize, gui::FontFamily::proportional()})
                             .color(gui::Color::hex(palette.text))
                             .selectable(false));
                body.add_space(4);
                caption_label(body, i18n::tr("Your changes will be lost if you don't save them."),
                              palette.text_secondary);
                body.add_space(10);
                body.horizontal([&](gui::Ui& row) {
                    // Later keys win when two report a click in one frame.
                    if (dialog_key_clicked(
                            row, field::action_key_ex(row, t, i18n::tr("Save"), field::KeyTone::Primary, kKeyWidth))) {
                        action.guard_choice = kGuardSave;
                    }
                    if (dialog_key_clicked(row, field::action_key_ex(row, t, i18n::tr("Don't Save"),
                                                                     field::KeyTone::Danger, kKeyWidth))) {
                        action.guard_choice = kGuardDiscard;
                    }
                    // Laid out from the right edge, Cancel stands apart from the two keys that let
                    // the waiting operation go on.
                    row.with_layout(gui::Layout::right_to_left(gui::Align::Center), [&](gui::Ui& right) {
                        if (dialog_key_clicked(right, field::action_key_ex(right, t, i18n::tr("Cancel"),
                                                                           field::KeyTone::Plain, kKeyWidth))) {
                            // Written last: if Save and Cancel both report a click in one frame, 0
                            // is overwritten by 2 and the prompt counts as cancelled.
                            action.guard_choice = kGuardCancel;
                        }
                    });
                });
            });
        });
}

}  // namespace quova_app_views
