// The Instruments dialog driven through its window: what choosing the built-in sound asks for, what a wiring
// confirmation does once the parts changed under it, and the notes of an empty score or catalog.
#include <gtest/gtest.h>

#include "gui/harness.h"
#include "quova/app/shell/part_instruments.h"
#include "quova/app/shell/part_routes.h"
#include "quova/app/support/palettes.h"
#include "quova/app/views/banked_parts.h"
#include "quova/app/views/instruments/instruments_ui.h"
#include "quova/app/wiring/bank_labels.h"
#include "quova/app/wiring/planner.h"
#include "quova/app/wiring/rack_ui_text.h"

namespace quova_app_views_instruments {
namespace {

namespace racks = quova_app_racks;
namespace wiring = quova_app_wiring;
using quova_app_shell::ShellState;
using quova_app_views_tests::kEn;

/// Flute and Oboe in one bank; Harp on a dedicated instrument.
ShellState score() {
    // Parts 0 and 1 share the bank, and part 2 is then given a plug-in of its own. The tests below
    // refer to the parts by these zero-based indexes.
    ShellState shell = quova_app_views_tests::first_two_parts_banked({"Flute", "Oboe", "Harp"});
    racks::PartInstrument harp;
    harp.path = "/plugins/Harp.vst3";
    harp.uid = "FEDCBA9876543210FEDCBA9876543210";
    EXPECT_TRUE(quova_app_shell::try_replace_part_instrument(shell, 2, harp));
    return shell;
}

// Holds everything the window reads and writes, with the harness declared last so that it is
// destroyed before the state its body refers to. The body captures `this`, so a copied or moved
// Dialog would still draw from the old object; the tests keep it as a plain local.
struct Dialog {
    ShellState shell = score();
    std::vector<quova_app_catalog::InstrumentInfo> enabled;
    std::vector<quova_app_catalog::InstrumentInfo> catalog;
    InstrumentsUi state;
    quova_app_shell::InstrumentRequests requests;
    gui::Harness h{quova_app_support::theme::font_definitions(), {1200, 900}};

    Dialog() {
        state.open = true;
        // Runs anew for a drawn frame and reads the members by reference. A test can therefore
        // change `shell` or `state` and see the effect after the next `run()`.
        h.set_body([this](gui::Context& ctx) {
            instruments_dialog_window(ctx, state, shell, InstrumentsFrame{enabled, catalog}, requests);
        });
        // The first frame has to be drawn before `widgets()` has combo boxes to search.
        h.run();
    }

    /// Opens the instrument combo of a part and picks its built-in sound.
    void choose_general_midi(std::size_t part) {
        // Counts only combo boxes, because the role test short-circuits before `seen++`. The combo
        // in position n is taken to be part n's: for part 2, two combos are passed over and the
        // third is clicked. Another combo box placed above the part rows would shift this mapping.
        std::size_t seen = 0;
        for (const auto& w : h.widgets()) {
            if (w.info.role != gui::WidgetRole::ComboBox || seen++ != part)
                continue;
            // The click opens the list, and one more frame is needed to draw its entries before
            // one of them can be clicked.
            h.click_at(w.rect.center());
            h.run();
            // ASSERT and FAIL leave only this helper. The calling test goes on, so a missed click
            // also shows up there as missing requests.
            ASSERT_TRUE(h.click(wiring::general_midi_label(kEn, std::nullopt)));
            return;
        }
        FAIL() << "no instrument combo for part " << part;
    }
};

TEST(InstrumentsWindow, TheBuiltInSoundOfABankPartLeavesTheBankFirstAndADedicatedOneIsSimplyReplaced) {
    Dialog bank;
    bank.choose_general_midi(0);
    EXPECT_FALSE(bank.requests.part_instrument);
    // Either slot is accepted: the test fixes what is asked for, not whether the user must confirm
    // it first.
    const auto& request =
        bank.requests.wiring_to_confirm ? bank.requests.wiring_to_confirm : bank.requests.wiring_to_apply;
    ASSERT_TRUE(request) << bank.requests.notice.value_or("");
    const auto* remove = std::get_if<wiring::op::Remove>(&request->op);
    ASSERT_TRUE(remove);
    EXPECT_EQ(remove->part, 0u);
    // The removal itself carries the wish for a new sound. `then_assign` stays empty because the
    // built-in sound has no plug-in to put in place afterwards.
    EXPECT_TRUE(request->replace_sound);
    EXPECT_FALSE(request->then_assign);

    Dialog dedicated;
    dedicated.choose_general_midi(2);
    EXPECT_FALSE(dedicated.requests.wiring_to_confirm || dedicated.requests.wiring_to_apply);
    ASSERT_TRUE(dedicated.requests.part_instrument);
    EXPECT_EQ(dedicated.requests.part_instrument->first, 2u);
    // A request with an empty instrument is how the built-in sound is asked for. The outer
    // optional says there is a request, the inner one that no plug-in comes with it.
    EXPECT_FALSE(dedicated.requests.part_instrument->second);
}

TEST(InstrumentsWindow, AConfirmationOutlivedByAChangeOfPartsAppliesNothingEvenWithTheDialogClosed) {
    Dialog d;
    // A pending confirmation is drawn and answered even though the dialog itself is not open.
    d.state.open = false;
    const wiring::WiringOp op = wiring::op::Remove{1};
    auto planned = wiring::plan(kEn, quova_app_shell::wiring_state(d.shell), {}, op);
    ASSERT_TRUE(planned);
    wiring::WiringRequest request{std::move(*planned), std::nullopt, op, false};
    // The caption is read while `request` is still whole, as the next statement moves it into the
    // state.
    const auto button = wiring::wiring_confirmation_text(kEn, request, std::nullopt).button;
    d.state.wiring_confirm = wiring::WiringConfirmUi{std::move(request)};
    // The bump has to follow the planning, so that the plan belongs to an older generation than
    // the shell. Bumped earlier, the two would agree and the confirmation would not be stale.
    ++d.shell.part_remap_generation;  // the score's parts were read again
    d.h.run();
    const auto confirm = d.h.find(button);
    const auto cancel = d.h.find("Cancel");
    ASSERT_TRUE(confirm && cancel) << button;
    EXPECT_GT(confirm->rect.left(), cancel->rect.right());  // the confirming key stands rightmost
    ASSERT_TRUE(d.h.click(button)) << button;
    EXPECT_EQ(d.requests.notice, "The parts changed since this was chosen; pick the wiring again.");
    EXPECT_FALSE(d.requests.wiring_to_apply || d.requests.wiring_to_confirm);
    // A refused confirmation is also dropped, so the user has to choose again and cannot press the
    // same stale plan twice.
    EXPECT_FALSE(d.state.wiring_confirm);
}

TEST(InstrumentsWindow, AnEmptyScoreAndAnEmptyCatalogSaySo) {
    Dialog d;
    // Swaps in a shell without parts after the first frame. The enabled list and the catalog have
    // been empty from the start.
    d.shell = ShellState{};
    d.state.scanning = true;
    d.h.run();
    EXPECT_TRUE(d.h.find("No parts in the current score."));
    EXPECT_TRUE(d.h.find("Scanning for instruments…"));
    const auto rescan = d.h.find("Scanning…");
    ASSERT_TRUE(rescan);
    EXPECT_FALSE(rescan->info.enabled);
    d.state.scanning = false;
    d.h.run();
    EXPECT_TRUE(d.h.find("No enabled plug-ins found. Rescan or enable installed instruments in the plug-in manager."));
    const auto done = d.h.find("Done");
    const auto heading = d.h.find("Parts");
    ASSERT_TRUE(done && heading);
    // The heading's right edge stands for the right edge of the content, with one unit of
    // tolerance for rounding.
    EXPECT_NEAR(done->rect.right(), heading->rect.right(), 1);  // Done stands at the right edge of the foot
    ASSERT_TRUE(d.h.click("Done"));
    EXPECT_FALSE(d.state.open);
}

}  // namespace
}  // namespace quova_app_views_instruments
