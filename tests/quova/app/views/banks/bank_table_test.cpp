// The text fields of the bank views, driven with the real keys: a typed bank name, instrument label or template
// name is committed when the field is left, Escape throws it away, and the lock of a running playback leaves the
// name and label fields working.
#include <gtest/gtest.h>

#include "gui/harness.h"
#include "gui/panel.h"
#include "quova/app/catalog/plugin_preferences.h"
#include "quova/app/shell/part_routes.h"
#include "quova/app/support/palettes.h"
#include "quova/app/views/banked_parts.h"
#include "quova/app/views/banks/bank_review_scene.h"
#include "quova/app/views/banks/bank_table.h"
#include "quova/app/views/banks/bank_template_ui.h"
#include "quova/app/views/banks/banks_ui.h"
#include "quova/app/wiring/planner.h"

namespace quova_app_views_banks {
namespace {

namespace racks = quova_app_racks;
namespace wiring = quova_app_wiring;
using quova_app_shell::ShellState;
using quova_app_views_tests::kEn;

/// Two parts grouped into one new bank, as the group form leaves them.
ShellState two_banked_parts() {
    return quova_app_views_tests::first_two_parts_banked({"Flute", "Oboe"});
}

// The body draws from these members through the captured this, so a test can change shell or state
// between frames and must leave the Table where it was built. The harness is declared last: it is
// built after the data its body reads and destroyed before it. The body does not clear requests,
// so a request stays visible in later frames.
struct Table {
    ShellState shell = two_banked_parts();
    std::vector<quova_app_catalog::InstrumentInfo> catalog;
    quova_app_catalog::PluginPreferences preferences;
    wiring::RackRoutingUi routing;
    BanksUi state;
    quova_app_shell::InstrumentRequests requests;
    gui::Harness h{quova_app_support::theme::font_definitions(), {1200, 900}};

    Table() {
        h.set_body([this](gui::Context& ctx) {
            gui::CentralPanel().show(ctx, [&](gui::Ui& ui) {
                // The context is built again in each frame. The one empty catalog fills both
                // catalog arguments, and shell.racks must hold at least one rack, since the table
                // is drawn for the first one.
                const BanksContext context{std::nullopt, catalog, catalog, preferences, routing};
                table_ui(ui, state, shell, context, shell.racks->front().id, requests);
            });
        });
        // A frame has to be drawn before find() can see a widget, so the constructor ends with one
        // run.
        h.run();
    }

    /// Clicks the field showing `shown`, selects its text and types `text` over it.
    void type_into(std::string_view shown, std::string_view text) {
        const auto field = h.find(shown);
        // A failed ASSERT leaves this helper, not the calling test, which then goes on to its own
        // checks.
        ASSERT_TRUE(field) << shown;
        h.click_at(field->rect.center());
        h.run();
        // The click and the run before this give the field focus. Selecting what it holds makes
        // the typed text replace it instead of joining it.
        h.key(gui::Key::A, gui::Modifiers::command_only());
        h.type_text(text);
        h.run();
    }

    /// The text the bank's name field shows.
    std::string name_shown() const {
        const auto field = h.find("Name this bank");
        // The fallback differs from an empty string, so a missing field cannot pass for a bank
        // without a name in the Escape check.
        return field ? field->info.current_text.value_or("") : "(no field)";
    }

    /// The op of the request the table handed over this frame, if any.
    const wiring::WiringOp* submitted() const {
        // A request may wait to be applied at once or to be confirmed first, and the tests accept
        // either. The pointer leads into requests and holds only while that request stays there.
        if (requests.wiring_to_apply)
            return &requests.wiring_to_apply->op;
        if (requests.wiring_to_confirm)
            return &requests.wiring_to_confirm->op;
        return nullptr;
    }
};

TEST(BankTableFields, ANameIsSubmittedOnlyWhenTheFieldIsLeftWithoutEscape) {
    Table t;
    t.type_into("Name this bank", "Winds");
    EXPECT_FALSE(t.submitted()) << "nothing goes out while typing";
    EXPECT_EQ(t.name_shown(), "Winds") << "the typed text survives the frames in which the field has focus";
    t.h.click_at({5, 880});  // leaving the field by a click elsewhere commits it as Enter does
    t.h.run();
    const auto* op = t.submitted();
    ASSERT_TRUE(op);
    const auto* rename = std::get_if<wiring::op::Rename>(op);
    ASSERT_TRUE(rename);
    EXPECT_EQ(rename->name, "Winds");
    EXPECT_EQ(rename->bank, t.shell.racks->front().id);
    // Once the name is committed, no edit may keep an owner, or the field would go on showing the
    // edit's text.
    EXPECT_FALSE(t.state.bank_name_edit.owner);

    // A second table is needed because the first still holds its rename request, which would hide
    // whether Escape let one out.
    Table escaped;
    escaped.type_into("Name this bank", "Brass");
    escaped.h.key(gui::Key::Escape);
    escaped.h.run();
    // Leaving the field is what commits, so the click after Escape proves that the dropped text is
    // not sent late.
    escaped.h.click_at({5, 880});
    escaped.h.run();
    EXPECT_FALSE(escaped.submitted());
    EXPECT_EQ(escaped.name_shown(), "") << "Escape brings back the bank's own name";
}

TEST(BankTableFields, WhilePlaybackLocksTheWiringTheInstrumentLabelStillCommits) {
    Table t;
    // Finding the picker before playback starts gives its later absence a meaning.
    EXPECT_TRUE(t.h.find("Ch 1", gui::WidgetRole::ComboBox));
    t.shell.transport = quova_app_shell::Transport::Playing;
    t.h.run();
    EXPECT_FALSE(t.h.find("Ch 1", gui::WidgetRole::ComboBox)) << "the channel picker gives way to plain text";
    const auto labels = t.h.find_all("unassigned");
    ASSERT_EQ(labels.size(), 2u) << "one label field for each part of the bank";
    t.h.click_at(labels.front().rect.center());
    t.h.run();
    // Nothing is selected first, yet the committed label is exactly the typed text, so
    // "unassigned" is not content that the typing would join.
    t.h.type_text("Alto flute");
    t.h.run();
    t.h.click_at({5, 880});  // leaving the field by a click elsewhere commits it as Enter does
    t.h.run();
    const auto* op = t.submitted();
    ASSERT_TRUE(op) << t.requests.notice.value_or("");
    const auto* label = std::get_if<wiring::op::SetLabel>(op);
    ASSERT_TRUE(label);
    EXPECT_EQ(label->label, "Alto flute");
    EXPECT_EQ(label->part, 0u);
}

TEST(BankTablePickers, AnotherMembersChannelSwapsAFreeOneMovesAndTheCurrentOneAsksNothing) {
    struct Case {
        const char* row;
        std::optional<wiring::WiringOp> op;
    };
    // Part 0 starts on Ch 1. Ch 2 is held by part 1, so picking it gives Swap{0, 1}; Ch 5 is free
    // and gives SetChannel{0, 5}; Ch 1 is the current channel and yields no op.
    const Case cases[] = {
        {"Ch 2", wiring::op::Swap{0, 1}},
        {"Ch 5", wiring::op::SetChannel{0, 5}},
        {"Ch 1", std::nullopt},
    };
    for (const auto& c : cases) {
        // Each case starts with a new table, since a request left by the case before would be
        // taken for this one's.
        Table t;
        ASSERT_TRUE(t.h.click("Ch 1", gui::WidgetRole::ComboBox));
        // The current channel's row is a checkbox and the others are buttons. The role also keeps
        // the search for "Ch 1" from finding the combo box, which shows the same text.
        const auto row = t.h.find(c.row, c.op ? gui::WidgetRole::Button : gui::WidgetRole::Checkbox);
        ASSERT_TRUE(row) << c.row;
        EXPECT_TRUE(row->info.enabled) << c.row;
        t.h.click_at(row->rect.center());
        t.h.run();
        const auto* op = t.submitted();
        if (!c.op) {
            EXPECT_FALSE(op) << c.row;
            continue;
        }
        ASSERT_TRUE(op) << c.row << ": " << t.requests.notice.value_or("");
        if (const auto* swap = std::get_if<wiring::op::Swap>(&*c.op)) {
            const auto* got = std::get_if<wiring::op::Swap>(op);
            ASSERT_TRUE(got);
            EXPECT_EQ(std::pair(got->part, got->other), std::pair(swap->part, swap->other));
        } else {
            const auto* got = std::get_if<wiring::op::SetChannel>(op);
            ASSERT_TRUE(got);
            EXPECT_EQ(got->part, 0u);
            EXPECT_EQ(got->channel, 5);
        }
    }
}

TEST(TemplateNameFields, ARenameLandsWhenTheFieldIsLeftAndNotAfterEscapeOrOnlySpaces) {
    struct Case {
        const char* typed;
        std::optional<gui::Key> key;  // pressed before a click elsewhere leaves the field
        const char* name_after;
    };
    // In the last case the spaces are trimmed, which leaves the name the template already has.
    const Case cases[] = {
        {"Reed trio", std::nullopt, "Reed trio"},
        {"Reed trio", gui::Key::Escape, "Chamber winds"},
        {"  Chamber winds ", std::nullopt, "Chamber winds"},
    };
    for (const auto& c : cases) {
        const ShellState shell;
        const std::vector<quova_app_catalog::InstrumentInfo> catalog;
        const quova_app_catalog::PluginPreferences preferences;
        const wiring::RackRoutingUi routing;
        BanksUi state;
        state.templates.install_in_memory(bank_review_scene::templates());
        gui::Harness h{quova_app_support::theme::font_definitions(), {1200, 900}};
        // The body refers to the locals above, which outlive the harness because it is declared
        // after them.
        h.set_body([&](gui::Context& ctx) {
            gui::CentralPanel().show(ctx, [&](gui::Ui& ui) {
                templates_view(ui, state, shell, BanksContext{std::nullopt, catalog, catalog, preferences, routing});
            });
        });
        h.run();
        const auto fields = h.find_all("Template name");
        ASSERT_EQ(fields.size(), 4u);
        h.click_at(fields.front().rect.center());
        h.run();
        h.key(gui::Key::A, gui::Modifiers::command_only());
        h.type_text(c.typed);
        h.run();
        if (c.key) {
            h.key(*c.key);
            h.run();
        }
        h.click_at({5, 880});
        h.run();
        // The first field on screen belongs to the template "review-winds". The stored name and
        // the field are both checked, as the field could show a text that the library did not
        // take.
        EXPECT_EQ(state.templates.library->find("review-winds")->name, c.name_after) << c.typed;
        EXPECT_EQ(h.find_all("Template name").front().info.current_text, c.name_after) << c.typed;
        // The streamed message is evaluated only when the check fails, that is when notice holds a
        // text, so the dereference is not reached with an empty one.
        EXPECT_FALSE(state.templates.notice) << *state.templates.notice;
    }
}

}  // namespace
}  // namespace quova_app_views_banks
