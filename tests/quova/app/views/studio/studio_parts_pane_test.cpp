/*
 * Checks the rail of part rows beside the studio canvas, its part menu, and the parts pane. The
 * rules for audibility, mute locks, freezing and row heights are called directly on a ShellState
 * made by shell_of, with racks added by set_racks. The drawn tests send clicks and drags through a
 * GUI harness and read the result from the shell state, from the calls that RecordingAudio kept,
 * or from the request in out. Pointer positions are worked out from the pane's rectangle, which is
 * known only after a first frame.
 */
#include "quova/app/views/studio/studio_parts_pane.h"

#include <gtest/gtest.h>

#include <vector>

#include "gui/harness.h"
#include "gui/panel.h"
#include "quova/app/shell/projection.h"
#include "quova/app/shell/track_controls.h"
#include "quova/app/support/palettes.h"
#include "quova/app/views/studio/part_context_menu.h"
#include "quova/app/views/studio/part_rules.h"
#include "quova/app/views/studio/parts_pane.h"
#include "quova/app/views/studio/rail_row.h"

namespace quova_app_views_studio {
namespace {

namespace act = quova_app_racks::freeze_action;
namespace play = quova_app_racks::play;
using quova_app_racks::BankOutputMode;
using quova_app_racks::InstrumentRack;
using quova_app_shell::ShellState;

/// Remembers what the rows sent to the audio side.
class RecordingAudio : public quova_app_shell::NoAudioOutput {
  public:
    RecordingAudio() : NoAudioOutput("test") {}
    void set_part_mute(std::size_t part, bool mute) override { sent.push_back({part, 'm', mute}); }
    void set_part_solo(std::size_t part, bool solo) override { sent.push_back({part, 's', solo}); }
    [[nodiscard]] bool per_part_capable() const override { return per_part; }
    // One call to the audio side: what is 'm' for mute or 's' for solo. The default comparison
    // lets a test match the whole sequence, order included.
    struct Sent {
        std::size_t part;
        char what;
        bool on;
        bool operator==(const Sent&) const = default;
    };
    std::vector<Sent> sent;
    // Tests clear this to act as an output that cannot mix parts apart.
    bool per_part = true;
};

// Part ids start at 1 while indices start at 0, so a mix-up of the two shows in a test. The lane
// weight of 60 and the staff height of 64 also differ, which tells apart the rows that use one or
// the other.
ShellState shell_of(std::size_t parts) {
    std::vector<quova_app_shell::PartRow> rows(parts);
    for (std::size_t i = 0; i < parts; ++i) {
        rows[i].name = "Part " + std::to_string(i + 1);
        rows[i].id = i + 1;
        rows[i].lane_weight = 60;
        rows[i].lanes = {{"Staff", 64}};
    }
    return quova_app_shell::from_part_rows(std::move(rows), 1);
}

// Members keep the order of the given parts, and that order matters: the first member owns the
// bank's sound. Event buses count from 1, because each is taken from the list's size after the
// member was added.
InstrumentRack bank_of(std::vector<std::size_t> parts, BankOutputMode mode, quova_app_racks::RackId id = 7) {
    InstrumentRack rack;
    rack.id = id;
    rack.bank = quova_app_racks::BankMeta{};
    rack.bank->output_mode = mode;
    for (const auto p : parts) {
        rack.members.emplace_back();
        rack.members.back().part_index = p;
        rack.members.back().event_bus = std::uint32_t(rack.members.size());
    }
    return rack;
}

// The shell holds its racks as a shared constant list, so a change is made by putting a whole new
// list in its place.
void set_racks(ShellState& shell, std::vector<InstrumentRack> racks) {
    shell.racks = std::make_shared<const quova_app_shell::RackList>(std::move(racks));
}

TEST(StudioRail, AudibilityFollowsMuteThenSolo) {
    auto shell = shell_of(4);
    quova_app_shell::toggle_track_mute(shell, 1);
    EXPECT_TRUE(part_audible(shell, 0));
    EXPECT_FALSE(part_audible(shell, 1));
    // One solo silences every part that is not soloed, whether or not it has a controls entry.
    // Part 1 would now be silent even without its mute.
    quova_app_shell::toggle_track_solo(shell, 2);
    EXPECT_FALSE(part_audible(shell, 0));  // unsoloed
    EXPECT_FALSE(part_audible(shell, 1));  // muted
    EXPECT_TRUE(part_audible(shell, 2));
    EXPECT_FALSE(part_audible(shell, 3));  // no entry, but another part is soloed
}

TEST(StudioRail, RowColoursRepeatEveryTenRowsAndDimTowardTheCard) {
    EXPECT_EQ(part_colour(10), part_colour(0));
    EXPECT_EQ(part_colour(3), 0x34d399u);
    // The active palette is global state that dimmed_accent reads, so it is chosen here and not
    // left to whatever ran before.
    quova_app_support::theme::set_active_index(0);
    // Studio Dark's card bottom is 0x0A1018.
    EXPECT_EQ(dimmed_accent(0xFFFFFF), 0x787C80u);
}

TEST(StudioRail, LabelsShowTheirFirstLineOnly) {
    // The carriage return of a Windows line end is cut off as well; left in, it would remain as a
    // stray character at the end of the label.
    EXPECT_EQ(first_label_line("Violin I\r\nsolo"), "Violin I");
    EXPECT_EQ(first_label_line("Cello\nB"), "Cello");
    EXPECT_EQ(first_label_line("Flute"), "Flute");
    EXPECT_EQ(first_label_line(""), "");
}

TEST(StudioRail, OnlyTheFirstMemberOfASharedRackOwnsItsSound) {
    auto shell = shell_of(3);
    set_racks(shell, {bank_of({0, 1}, BankOutputMode::PerPart)});
    EXPECT_TRUE(owns_its_sound(shell, 0));
    // Part 1 is second in the bank and so has no sound of its own, while part 2 is in no rack and
    // keeps its own.
    EXPECT_FALSE(owns_its_sound(shell, 1));
    EXPECT_TRUE(owns_its_sound(shell, 2));
}

TEST(StudioRail, SharedOutputBankLocksMuteAndSoloWhileFrozenOrFreezing) {
    auto shell = shell_of(3);
    set_racks(shell, {bank_of({0, 1}, BankOutputMode::SharedMain)});
    // A shared output alone does not lock the keys; the bank must also be frozen or in the middle
    // of freezing.
    EXPECT_FALSE(mute_solo_lock(shell, 0, std::nullopt));
    EXPECT_EQ(mute_solo_lock(shell, 1, quova_app_racks::RackId{7}),
              "This bank is being frozen on one shared output — wait for the render or cancel it to mute or solo "
              "its parts");
    // The last argument is the id of the rack being frozen. The bank has id 7, so a freeze of rack
    // 8 does not concern it.
    EXPECT_FALSE(mute_solo_lock(shell, 1, quova_app_racks::RackId{8}));
    // Freezing part 1 locks part 0 too, since both are in the one shared render and could not be
    // silenced separately.
    quova_app_shell::set_part_frozen(shell, 1, true);
    EXPECT_EQ(mute_solo_lock(shell, 0, std::nullopt),
              "This bank is frozen on one shared output — unfreeze it to mute or solo its parts");
    EXPECT_FALSE(mute_solo_lock(shell, 2, std::nullopt));
    // Part 1 is still marked frozen here. With one output per part, that no longer stands in the
    // way of mute and solo.
    set_racks(shell, {bank_of({0, 1}, BankOutputMode::PerPart)});
    EXPECT_FALSE(mute_solo_lock(shell, 0, std::nullopt));
}

TEST(StudioRail, ResizedPartRowScalesItsStavesAndKeepsThemAtLeast36) {
    auto shell = shell_of(1);
    shell.parts[0].lanes = {{"Treble", 64}, {"Bass", 0}};
    // Before any resize the staves keep their own heights, and one without a height counts as 1.
    // The minimum of 36 does not apply yet.
    EXPECT_EQ(staff_lane_heights(shell, shell.parts[0]), (std::vector<float>{64, 1}));
    // The key is the part's id as text. The staves of 64 and 1 share 48 in proportion: 48 × 64 /
    // 65 is about 47.3, and 48 / 65 is about 0.7 and is raised to 36. Together they are then
    // higher than the 48 asked for.
    quova_app_shell::StudioViewMut(shell).set_part_row_height("1", 48);
    EXPECT_EQ(staff_lane_heights(shell, shell.parts[0]), (std::vector<float>{std::max(48.0f * 64 / 65, 36.0f), 36}));
}

TEST(PartMenu, FreezeRowFollowsExportEditorInstrumentAndStatus) {
    auto shell = shell_of(2);
    // Only part 1 has an instrument, so part 0 stands for a part with nothing to freeze.
    auto with_instrument = std::make_shared<quova_app_shell::PartInstruments>(2);
    (*with_instrument)[1] = quova_app_racks::PartInstrument{};
    shell.part_instruments = with_instrument;
    struct Case {
        std::size_t part;
        quova_app_racks::PartPlayStatus status;
        bool editor;
        bool exporting;
        std::string label;
        bool checked;
        quova_app_racks::FreezeButtonAction action;
    };
    // The rows also fix the order of the reasons. A running export is named before an open editor,
    // as the first row has both. The label and tick follow the play status even when the action is
    // disabled, so a frozen part still reads Unfreeze during an export. Unfreezing and retrying
    // work without an instrument, because part 0 has none; starting a freeze does not.
    const std::vector<Case> cases{
        {1, play::Ready{}, true, true, "Freeze", false, act::Disabled{"Wait for the export to finish, then freeze."}},
        {1, play::Frozen{}, false, true, "Unfreeze", true,
         act::Disabled{"Wait for the export to finish, then freeze."}},
        {1, play::Opening{}, true, false, "Freeze", false,
         act::Disabled{"Close the plugin editor before freezing this part."}},
        {0, play::Ready{}, false, false, "Freeze", false, act::Disabled{"This part has nothing to freeze yet."}},
        {0, play::Frozen{}, false, false, "Unfreeze", true, act::Unfreeze{}},
        {0, play::Failed{"lost"}, false, false, "Retry voice", false, act::RetryVoice{}},
        {1, play::OverBudget{}, false, false, "Freeze", false, act::Freeze{}},
        {1, play::Freezing{2, 9}, false, false, "Cancel freeze", false, act::CancelFreeze{}},
    };
    for (const auto& c : cases) {
        const auto row = freeze_menu_row(shell, c.part, c.status, c.editor, c.exporting);
        EXPECT_EQ(row.label, c.label);
        EXPECT_EQ(row.checked, c.checked);
        EXPECT_EQ(row.action, c.action) << c.label;
    }
    // Part 1 has an instrument, is ready and has no export or editor in its way, so the shared
    // output is the one reason left to refuse it.
    set_racks(shell, {bank_of({1, 0}, BankOutputMode::SharedMain)});
    EXPECT_EQ(freeze_menu_row(shell, 1, play::Ready{}, false, false).action,
              quova_app_racks::FreezeButtonAction{
                  act::Disabled{"This bank uses one shared output — freeze it from the bank strip in the mixer"}});
}

TEST(PartMenu, FreezeRequestsGoToTheirOwnFields) {
    quova_app_shell::NativeShellAction out;
    // Each request names a different part, so a number filed in the wrong field would be noticed.
    file_freeze_request(act::Freeze{}, 3, out);
    file_freeze_request(act::Unfreeze{}, 4, out);
    file_freeze_request(act::RetryVoice{}, 5, out);
    // A disabled action files nothing, and the requests filed before it must survive.
    file_freeze_request(act::Disabled{"no"}, 6, out);
    EXPECT_EQ(out.freeze_part, std::size_t{3});
    EXPECT_EQ(out.unfreeze_part, std::size_t{4});
    EXPECT_EQ(out.retry_voice_part, std::size_t{5});
    EXPECT_FALSE(out.cancel_freeze);
    // Cancelling sets a flag with no part number, so the 0 passed here appears nowhere in the
    // result.
    file_freeze_request(act::CancelFreeze{}, 0, out);
    EXPECT_TRUE(out.cancel_freeze);
}

// The heights of 200 and 300 differ so that each row can be recognised by its size.
LaneViewState two_lanes() {
    LaneViewState lanes;
    lanes.lanes.push_back(LaneTextures{.key = "P1", .name = "Voice\nsolo", .content_height = 200});
    lanes.lanes.push_back(LaneTextures{.key = "P2", .name = "Piano", .content_height = 300});
    return lanes;
}

struct RailFixture {
    ShellState shell = shell_of(2);
    RecordingAudio audio;
    LaneViewState lanes = two_lanes();
    RailContext context;
    quova_app_shell::NativeShellAction out;
    gui::Harness harness{quova_app_support::theme::font_definitions(), {400, 900}};
    bool with_lanes = true;
    gui::Rect pane;

    RailFixture() {
        harness.set_body([this](gui::Context& ctx) {
            // The requests are cleared at the start of each frame, so out holds those of the
            // latest frame alone. A test that clicks must read it before another frame is drawn.
            out = {};
            gui::CentralPanel().show(ctx, [&](gui::Ui& ui) {
                pane = ui.max_rect();
                studio_parts_pane_ui(ui, shell, audio, with_lanes ? &lanes : nullptr, out, context);
            });
        });
    }
};

TEST(PartMenu, OpensAsWideAsItsRowsNotToTheWindowsEdge) {
    RailFixture f;
    f.harness.run();
    // The header is 38 high, so this point is 60 below the top of the first row, which is 200
    // high.
    const gui::Vec2 at{f.pane.left() + 40, f.pane.top() + 38 + 60};
    f.harness.click_at(at, gui::PointerButton::Secondary);
    f.harness.run();
    f.harness.step();  // the menu measures itself in its first frame; hit-testing uses the frame before
    f.harness.step();
    const auto mute = f.harness.find("Mute");
    ASSERT_TRUE(mute);
    const gui::Vec2 in_menu = mute->rect.center();
    const gui::Vec2 beside_menu{in_menu.x + 250, in_menu.y};  // well past its 170-pixel minimum width
    // Gives the drawing order of the topmost layer at a point. Where there is no layer it falls
    // back to a default LayerId, so the comparison still has a value.
    const auto layer = [&](gui::Vec2 p) { return f.harness.ctx().layer_id_at(p).value_or(gui::LayerId{}).order; };
    EXPECT_EQ(layer(in_menu), gui::Order::Foreground);
    EXPECT_NE(layer(beside_menu), gui::Order::Foreground);
}

TEST(StudioRail, MuteKeyCreatesTheEntryAndSendsBothSwitches) {
    RailFixture f;
    f.harness.run();
    // The first row's header starts 4.5 below its top at the body top, its keys 5 lower, ending 8 from the
    // right edge of the header (6 in from the pane).
    const float right = f.pane.right() - 6 - 8;
    // Two keys of 20 and two gaps of 4 lie to the right, and half the key's own width is 10, which
    // puts its centre 58 left of the last key's edge. The final 8 below is half the key's height.
    const gui::Vec2 mute_centre{right - 2 * 20 - 2 * 4 - 10, f.pane.top() + kRailHeaderHeight + 4.5f + 5 + 8};
    f.harness.click_at(mute_centre);
    f.harness.run();
    ASSERT_EQ(f.shell.track_controls.size(), 1u);
    EXPECT_TRUE(f.shell.track_controls[0].controls.mute);
    // One click sends both switches, in the order mute then solo, so the audio side gets the
    // complete state of the new entry and not just the part that changed.
    EXPECT_EQ(f.audio.sent, (std::vector<RecordingAudio::Sent>{{0, 'm', true}, {0, 's', false}}));
}

TEST(StudioRail, EditorKeyClosesWhileTheEditorOpens) {
    RailFixture f;
    auto component = std::make_shared<const quova_app_racks::InstrumentComponent>(
        quova_audio::instrument_component::Vst3Component{"/i/Keys.vst3", "0001"});
    auto instruments = std::make_shared<quova_app_shell::PartInstruments>(2);
    (*instruments)[0] = quova_app_racks::PartInstrument{"uid", {}, {}, component};
    f.shell.part_instruments = instruments;
    std::vector<quova_app_catalog::InstrumentInfo> catalog(1);
    // The catalogue lists the same component that part 0 uses and says it has an editor window.
    catalog[0].has_gui = true;
    catalog[0].component = component;
    f.context.instruments = catalog;
    // The frame that takes the click carries the request.
    const auto click_editor_key = [&f] {
        const auto key = f.harness.find("Open instrument editor");
        // A failed assertion leaves just this lambda and not the test, so the checks after the
        // call still run.
        ASSERT_TRUE(key);
        f.harness.click_at(key->rect.center());
        f.harness.step();
    };
    f.harness.run();
    click_editor_key();
    EXPECT_EQ(f.out.open_editor, std::size_t{0});
    // The editor is now marked as opening but not yet open. The key is still found under the same
    // name, and a click on it must ask for closing so that the user can call off a slow start.
    f.context.editor_opening_part = 0;
    f.harness.run();
    click_editor_key();
    EXPECT_EQ(f.out.close_editor, std::size_t{0});
    EXPECT_FALSE(f.out.open_editor);
}

TEST(StudioRail, DraggingAnEngravedRowsGripCropsItWithinItsLimits) {
    RailFixture f;
    f.harness.run();
    // Row 0 is 200 high from the body top; its grip straddles the row's bottom edge.
    const float bottom = f.pane.top() + kRailHeaderHeight + 200;
    // Moving the grip up by 50 leaves 150 of the row's 200 pixels, which is stored as a crop of
    // 0.75 under the lane's key.
    f.harness.drag({200, bottom}, {200, bottom - 50}, 4);
    f.harness.run();
    ASSERT_EQ(f.shell.studio_view.lane_crops.size(), 1u);
    EXPECT_EQ(f.shell.studio_view.lane_crops[0].first, "P1");
    EXPECT_NEAR(f.shell.studio_view.lane_crops[0].second, 0.75f, 1e-4);
    // The second drag starts at the grip's new place, 50 higher. It ends far above the row, so the
    // crop stops at its lower limit of 0.25.
    f.harness.drag({200, bottom - 50}, {200, f.pane.top()}, 4);
    f.harness.run();
    EXPECT_FLOAT_EQ(f.shell.studio_view.lane_crops[0].second, 0.25f);
    EXPECT_EQ(lane_row_layout(f.lanes, lane_crops(f.lanes, f.shell.studio_view), 0)[0].height, kMinLaneRowHeight);
}

TEST(StudioRail, WithoutLanesAPartRowsGripStoresItsHeightWithinLimits) {
    RailFixture f;
    f.with_lanes = false;
    f.harness.run();
    const float bottom = f.pane.top() + kRailHeaderHeight + 64;
    // With no engraved lanes the row has its staff height of 64. Dragging by 400 would make it
    // 464, so the stored height is held at 220. It is filed under the part's id, not a lane key.
    f.harness.drag({200, bottom}, {200, bottom + 400}, 4);
    f.harness.run();
    ASSERT_EQ(f.shell.studio_view.row_heights.size(), 1u);
    EXPECT_EQ(f.shell.studio_view.row_heights[0].first, "1");
    EXPECT_FLOAT_EQ(f.shell.studio_view.row_heights[0].second, 220);
}

TEST(PartsPane, IndexRebuildsForANewProjectionOrAChangedRowCount) {
    auto shell = shell_of(3);
    gui::Harness h{quova_app_support::theme::font_definitions(), {300, 400}};
    std::vector<std::shared_ptr<const VariableRowIndex>> seen;
    h.set_body([&](gui::Context& ctx) {
        gui::CentralPanel().show(ctx, [&](gui::Ui& ui) { seen.push_back(parts_pane_index(ui, shell)); });
    });
    h.step();
    h.step();
    ASSERT_EQ(seen.size(), 2u);
    // The pointers are compared, not the contents: a second frame with nothing changed must return
    // the very same index without building another.
    EXPECT_EQ(seen[0], seen[1]);
    // Three rows with a lane weight of 60 add up to 180.
    EXPECT_EQ(seen[0]->total_height(), 180);
    shell.parts.push_back(shell.parts[0]);  // same projection, one more row
    h.step();
    EXPECT_NE(seen[2], seen[1]);
    EXPECT_EQ(seen[2]->row_count(), 4u);
    // The row count stays at four this time, so the new revision alone has to cause the rebuild.
    shell.projection_revision += 1;
    h.step();
    EXPECT_NE(seen[3], seen[2]);
}

TEST(PartsPane, MetersRestAndTheListStaysWhenPartsCannotBeMixedApart) {
    auto shell = shell_of(3);
    RecordingAudio audio;
    audio.per_part = false;
    gui::Harness h{quova_app_support::theme::font_definitions(), {300, 400}};
    h.set_body([&](gui::Context& ctx) {
        gui::CentralPanel().show(ctx, [&](gui::Ui& ui) { parts_pane_ui(ui, shell, audio); });
    });
    h.run();
    // An output that cannot mix parts apart has no levels to report, so no meters are created for
    // the rows.
    EXPECT_TRUE(shell.part_meters.empty());
    audio.per_part = true;
    // There is one meter for three parts. The list must grow to three, keep the level of -6
    // already there and fill the new places with the resting level.
    shell.part_meters = {quova_app_shell::MeterChannel{-6, -3, 0}};
    h.run();
    ASSERT_EQ(shell.part_meters.size(), 3u);
    EXPECT_EQ(shell.part_meters[0].level, -6);
    EXPECT_EQ(shell.part_meters[2].level, quova_app_shell::kRestingMeter.level);
}

}  // namespace
}  // namespace quova_app_views_studio
