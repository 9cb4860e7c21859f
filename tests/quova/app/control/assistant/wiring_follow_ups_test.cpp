// An accepted wiring proposal driven through the real wiring queue on a compiled trio: its changes go one routing
// change at a time, and once the queue has run dry the conversation is told what landed; refusals keep or close
// the card; applied score edits report their wiring once the routing has settled.
#include "quova/app/control/assistant/wiring_follow_ups.h"

#include <gtest/gtest.h>

#include <functional>

#include "quova/app/assistant/outcome_text.h"
#include "quova/app/control/assistant/requests.h"
#include "quova/app/control/document/assistant_part_map.h"
#include "quova/app/control/document/part_rows.h"
#include "quova/app/control/document/wiring_queue.h"
#include "quova/app/shell/projection.h"
#include "quova/app/shell/rack_draft_apply.h"
#include "quova/app/shell/track_controls.h"

namespace quova_app_control::assistant {
namespace {

namespace vov = quova_app_assistant;
namespace wiring = quova_app_assistant_wiring;
namespace racks = quova_app_racks;
using quova_source::model::SourceDocument;
using quova_source::model::SourceKind;

constexpr std::string_view kTrio =
    "X:1\nT:Trio\nM:4/4\nL:1/4\nK:C\n"
    "V:1 name=\"Flute\"\n%%MIDI channel 3\nCDEF|GABc|\n"
    "V:2 name=\"Oboe\"\n%%MIDI channel 4\ncBAG|FEDC|\n"
    "V:3 name=\"Horn\"\n%%MIDI channel 5\nC,D,E,F,|G,A,B,C|\n";

const quova_app_wiring::NewBankPlugin kOrchestra{"/plugins/Orchestra.vst3", "0123456789ABCDEF0123456789ABCDEF",
                                                 "Orchestra", racks::BankAdmission::Curated};

class ShellHost final : public document::DocumentHost {
  public:
    quova_app_shell::ShellState shell_state;
    std::unique_ptr<quova_app_support::retirement::LargeDataRetirement> service =
        quova_app_support::retirement::LargeDataRetirement::spawn();

    quova_app_shell::ShellState& shell() override { return shell_state; }
    quova_app_support::retirement::LargeDataRetirement& retirement() override { return *service; }
    void request_redraw() override {}
    void set_window_title(const std::string&) override {}
    platform::FileDialogs* dialogs() override { return nullptr; }
    platform::Clipboard* clipboard() override { return nullptr; }
    void stop_audio() override {}
    void replace_audio() override {}
    void quit() override {}
    std::string layout_json() override { return {}; }
    void install_layout(quova_app_shell::panels::SavedLayout) override {}
};

/// The application around the assistant: a routing change applies its draft to the shell at once and stays
/// pending until the test lands it.
class Harness final : public AssistantHost, public document::WiringHost {
  public:
    document::ScoreSession session{
        document::ScoreSession::from_musicxml_source(SourceDocument{std::string(kTrio), 1, SourceKind::Abc})};
    ShellHost doc_host;
    document::Documents d;
    document::WiringQueue queue;
    wiring::Catalog instruments;
    bool pending = false;
    std::size_t started = 0;
    std::chrono::steady_clock::time_point clock{};

    Harness() {
        doc_host.shell_state =
            quova_app_shell::from_part_rows(document::part_rows_from_session(session), session.studio.revision);
    }
    quova_app_shell::ShellState& live() { return doc_host.shell_state; }
    /// The running routing change ends; the next queued op starts.
    void land() {
        pending = false;
        document::drain_wiring_queue(queue, d, *this);
    }

    // AssistantHost
    document::Documents& documents() override { return d; }
    document::DocumentHost& document_host() override { return doc_host; }
    bool rack_routing_pending() override { return pending; }
    void redraw_all() override {}
    void reveal_source_change(std::uint64_t) override {}
    bool ui_spanish() override { return false; }
    std::optional<std::filesystem::path> settings_file() override { return std::nullopt; }
    quova_app_racks_part_map::PartMap part_map() override {
        return document::vovidar_part_map(live(), instruments, {});
    }
    const wiring::Catalog& catalog() override { return instruments; }
    std::vector<wiring::BankProduct> bank_products() override { return {{kOrchestra, "Orchestra"}}; }
    std::optional<std::string> wiring_blocker(bool watched) override {
        return document::vovidar_wiring_blocker(queue, *this, watched, {});
    }
    bool wiring_idle() override { return !pending && queue.ops.empty(); }
    void queue_wiring(std::vector<quova_app_wiring::WiringOp> ops) override {
        document::queue_wiring(queue, d, *this, std::move(ops));
    }
    std::chrono::steady_clock::time_point now() override { return clock; }

    // WiringHost
    quova_app_shell::ShellState& shell() override { return live(); }
    bool rack_edit_pending() override { return pending; }
    bool part_assignment_pending() override { return false; }
    quova_app_wiring::BusLayouts bank_bus_layouts() override { return {}; }
    void begin_rack_edit(racks::RackDraftApplyRequest request, document::WiringHandOver&) override {
        auto applied = quova_app_shell::apply_rack_draft(live(), request.draft, request.runtime, request.catalog);
        ASSERT_TRUE(applied.has_value()) << applied.error().message();
        ++started;
        pending = true;
    }
};

/// A proposal of these lines, planned against the shell as it is now.
void propose(Harness& host, AssistantState& state, std::vector<wiring::LineRequest> lines) {
    const auto products = host.bank_products();
    auto planned = wiring::replay(host.live(), host.instruments, products, lines, {});
    ASSERT_TRUE(planned.has_value());
    vov::WiringProposal proposal;
    for (auto& p : *planned)
        proposal.changes.push_back(std::move(p.change));
    proposal.quoted_request = "put the flute and the oboe in a new bank";
    proposal.stamp = wiring::stamp_of(host.live());
    state.vovidar.apply_event(vov::event::WiringProposed{std::move(proposal)});
}

void accept(Harness& host, AssistantState& state) {
    vov::AssistantRequests r;
    r.apply_wiring_proposal = true;
    apply_assistant_requests(state, host, std::move(r));
}

std::string last_outcome_text(const AssistantState& state) {
    const auto& entries = state.vovidar.entries();
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
        if (const auto* o = std::get_if<vov::Outcome>(&*it))
            return vov::display_text(o->outcome);
    return {};
}

std::size_t outcomes(const AssistantState& state) {
    const auto& entries = state.vovidar.entries();
    return std::size_t(std::count_if(entries.begin(), entries.end(),
                                     [](const auto& e) { return std::holds_alternative<vov::Outcome>(e); }));
}

class WiringFollowUps : public ::testing::Test {
  protected:
    Harness host;
    AssistantState state;

    void propose(std::vector<wiring::LineRequest> lines) { assistant::propose(host, state, std::move(lines)); }
    void accept() { assistant::accept(host, state); }
    [[nodiscard]] std::string last_outcome_text() const { return assistant::last_outcome_text(state); }
    [[nodiscard]] std::size_t outcomes() const { return assistant::outcomes(state); }
};

const vov::ProposedAction kNewBank{vov::proposed::NewBank{"Orchestra", std::nullopt}};

TEST_F(WiringFollowUps, AnAcceptedProposalGoesThroughTheQueueAndIsReportedOnceItLanded) {
    propose({{"1", kNewBank}, {"2", kNewBank}});
    accept();
    EXPECT_FALSE(state.vovidar.wiring_proposal);
    ASSERT_TRUE(state.proposal_watch);
    EXPECT_EQ(host.started, 1u);
    EXPECT_EQ(host.queue.ops.size(), 1u);

    // While a change runs or an op waits, a newer proposal is blocked and nothing is reported yet.
    propose({{"3", kNewBank}});
    settle_vovidar_wiring(state, host);
    EXPECT_EQ(state.vovidar.wiring_blocker, document::kRackEditWaiting);
    accept();
    EXPECT_TRUE(state.vovidar.wiring_proposal);
    EXPECT_EQ(outcomes(), 0u);
    state.vovidar.apply_event(vov::event::WiringClosed{});

    host.land();
    EXPECT_EQ(host.started, 2u);
    settle_vovidar_wiring(state, host);
    EXPECT_TRUE(state.proposal_watch);
    host.land();
    settle_vovidar_wiring(state, host);
    EXPECT_FALSE(state.proposal_watch);

    // Both parts now play in the new bank on their own channels, and the model is told so.
    const auto map = host.part_map();
    ASSERT_EQ(map.banks.size(), 1u);
    EXPECT_EQ(std::get<quova_app_racks_part_map::sound::Bank>(map.parts[1].sound).number, map.banks[0].number);
    EXPECT_TRUE(last_outcome_text().starts_with("Wiring applied:\n")) << last_outcome_text();
    const auto note = state.vovidar.take_outcome_note(0).value_or("");
    EXPECT_NE(note.find("the user applied your wiring proposal: Flute: GM · Ch 3 → Bank 1 · Orchestra · Ch 3"),
              std::string::npos)
        << note;
}

TEST_F(WiringFollowUps, AChangeRefusedWhenItsTurnCameIsReportedAsPartlyApplied) {
    propose({{"1", kNewBank}, {"2", kNewBank}});
    host.d.file_notice = "Saved trio.qsn";
    accept();
    // Playback starts while the first change runs: the second is refused when its turn comes.
    host.live().transport = quova_app_shell::Transport::Playing;
    host.land();
    settle_vovidar_wiring(state, host);
    EXPECT_EQ(host.started, 1u);
    EXPECT_TRUE(last_outcome_text().starts_with(
        "Wiring only partly applied (1 of 2 changes): Saved trio.qsn\nStop playback to change wiring\n"))
        << last_outcome_text();
}

TEST(WiringFollowUpsRefusal, ARefusedAcceptKeepsTheCardOrClosesItWithTheReason) {
    struct Case {
        const char* what;
        std::function<void(Harness&, vov::VovidarState&)> before;
        bool card_kept;
        bool invalidated;
        std::string outcome;
    };
    const std::vector<Case> cases{
        {"the turn's edits still wait",
         [](Harness&, vov::VovidarState& v) {
             v.wiring_proposal->waits_for_edits = true;
             v.pending_change = quova_llm::teacher::SourceChange{};
         },
         true, false, ""},
        {"the racks changed since", [](Harness& h, vov::VovidarState&) { ++h.live().rack_generation; }, true, true, ""},
        {"the edits never came", [](Harness&, vov::VovidarState& v) { v.wiring_proposal->waits_for_edits = true; },
         true, true, ""},
        {"the bank it names is gone",
         [](Harness&, vov::VovidarState& v) {
             v.wiring_proposal->changes[0].action = vov::ProposedAction{vov::proposed::AssignBank{9, std::nullopt}};
         },
         false, false, "Wiring not applied: This bank no longer exists."},
    };
    for (const auto& c : cases) {
        Harness fresh;
        AssistantState s;
        assistant::propose(fresh, s, {{"1", kNewBank}});
        c.before(fresh, s.vovidar);
        assistant::accept(fresh, s);
        EXPECT_EQ(fresh.started, 0u) << c.what;
        EXPECT_FALSE(s.proposal_watch) << c.what;
        EXPECT_EQ(s.vovidar.wiring_proposal.has_value(), c.card_kept) << c.what;
        EXPECT_EQ(s.vovidar.wiring_proposal && s.vovidar.wiring_proposal->invalidated, c.invalidated) << c.what;
        EXPECT_EQ(assistant::last_outcome_text(s), c.outcome) << c.what;
    }
}

TEST_F(WiringFollowUps, AScoreEditReportsItsWiringOnceTheRoutingSettledOrAfterFiveSeconds) {
    const auto before = host.part_map();
    auto without_horn = before;
    without_horn.parts.pop_back();
    const auto edit = [&](std::uint64_t conversation) {
        auto diff = vov::PendingScoreEditDiff::make(conversation, without_horn, before, 2, host.clock);
        diff.routed_channels_generation = host.live().routed_channels_generation;
        state.score_edit_diffs.push_back(std::move(diff));
    };
    edit(state.vovidar.active_id);
    host.clock += std::chrono::seconds(4);
    settle_vovidar_wiring(state, host);
    EXPECT_EQ(outcomes(), 0u);
    host.clock += std::chrono::seconds(1);
    settle_vovidar_wiring(state, host);
    EXPECT_TRUE(state.score_edit_diffs.empty());
    EXPECT_EQ(last_outcome_text(), "Added Horn (GM · Ch 5)");

    // The routing reporting a channel for every part settles it at once, in the conversation that made it.
    const auto other = state.vovidar.active_id;
    state.vovidar.new_conversation();
    edit(other);
    quova_app_shell::set_routed_part_channels(host.live(), {3, 4});
    settle_vovidar_wiring(state, host);
    EXPECT_EQ(state.score_edit_diffs.size(), 1u);
    quova_app_shell::set_routed_part_channels(host.live(), {3, 4, 5});
    settle_vovidar_wiring(state, host);
    EXPECT_TRUE(state.score_edit_diffs.empty());
    EXPECT_EQ(outcomes(), 0u);
    state.vovidar.switch_conversation(other);
    EXPECT_EQ(outcomes(), 2u);

    // An edit that changed no routing reports nothing.
    state.score_edit_diffs.push_back(vov::PendingScoreEditDiff::make(other, before, before, 3, host.clock));
    host.clock += std::chrono::seconds(6);
    settle_vovidar_wiring(state, host);
    EXPECT_EQ(outcomes(), 2u);
}

}  // namespace
}  // namespace quova_app_control::assistant
