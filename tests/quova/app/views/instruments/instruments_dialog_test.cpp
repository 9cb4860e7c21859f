/*
 * Covers the helpers behind the instruments dialog: the texts of the wiring columns, the choices
 * of the rack routing panel, the confirmation questions and the score channel menu. Most are
 * functions from shell or draft data to text or lists, so the tests build small states with the
 * builders below and compare results. Only the last test draws anything, to see which clicks turn
 * into a channel request. Part and bus numbers count from 0, while the channels shown count from
 * 1.
 */
#include <gtest/gtest.h>

#include "gui/harness.h"
#include "gui/panel.h"
#include "quova/app/shell/shell_action.h"
#include "quova/app/support/palettes.h"

#include "quova/app/shell/part_instruments.h"
#include "quova/app/views/instruments/rack_confirmation.h"
#include "quova/app/views/instruments/rack_routing_panel.h"
#include "quova/app/views/instruments/score_channel_menu.h"
#include "quova/app/views/instruments/wiring_columns.h"

namespace quova_app_views_instruments {
namespace {

namespace part_map = quova_app_racks_part_map;
namespace racks = quova_app_racks;
namespace wiring = quova_app_wiring;
using quova_app_shell::ShellState;
constexpr auto kEn = Lang::English;

// Without a channel both the MIDI route and the output keep their defaults and the bus argument is
// ignored; such a member occupies no bus.
racks::RackMemberRoute member(std::size_t part, std::optional<std::uint8_t> channel, std::uint32_t bus = 0) {
    racks::RackMemberRoute m;
    m.part_index = part;
    if (channel) {
        m.midi.value = racks::RackMidiRoute::Explicit{*channel};
        m.output.value = racks::RackMemberOutput::Bus{bus};
    }
    return m;
}

// All racks use the same path and class, so the id is what tells them apart.
racks::InstrumentRack rack(racks::RackId id, std::vector<racks::RackMemberRoute> members) {
    racks::InstrumentRack r;
    r.id = id;
    r.path = "/p/Synth.vst3";
    r.uid = racks::RackClassRef::explicit_text("0123456789ABCDEF0123456789ABCDEF");
    r.members = std::move(members);
    return r;
}

part_map::PartRoute bank_route(std::uint8_t channel, std::optional<std::uint32_t> port) {
    part_map::PartRoute route;
    // The spaces around the name are there to show that the columns trim it.
    route.sound = part_map::sound::Bank{2, std::string("  Strings "), "Kontakt"};
    route.wired_channel = channel;
    route.port = port;
    route.output = "St. 1";
    return route;
}

TEST(WiringColumns, SoundDecidesBankAndOutput) {
    // A default route has no bank or dedicated instrument and is shown as General MIDI, "GM".
    part_map::PartRoute general;
    part_map::PartRoute dedicated;
    dedicated.sound = part_map::sound::Dedicated{"Surge", "VST3"};
    dedicated.wired_channel = 3;
    part_map::PartRoute unnamed = bank_route(1, 0);
    // Only spaces: once trimmed nothing is left, so the column falls back to the bank's number,
    // "Bank 2".
    std::get<part_map::sound::Bank>(unnamed.sound).name = "  ";
    const std::vector<part_map::PartRoute> routes{general, dedicated, bank_route(5, 0), unnamed};
    using Columns = std::array<std::string, 3>;
    // The columns are bank, channel and output, with a dash where the sound has nothing to show. A
    // dedicated instrument has only its channel.
    EXPECT_EQ(wiring_columns(kEn, routes, 0), (Columns{"GM", "—", "—"}));
    EXPECT_EQ(wiring_columns(kEn, routes, 1), (Columns{"—", "3", "—"}));
    EXPECT_EQ(wiring_columns(kEn, routes, 2), (Columns{"Strings", "5", "St. 1"}));
    EXPECT_EQ(wiring_columns(kEn, routes, 3)[0], "Bank 2");
    // An index past the last route gives three dashes instead of failing.
    EXPECT_EQ(wiring_columns(kEn, routes, 9), (Columns{"—", "—", "—"}));
}

TEST(WiringColumns, ChannelNamesItsPortOnlyWhenTwoPortsShareIt) {
    auto mismatch = bank_route(4, 1);
    // The two issues add their marks to the channel text in turn: "≠7" for the score's channel and
    // "!" for the clash. The tooltip has one line for each, in the same order.
    mismatch.issues = {part_map::issue::Mismatch{7, 4}, part_map::issue::Clash{"Viola"}};
    // Channel 4 occurs on ports 0 and 1, so those rows read A4 and B4. Channel 6 occurs on port 30
    // alone and needs no port letter.
    const std::vector<part_map::PartRoute> routes{bank_route(4, 0), mismatch, bank_route(6, 30)};
    EXPECT_EQ(wiring_columns(kEn, routes, 0)[1], "A4");
    EXPECT_EQ(wiring_columns(kEn, routes, 1)[1], "B4 ≠7 !");
    EXPECT_EQ(wiring_columns(kEn, routes, 2)[1], "6");
    EXPECT_EQ(wiring_columns_tooltip(kEn, routes, 1),
              (std::vector<std::string>{"Score channel 7 → wired to Strings Ch 4",
                                        "Ch 4 is also used by Viola in Strings — this bank is not playing."}));
}

TEST(WiringColumns, MissingPluginIsNamedAsMissing) {
    racks::PartInstrument gone;
    gone.uid = "X";
    gone.path = "/p/Gone.vst3";
    // With no catalogue row to name it, the label uses the file name without its extension. Once a
    // row matches by uid and path, its name and format take over.
    EXPECT_EQ(current_label(kEn, gone, {}, std::nullopt), "Missing instrument · Gone");
    EXPECT_EQ(current_label(kEn, std::nullopt, {}, std::string("Flute")), "General MIDI · Flute");
    quova_app_catalog::InstrumentInfo row;
    row.uid = "X";
    row.path = "/p/Gone.vst3";
    row.name = "Back";
    EXPECT_EQ(current_label(kEn, gone, {row}, std::nullopt), "Back · VST3");
}

ShellState shell_with(std::size_t parts, std::vector<racks::InstrumentRack> list) {
    ShellState shell;
    // Sized before the racks are installed, because their members refer to parts by index.
    shell.parts.resize(parts);
    quova_app_shell::install_instrument_racks(shell, std::move(list));
    return shell;
}

TEST(RackRoutingPanel, AttachablePartsLeaveOtherSharedRacksOut) {
    // Part 0 is alone on a dedicated instrument, parts 1 and 2 share rack 5, part 3 plays in rack 6, part 4 has
    // nothing; the draft edits rack 6 with part 3 detached.
    auto shell = shell_with(
        5, {rack(4, {member(0, std::nullopt)}), rack(5, {member(1, 0), member(2, 1)}), rack(6, {member(3, 0)})});
    racks::RackDraft draft;
    draft.rack_id = 6;
    // Part 3 is offered although rack 6 still holds it, because that is the very rack the draft
    // edits. Parts 1 and 2 are held by rack 5 and appear only in the count of 2.
    EXPECT_EQ(attachable_parts(draft, shell), (std::vector<std::size_t>{0, 3, 4}));
    EXPECT_EQ(parts_held_elsewhere(draft, shell), 2u);
    // Once part 3 is back in the draft, it is a member and no longer a choice.
    draft.members = {member(3, 0)};
    EXPECT_EQ(attachable_parts(draft, shell), (std::vector<std::size_t>{0, 4}));
}

TEST(RackRoutingPanel, FirstFreeBusSkipsMembersAndReturns) {
    racks::RackDraft draft;
    // The members take buses 0 and 2, the third member takes none, and the return below takes bus
    // 1, so 3 is the first one free.
    draft.members = {member(0, 0, 0), member(1, 1, 2), member(2, std::nullopt)};
    racks::DraftReturnRoute route;
    route.output_bus = 1;
    draft.returns = {route};
    EXPECT_EQ(first_free_bus(draft), 3u);
}

TEST(RackRoutingPanel, BusChoicesPreferRuntimeAndAreCapped) {
    quova_app_catalog::InstrumentInfo row;
    row.path = "/p/Synth.vst3";
    row.uid = "0123456789ABCDEF0123456789ABCDEF";
    // Five buses are declared but only two are described; before any runtime data arrives, the
    // choices follow the descriptions.
    row.capabilities.audio_output_buses = 5;
    row.capabilities.audio_outputs = {{0, "Main", 2, true, false}, {1, "Aux", 2, false, false}};
    racks::RackDraftApplyRequest request;
    request.draft.plugin.path = row.path;
    request.draft.plugin.uid = racks::RackClassRef::explicit_text(row.uid);
    auto choices = output_bus_choices(request, {row});
    ASSERT_EQ(choices.size(), 2u);
    EXPECT_EQ(choices[0].active_by_default, true);
    EXPECT_EQ(choices[1].active_by_default, false);
    EXPECT_EQ(choices[1].name, "Aux");
    // The runtime's 300 buses now outweigh the catalogue and are cut to kMaxBusChoices. Names
    // still come from the descriptions by index, and a bus without one, such as index 2, counts as
    // inactive by default.
    request.runtime.bus_channels = std::vector<std::size_t>(300, 2);
    choices = output_bus_choices(request, {row});
    ASSERT_EQ(choices.size(), kMaxBusChoices);
    EXPECT_EQ(choices[0].name, "Main");
    EXPECT_FALSE(choices[2].active_by_default);
    EXPECT_TRUE(output_bus_choices(racks::RackDraftApplyRequest{}, {}).empty());
}

TEST(RackConfirmation, QuestionsNameThePartsConcerned) {
    const std::vector<std::string> names{"Flute", "Oboe"};
    wiring::RackRoutingUi routing;
    // Index 7 has no name in a list of two, so the question says "Missing part".
    routing.confirmation = wiring::confirm::DetachPart{7};
    EXPECT_EQ(rack_confirmation_question(kEn, routing, names),
              "Detach Missing part from this shared rack? Shared state and returns remain with the rack.");
    auto submit = std::make_unique<wiring::SubmitConfirmation>();
    submit->request.draft.members = {member(0, 0), member(1, 1)};
    submit->kind = wiring::SubmitKind::ConvertForAssignment;
    // The pending assignment is for part 1, which puts Oboe at the head of the question, while the
    // list in brackets comes from the members of the draft.
    submit->pending = wiring::RackPendingAssignment{1, std::nullopt};
    routing.confirmation = wiring::confirm::Submit{std::move(submit)};
    EXPECT_EQ(rack_confirmation_question(kEn, routing, names),
              "Oboe belongs to a shared rack. Convert all members (Flute, Oboe) to dedicated instances? Exact shared "
              "interaction and cross-part effects may not be preserved. The requested assignment applies only after "
              "conversion finishes.");
    // With no confirmation pending there is no question, and the text is empty.
    EXPECT_EQ(rack_confirmation_question(kEn, wiring::RackRoutingUi{}, names), "");
}

}  // namespace
}  // namespace quova_app_views_instruments

namespace quova_app_views_instruments::score_channel_menu {
namespace {

// Takes score channels as written, counting from 1, and names the parts P1, P2 and so on in order.
quova_app_shell::ShellState parts_on(std::vector<std::optional<std::uint8_t>> channels) {
    quova_app_shell::ShellState shell;
    for (std::size_t i = 0; i < channels.size(); ++i) {
        quova_app_shell::PartRow row;
        row.name = "P" + std::to_string(i + 1);
        row.score_channel = channels[i];
        shell.parts.push_back(row);
    }
    return shell;
}

TEST(ScoreChannelMenu, RowsNameOtherPartsAndKeepPercussionApart) {
    const auto shell = parts_on({3, 5, 5, 10});
    // Row i stands for channel i + 1, so channel 3 is at index 2 and percussion channel 10 at
    // index 9.
    const auto rows_of_first = rows(shell, 0);
    ASSERT_EQ(rows_of_first.size(), 16u);
    // The fields are label, checked and enabled. The part's own channel is ticked but doesn't list
    // the part itself; channel 5 lists the two others that use it.
    EXPECT_EQ(rows_of_first[2], (ChannelRow{" 3", true, true}));
    EXPECT_EQ(rows_of_first[4], (ChannelRow{" 5  P2, P3", false, true}));
    EXPECT_EQ(rows_of_first[9], (ChannelRow{"10  Percussion", false, false}));
    EXPECT_EQ(rows_of_first[15].label, "16");

    const auto drums = rows(shell, 3);
    // A part on channel 10 can't leave it: the other fifteen rows are disabled, just as row 9 is
    // for the remaining parts.
    for (std::size_t i = 0; i < drums.size(); ++i)
        EXPECT_EQ(drums[i].enabled, i == 9) << i;
    EXPECT_TRUE(drums[9].checked);

    // Index 9 is past the four parts. It is treated like a part without a channel: nothing is
    // ticked and percussion stays closed.
    const auto past = rows(shell, 9);
    EXPECT_FALSE(past[9].enabled);
    EXPECT_TRUE(past[0].enabled);
    EXPECT_FALSE(past[2].checked);
}

TEST(ScoreChannelMenu, AClickAsksForTheChannelOnlyWhileTheScoreCanBeRewritten) {
    struct Case {
        quova_app_shell::Transport transport;
        quova_app_shell::SourceStatus source;
        std::size_t part;
        const char* row;
        bool requested;
    };
    using quova_app_shell::SourceStatus;
    using quova_app_shell::Transport;
    // The first case meets all the conditions. Each of the others breaks one: playback is running,
    // the source has unsaved edits, or the part is percussion.
    const Case cases[] = {
        {Transport::Stopped, SourceStatus::CleanValid, 0, " 5  P2, P3", true},
        {Transport::Playing, SourceStatus::CleanValid, 0, " 5  P2, P3", false},
        {Transport::Stopped, SourceStatus::Edited, 0, " 5  P2, P3", false},
        {Transport::Stopped, SourceStatus::CleanValid, 3, "10  Percussion", false},  // percussion stays put
    };
    for (const auto& c : cases) {
        auto shell = parts_on({3, 5, 5, 10});
        shell.transport = c.transport;
        shell.source_panel.status = c.source;
        // The body doesn't clear the action, so a request made in any frame of the click is still
        // there when checked.
        quova_app_shell::NativeShellAction action;
        gui::Harness h{quova_app_support::theme::font_definitions(), {800, 700}};
        h.set_body([&](gui::Context& ctx) {
            gui::CentralPanel().show(ctx, [&](gui::Ui& menu) { ui(menu, shell, c.part, "P1", action); });
        });
        h.run();
        // Asserted for the refused cases too, so that a missing request can't be the result of a
        // row that wasn't found.
        ASSERT_TRUE(h.click(c.row)) << c.row;
        if (c.requested)
            EXPECT_EQ(action.midi_channel_edit, (std::pair<std::string, std::uint8_t>{"P1", 5}));
        else
            EXPECT_FALSE(action.midi_channel_edit) << c.row;
    }
}

}  // namespace
}  // namespace quova_app_views_instruments::score_channel_menu
