// The wiring queue on a compiled tune: ops wait for the routing change before them, are planned against the
// document as it is when their turn comes, and a refusal leaves the document as it was with one notice.
#include "quova/app/control/document/wiring_queue.h"

#include <gtest/gtest.h>

#include "quova/app/control/document/assistant_part_map.h"
#include "quova/app/control/document/part_rows.h"
#include "quova/app/shell/part_routes.h"
#include "quova/app/shell/projection.h"
#include "quova/app/shell/rack_draft_apply.h"

namespace quova_app_control::document {
namespace {

namespace racks = quova_app_racks;
namespace wiring = quova_app_wiring;
using quova_source::model::SourceDocument;
using quova_source::model::SourceKind;

// Each part has its own channel. The oboe's is a parameter so that a test can edit it while an op
// for that part is still waiting.
std::string trio(int oboe_channel) {
    return "X:1\nT:Trio\nM:4/4\nL:1/4\nK:C\n"
           "V:1 name=\"Flute\"\n%%MIDI channel 3\nCDEF|GABc|\n"
           "V:2 name=\"Oboe\"\n%%MIDI channel " +
           std::to_string(oboe_channel) +
           "\ncBAG|FEDC|\n"
           "V:3 name=\"Horn\"\n%%MIDI channel 5\nC,D,E,F,|G,A,B,C|\n";
}

// One plug-in serves all the ops, but each op that targets a new bank gets an instance of its own:
// two such ops leave two racks.
const wiring::NewBankPlugin kOrchestra{"/plugins/Orchestra.vst3", "0123456789ABCDEF0123456789ABCDEF", "Orchestra",
                                       racks::BankAdmission::Curated};

// The part is given by its index in the score, from zero, not by its MIDI channel.
wiring::WiringOp new_bank_for(std::size_t part) {
    return wiring::op::Assign{{wiring::BankTarget::New{kOrchestra}}, part, std::nullopt};
}

/// The application around the queue: a routing change applies its draft to the shell at once and stays
/// pending until the test ends it.
struct Host final : WiringHost {
    // Must stay declared before shell_state, whose initializer reads the session; members are
    // initialized in the order of their declaration.
    ScoreSession session;
    quova_app_shell::ShellState shell_state;
    wiring::Catalog rows;
    bool pending = false;
    bool assignment = false;
    bool other_work = false;
    std::vector<racks::RackDraftApplyRequest> started;
    std::vector<std::size_t> handed_parts;

    explicit Host(const std::string& abc)
        : session(ScoreSession::from_musicxml_source(SourceDocument{abc, 1, SourceKind::Abc})),
          shell_state(quova_app_shell::from_part_rows(part_rows_from_session(session), session.studio.revision)) {}

    // The shell's rows are projected again after the edit. Without that the queue would plan the
    // next op against the channels from before it.
    void edit_source(std::string text) {
        ASSERT_TRUE(session.update_source_text(std::move(text)));
        quova_app_shell::set_studio_projection(shell_state, part_rows_from_session(session), session.studio.revision);
    }

    quova_app_shell::ShellState& shell() override { return shell_state; }
    const wiring::Catalog& catalog() override { return rows; }
    wiring::BusLayouts bank_bus_layouts() override { return {}; }
    bool rack_edit_pending() override { return pending; }
    bool part_assignment_pending() override { return assignment; }
    bool routing_blocked_by_other_work() override { return other_work; }
    void begin_rack_edit(racks::RackDraftApplyRequest request, WiringHandOver& hand_over) override {
        // The draft is applied before the request is moved into the list, since the move would
        // leave nothing to read.
        auto applied = quova_app_shell::apply_rack_draft(shell_state, request.draft, request.runtime, request.catalog);
        EXPECT_TRUE(applied.has_value()) << (applied ? "" : applied.error().message());
        handed_parts.push_back(hand_over.part);
        started.push_back(std::move(request));
        // Stays set until the test clears it, so a test decides when a change is over and the next
        // op may start.
        pending = true;
    }
};

// Turns the route's channel, counted from zero, back into the number written in the score: 2
// becomes 3. It throws if the draft has no member or the first one has no explicit route, which
// fails the test.
std::uint8_t first_member_channel(const racks::RackDraftApplyRequest& request) {
    return static_cast<std::uint8_t>(
        std::get<racks::RackMidiRoute::Explicit>(request.draft.members.at(0).midi.value).channel + 1);
}

TEST(WiringQueue, PartRowsCarryTheScoreChannelAndInstrument) {
    Host host(trio(4));
    const auto state = quova_app_shell::wiring_state(host.shell_state);
    ASSERT_EQ(state.parts.size(), 3u);
    EXPECT_EQ(state.parts[0].name, "Flute");
    // The channels come from the MIDI lines in the text, one for each voice.
    EXPECT_EQ(state.parts[0].score_channel, 3);
    EXPECT_EQ(state.parts[1].score_channel, 4);
    EXPECT_EQ(state.parts[2].score_channel, 5);
}

TEST(WiringQueue, AQueuedOpWaitsForTheChangeBeforeItAndSeesTheEditMadeMeanwhile) {
    Host host(trio(4));
    Documents d;
    WiringQueue queue;
    // The first op starts at once, since nothing is pending, and the second stays in the queue.
    queue_wiring(queue, d, host, {new_bank_for(0), new_bank_for(1)});
    ASSERT_EQ(host.started.size(), 1u);
    EXPECT_EQ(first_member_channel(host.started[0]), 3);
    EXPECT_EQ(queue.ops.size(), 1u);

    // Nothing starts while the change runs, its instrument waits to be assigned, or the audio rebuild it
    // started would refuse the next one.
    drain_wiring_queue(queue, d, host);
    // From here on each drain meets just one obstacle, so each of the three is shown to block by
    // itself: first the pending change, then other work, then the assignment.
    host.pending = false;
    host.other_work = true;
    drain_wiring_queue(queue, d, host);
    host.other_work = false;
    host.assignment = true;
    drain_wiring_queue(queue, d, host);
    EXPECT_EQ(host.started.size(), 1u);
    EXPECT_EQ(queue.ops.size(), 1u);

    // A second list while one runs is refused and leaves the running one alone.
    queue_wiring(queue, d, host, {new_bank_for(2)});
    EXPECT_EQ(d.file_notice, kRackEditWaiting);
    EXPECT_EQ(queue.ops.size(), 1u);

    // The oboe moves from channel 4 to 7 while its op waits. The request then carries 7, so the op
    // was planned when its turn came and not when it was queued.
    host.edit_source(trio(7));
    host.assignment = false;
    drain_wiring_queue(queue, d, host);
    ASSERT_EQ(host.started.size(), 2u);
    EXPECT_EQ(first_member_channel(host.started[1]), 7);
    // Parts are handed over in the order in which they were queued.
    EXPECT_EQ(host.handed_parts, (std::vector<std::size_t>{0, 1}));
    EXPECT_TRUE(queue.ops.empty());
}

TEST(WiringQueue, ARefusedOpAbandonsTheRestWithOneNotice) {
    Host host(trio(4));
    Documents d;
    WiringQueue queue;
    // The third op asks for a channel no bank has; the last two are left out.
    queue_wiring(queue, d, host,
                 {new_bank_for(0), new_bank_for(1), wiring::op::SetChannel{0, 17}, new_bank_for(1), new_bank_for(2)});
    // Ends the first change so that the second can start. Three ops are then left, with the bad
    // channel at their head.
    host.pending = false;
    drain_wiring_queue(queue, d, host);
    ASSERT_EQ(host.started.size(), 2u);
    // A copy of the list itself, so the check after the refusal compares contents with the state
    // before it.
    const auto racks_before = *host.shell_state.racks;
    // A notice already on show must survive: the refusal is added below it on a new line.
    d.file_notice = "Saved trio.qsn";
    host.pending = false;
    drain_wiring_queue(queue, d, host);
    EXPECT_EQ(host.started.size(), 2u);
    EXPECT_TRUE(queue.ops.empty());
    EXPECT_EQ(*host.shell_state.racks, racks_before);
    // Channel 17 is out of range. The two ops behind it would each have made a bank, so they are
    // counted and named by their parts; the refused op is not among them.
    EXPECT_EQ(d.file_notice,
              "Saved trio.qsn\nMIDI channels are 1–16.\n"
              "2 more bank instances were not created; left out: Oboe, Horn.");
}

TEST(WiringQueue, RequestsAreRefusedWhilePlayingOrWhileAChangeWaits) {
    struct Case {
        const char* what;
        bool playing;
        bool pending;
        wiring::WiringOp op;
        std::optional<std::string> notice;  // none: the change starts
    };
    const std::vector<Case> cases{
        {"playing stops a bank change", true, false, new_bank_for(0), "Stop playback to change wiring"},
        {"a label may change while playing", true, false, wiring::op::SetLabel{"Piccolo", 0}, std::nullopt},
        {"a waiting change blocks the next", false, true, new_bank_for(0), std::string(kRackEditWaiting)},
        {"the planner's refusal", false, false, wiring::op::Remove{1}, "This part is not in a bank."},
        {"a free document takes it", false, false, new_bank_for(1), std::nullopt},
    };
    for (const auto& c : cases) {
        Host host(trio(4));
        Documents d;
        WiringQueue queue;
        // Each case starts with part 0 already in a bank and one change started. That is why the
        // count is 1 after a refusal and 2 after a success, and why removing part 1 has no bank to
        // act on.
        queue_wiring(queue, d, host, {new_bank_for(0)});
        // Replaces the pending flag that the setup change has just raised.
        host.pending = c.pending;
        host.shell_state.transport =
            c.playing ? quova_app_shell::Transport::Playing : quova_app_shell::Transport::Stopped;
        // Cleared so that the check sees only what the request itself reports.
        d.file_notice.reset();
        apply_wiring(queue, d, host, wiring::WiringRequest{{}, std::nullopt, c.op, false});
        EXPECT_EQ(d.file_notice, c.notice) << c.what;
        EXPECT_EQ(host.started.size(), c.notice ? 1u : 2u) << c.what;
    }
    // A list is refused whole while playing, even of ops a single request could make.
    Host host(trio(4));
    Documents d;
    WiringQueue queue;
    host.shell_state.transport = quova_app_shell::Transport::Playing;
    queue_wiring(queue, d, host, {wiring::op::SetLabel{"Piccolo", 0}});
    EXPECT_EQ(d.file_notice, "Stop playback to change wiring");
    EXPECT_TRUE(host.started.empty());
    EXPECT_TRUE(queue.ops.empty());
}

TEST(WiringQueue, TheAssistantIsToldWhatBlocksAProposal) {
    struct Case {
        const char* what;
        bool pending;
        bool assignment;
        bool watched;
        bool rerouting;
        std::optional<std::string_view> text;
    };
    // The third row has both a pending change and a rack still re-routing. It expects the waiting
    // text, so the pending change comes first.
    const std::vector<Case> cases{
        {"nothing under way", false, false, false, false, std::nullopt},
        {"a rack still re-routing", false, false, false, true, kReRouting},
        {"a change pending", true, false, false, true, kRackEditWaiting},
        {"an assignment pending", false, true, false, false, kRackEditWaiting},
        {"a proposal still watched", false, false, true, false, kRackEditWaiting},
    };
    for (const auto& c : cases) {
        Host host(trio(4));
        WiringQueue queue;
        host.pending = c.pending;
        host.assignment = c.assignment;
        // No bank was made in this host; the list passed in decides by itself whether a rack
        // counts as re-routing.
        const std::vector<racks::RackId> rerouting =
            c.rerouting ? std::vector<racks::RackId>{1} : std::vector<racks::RackId>{};
        const auto text = vovidar_wiring_blocker(queue, host, c.watched, rerouting);
        // Both sides are compared as views. The view points into text, which lives until the end
        // of the loop body.
        EXPECT_EQ(text ? std::optional<std::string_view>(*text) : std::nullopt, c.text) << c.what;
    }
}

TEST(WiringQueue, TheAssistantsPartMapMarksOnlyTheBanksStillReRouting) {
    Host host(trio(4));
    Documents d;
    WiringQueue queue;
    // The first bank is made at once, the second by the drain after the pending flag is cleared.
    queue_wiring(queue, d, host, {new_bank_for(0), new_bank_for(1)});
    host.pending = false;
    drain_wiring_queue(queue, d, host);
    const auto& racks_now = *host.shell_state.racks;
    ASSERT_EQ(racks_now.size(), 2u);

    // The second rack is the oboe's. Its id alone is passed, so the mark has to appear on part 1
    // and on one bank only.
    const std::vector<racks::RackId> rerouting{racks_now[1].id};
    const auto map = vovidar_part_map(host.shell_state, host.rows, rerouting);
    ASSERT_EQ(map.parts.size(), 3u);
    EXPECT_EQ(map.parts[0].score_channel, 3);
    // Looks for this one kind of issue, so other issues on a route do not disturb the check.
    const auto rerouted = [](const quova_app_racks_part_map::PartRoute& p) {
        return std::ranges::any_of(p.issues, [](const quova_app_racks_part_map::RouteIssue& i) {
            return std::holds_alternative<quova_app_racks_part_map::issue::Rerouting>(i);
        });
    };
    EXPECT_FALSE(rerouted(map.parts[0]));
    EXPECT_TRUE(rerouted(map.parts[1]));
    // The horn was never assigned to a bank and so has nothing to re-route.
    EXPECT_FALSE(rerouted(map.parts[2]));
    ASSERT_EQ(map.banks.size(), 2u);
    EXPECT_EQ(std::ranges::count_if(map.banks, [](const auto& b) { return b.rerouting; }), 1);
}

}  // namespace
}  // namespace quova_app_control::document
