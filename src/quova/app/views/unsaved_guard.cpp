#include "quova/app/views/unsaved_guard.h"

#include "gui/modal.h"
#include "quova/app/support/i18n.h"

namespace quova_app_views {

namespace i18n = quova_app_support::i18n;

void unsaved_guard_modal(gui::Context& ctx, std::string_view title, quova_app_shell::NativeShellAction& action) {
    auto shown = gui::Modal(gui::Id::of("quova_unsaved_guard")).show(ctx, [&](gui::Ui& ui) {
        ui.set_max_width(360);
        ui.heading(i18n::tr_fmt("Save changes to “{}”?", {title}));
        ui.label(i18n::tr("Your changes will be lost if you don't save them."));
        ui.add_space(8);
        ui.horizontal([&](gui::Ui& row) {
            if (row.button(i18n::tr("Save")).clicked())
                action.guard_choice = kGuardSave;
            if (row.button(i18n::tr("Don't Save")).clicked())
                action.guard_choice = kGuardDiscard;
        });
    });
    if (shown.should_close && action.guard_choice == 255)
        action.guard_choice = kGuardCancel;
}

}  // namespace quova_app_views
