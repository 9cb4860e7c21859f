/*
 * Opens the text context menu in a gui harness and checks which entries it offers and where a
 * choice goes. For an editable field the choice is left in a slot for the application to carry
 * out, while a read-only label puts its whole text on the clipboard itself. A test clicks with the
 * secondary button, runs a frame so that the menu exists, and then looks its entries up by label.
 */
#include "quova/app/views/text_menu.h"

#include <gtest/gtest.h>

#include "gui/harness.h"
#include "gui/panel.h"
#include "gui/text_edit.h"
#include "gui/widgets.h"
#include "quova/app/support/palettes.h"

namespace {

using quova_app_shell::EditCommand;

/// One field with the menu; read-only fields show their text as a label.
struct Field {
    gui::Harness h{quova_app_support::theme::font_definitions(), {600, 300}};
    std::string text;
    std::optional<EditCommand> slot;
    gui::Rect rect;
    gui::Id id;

    explicit Field(bool read_only, std::string initial = {}) : text(std::move(initial)) {
        // The body captures this, so a Field must stay at the address where it was built. It
        // stores the rectangle again on each frame, which keeps later clicks on target.
        h.set_body([this, read_only](gui::Context& ctx) {
            gui::CentralPanel().show(ctx, [&](gui::Ui& ui) {
                if (read_only) {
                    const auto r = ui.add(gui::Label(text).sense(gui::Sense::click()));
                    rect = r.rect;
                    quova_app_views::text_edit_context_menu(ui, r, slot, text);
                } else {
                    const auto r = gui::TextEdit::singleline(text).id_salt("field").ui(ui);
                    rect = r.rect;
                    id = r.id;
                    quova_app_views::text_edit_context_menu(ui, r, slot);
                }
            });
        });
        // The first frame fills in rect, and id for an editable field; clicks before it would have
        // no position to aim at.
        h.run();
    }
    void right_click() {
        h.click_at(rect.center(), gui::PointerButton::Secondary);
        h.run();
    }
    // A label that is not on screen also gives false, so a test that expects a disabled entry
    // first asserts that the menu is open.
    bool enabled(std::string_view label) const {
        const auto item = h.find(label);
        return item && item->info.enabled;
    }
};

TEST(TextMenu, AnEmptyFieldOffersOnlyPasteAndTheChoiceWaitsForTheApplication) {
    Field f(false);
    f.right_click();
    ASSERT_TRUE(f.h.find("Cut"));
    EXPECT_FALSE(f.enabled("Cut"));
    EXPECT_FALSE(f.enabled("Copy"));
    EXPECT_TRUE(f.enabled("Paste"));
    ASSERT_TRUE(f.h.click("Paste"));
    EXPECT_EQ(f.slot, EditCommand::Paste);
    EXPECT_FALSE(f.h.find("Paste"));
}

TEST(TextMenu, TheSelectionBeforeTheRightClickKeepsCutAndCopyOn) {
    Field f(false, "a flute");
    f.h.click_at(f.rect.center());
    f.h.run();
    // The click gives the field focus, and command+A then selects the whole text. The right click
    // must not collapse that selection, or Cut and Copy would have nothing to act on.
    f.h.key(gui::Key::A, gui::Modifiers::command_only());
    f.h.run();
    f.right_click();
    EXPECT_TRUE(f.enabled("Cut"));
    ASSERT_TRUE(f.h.click("Copy"));
    EXPECT_EQ(f.slot, EditCommand::Copy);
    const auto state = gui::TextEditState::load(f.h.ctx(), f.id);
    ASSERT_TRUE(state && state->cursor);
    EXPECT_FALSE(state->cursor->is_empty());
}

TEST(TextMenu, AReadOnlyViewCopiesItsWholeText) {
    Field f(true, "X:1\nK:C\n");
    f.right_click();
    EXPECT_FALSE(f.h.find("Cut"));
    const auto item = f.h.find("Copy all");
    ASSERT_TRUE(item);
    f.h.click_at(item->rect.center());
    // The copied text belongs to the output of the very step that handles the click. The slot
    // stays empty because the application has nothing left to do.
    EXPECT_EQ(f.h.step().platform.copied_text, "X:1\nK:C\n");
    EXPECT_EQ(f.slot, std::nullopt);
}

TEST(TextMenu, ARightClickOutsideTheFieldOpensNothing) {
    Field f(false);
    f.h.click_at({f.rect.center().x, f.rect.bottom() + 40}, gui::PointerButton::Secondary);
    f.h.run();
    EXPECT_FALSE(f.h.find("Paste"));
}

}  // namespace
