/*
 * Checks a lane's instrument picker, both its text helpers and the requests its rows leave behind.
 * PickerFixture draws the whole parts pane from state it owns; a test changes that state, runs a
 * frame, clicks widgets by label and reads the action record the pane filled. The last test draws
 * the picker directly, so that it can set the sound's status itself.
 */
#include "quova/app/views/studio/lane_instrument_picker.h"

#include <gtest/gtest.h>

#include "gui/harness.h"
#include "gui/panel.h"
#include "quova/app/shell/part_instruments.h"
#include "quova/app/shell/projection.h"
#include "quova/app/support/palettes.h"
#include "quova/app/views/studio/studio_parts_pane.h"

namespace quova_app_views_studio {
namespace {

// Program numbers count from 0 and are padded to three places, so the names line up: two spaces
// stand before 0 and none before 109.
TEST(LanePicker, ProgramRowsNumberTheGeneralMidiList) {
    EXPECT_EQ(program_row_text(0), "  0  Acoustic Grand Piano");
    EXPECT_EQ(program_row_text(109), "109  Bag pipe");
    EXPECT_EQ(program_row_text(127), "127  Gunshot");
}

// The first flag means a scan is running and wins over the second, which means one has been made:
// with both set, both texts speak of scanning.
TEST(LanePicker, ScanTextsFollowTheScanState) {
    EXPECT_EQ(scan_row_text(true, true), "Scanning…");
    EXPECT_EQ(scan_row_text(false, false), "Scan for instrument plug-ins…");
    EXPECT_EQ(scan_row_text(false, true), "Rescan instrument plug-ins…");
    EXPECT_EQ(no_instruments_note(true, true), "Scanning instrument plug-ins…");
    EXPECT_EQ(no_instruments_note(false, false), "Instrument plug-ins have not been scanned");
    EXPECT_EQ(no_instruments_note(false, true), "No instrument plug-ins found");
}

// The harness body keeps a pointer to this object, so a fixture must stay where it was built. The
// harness is the last member and is therefore destroyed first, while the state its body reads
// still exists.
struct PickerFixture {
    quova_app_shell::ShellState shell = quova_app_shell::from_part_rows(std::vector<quova_app_shell::PartRow>(1), 1);
    quova_app_shell::NoAudioOutput audio{"test"};
    LaneViewState lanes;
    RailContext context;
    quova_app_shell::NativeShellAction out;
    gui::Harness harness{quova_app_support::theme::font_definitions(), {600, 900}};

    PickerFixture() {
        lanes.lanes.push_back(LaneTextures{.key = "P1", .name = "Flute", .content_height = 200});
        // Requests stay in the record across the frames a click runs.
        harness.set_body([this](gui::Context& ctx) {
            gui::CentralPanel().show(ctx, [&](gui::Ui& ui) {
                ui.set_max_width(300);
                studio_parts_pane_ui(ui, shell, audio, &lanes, out, context);
            });
        });
    }

    /// The chip's accessible label, which carries the sound's description with its route.
    std::string chip_label() const {
        // Matched by prefix because the rest of the label changes with the sound. The result is
        // empty when no chip was drawn.
        for (const auto& widget : harness.widgets()) {
            if (widget.info.label.starts_with("Choose track instrument: ")) {
                return widget.info.label;
            }
        }
        return {};
    }
    bool click_chip() { return harness.click(chip_label()); }
};

TEST(LanePicker, TheChipOpensThePickerWhoseRowsAreRequests) {
    PickerFixture f;
    f.harness.run();
    EXPECT_TRUE(f.chip_label().starts_with("Choose track instrument: General MIDI · Default"));
    ASSERT_TRUE(f.click_chip());
    ASSERT_TRUE(f.harness.find("Manage instrument plug-ins…"));
    EXPECT_TRUE(f.harness.find("Instrument plug-ins have not been scanned"));
    EXPECT_TRUE(f.harness.find("Sound details"));
    EXPECT_TRUE(f.harness.find("MIDI channel"));
    ASSERT_TRUE(f.harness.click("Manage instrument plug-ins…"));
    EXPECT_EQ(f.out.open_plugin_settings, std::uint8_t{0});
    ASSERT_TRUE(f.click_chip());
    ASSERT_TRUE(f.harness.click("General MIDI · Default"));
    ASSERT_TRUE(f.out.plugin_assignment);
    // The request pairs a part index with a plug-in; part 0 with nothing in the second place is
    // the choice of General MIDI.
    EXPECT_EQ(f.out.plugin_assignment->first, 0u);
    EXPECT_FALSE(f.out.plugin_assignment->second);
}

TEST(LanePicker, APartInABankChoosingTheGeneralMidiSoundLeavesTheBankFirst) {
    PickerFixture f;
    // The shell is replaced before the racks go into it, as a later replacement would drop them.
    // The body reads the member anew in each frame, so it draws the two-part shell.
    f.shell = quova_app_shell::from_part_rows(std::vector<quova_app_shell::PartRow>(2), 1);
    quova_app_racks::InstrumentRack bank;
    bank.id = 2;
    bank.path = "/p/Kontakt.vst3";
    bank.uid = quova_app_racks::RackClassRef::explicit_text("11112222333344445555666677778888");
    // Part 0 gets route value 0 and bus 0, part 1 gets 1 and 1, so the two members share neither.
    for (std::size_t part = 0; part < 2; ++part) {
        quova_app_racks::RackMemberRoute member;
        member.part_index = part;
        member.midi.value = quova_app_racks::RackMidiRoute::Explicit{std::uint8_t(part)};
        member.output.value = quova_app_racks::RackMemberOutput::Bus{std::uint8_t(part)};
        bank.members.push_back(member);
    }
    bank.bank = quova_app_racks::BankMeta{};
    quova_app_shell::install_instrument_racks(f.shell, {bank});
    f.harness.run();
    ASSERT_TRUE(f.click_chip());
    ASSERT_TRUE(f.harness.click("General MIDI · Default"));
    // Leaving a bank touches wiring shared with other parts, so the click must leave a change to
    // confirm and no direct assignment.
    EXPECT_FALSE(f.out.plugin_assignment);
    ASSERT_TRUE(f.out.instruments.wiring_to_confirm);
    EXPECT_TRUE(f.out.instruments.wiring_to_confirm->replace_sound);
}

TEST(LanePicker, StaleLanesMakeTheChipInert) {
    PickerFixture f;
    f.lanes.stale = true;
    f.harness.run();
    // The click still finds the chip, so stale lanes leave it drawn; only the picker's rows are
    // missing afterwards.
    ASSERT_TRUE(f.click_chip());
    EXPECT_FALSE(f.harness.find("Manage instrument plug-ins…"));
}

TEST(LanePicker, ALongVoiceFailureIsCutAtTheMenusEdge) {
    quova_app_shell::ShellState shell = quova_app_shell::from_part_rows(std::vector<quova_app_shell::PartRow>(1), 1);
    quova_app_shell::NativeShellAction out;
    const LaneTextures lane{.key = "P1", .name = "Flute", .content_height = 200};
    const std::string reason =
        "worker realtime bootstrap failed: the worker process ended before it answered, "
        "signal 6 (aborted), while preparing its audio buses";
    LanePickerInputs in;
    in.lane = &lane;
    in.owns_sound = true;
    in.status = quova_app_racks::play::Failed{reason};
    gui::Harness harness{quova_app_support::theme::font_definitions(), {600, 900}};
    harness.set_body([&](gui::Context& ctx) {
        gui::CentralPanel().show(ctx, [&](gui::Ui& ui) {
            ui.set_max_width(300);
            lane_instrument_picker(ui, shell, in, out);
        });
    });
    harness.run();
    // Found by its whole text, so the cut may shorten only what is painted and must leave the
    // accessible label complete.
    const auto retry = harness.find("Retry — " + reason);
    const auto details = harness.find("Sound details");
    ASSERT_TRUE(retry && details);
    // The short row below serves as the measure of the menu's right edge, with one pixel allowed
    // for rounding.
    EXPECT_LE(retry->rect.max.x, details->rect.max.x + 1);
}

}  // namespace
}  // namespace quova_app_views_studio
