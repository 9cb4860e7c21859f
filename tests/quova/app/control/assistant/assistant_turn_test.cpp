// The assistant driven as the application drives it: prompts sent to a scripted provider on the loopback
// interface, its events drained a frame at a time and its ABC edits applied to a real open document.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "quova/app/assistant/outcome_text.h"
#include "quova/app/assistant/wiring/wiring_replay.h"
#include "quova/app/control/assistant/requests.h"
#include "quova/app/control/assistant/source_changes.h"
#include "quova/app/control/document/assistant_part_map.h"
#include "quova/app/control/document/edit.h"
#include "quova/app/control/document/file_commands.h"
#include "quova/app/control/document/open.h"
#include "quova/app/shell/source_panel.h"
#include "quova/llm/loopback_server.h"

namespace quova_app_control::assistant {
namespace {

namespace fs = std::filesystem;
namespace vov = quova_app_assistant;
using namespace quova_llm_test;

class RecordingDocumentHost final : public document::DocumentHost {
  public:
    quova_app_shell::ShellState shell_state;
    std::unique_ptr<quova_app_support::retirement::LargeDataRetirement> service =
        quova_app_support::retirement::LargeDataRetirement::spawn();
    int stops = 0;
    bool live_effects = false;
    bool effect_capture_running = false;

    quova_app_shell::ShellState& shell() override { return shell_state; }
    bool holds_live_effects() override { return live_effects; }
    bool effect_capture_pending() override { return effect_capture_running; }
    quova_app_support::retirement::LargeDataRetirement& retirement() override { return *service; }
    void request_redraw() override {}
    void set_window_title(const std::string&) override {}
    platform::FileDialogs* dialogs() override { return nullptr; }
    platform::Clipboard* clipboard() override { return nullptr; }
    void stop_audio() override { ++stops; }
    void replace_audio() override {}
    void quit() override {}
    std::string layout_json() override { return {}; }
    void install_layout(quova_app_shell::panels::SavedLayout) override {}
};

class Harness final : public AssistantHost {
  public:
    RecordingDocumentHost doc_host;
    document::Documents d;
    bool routing = false;
    std::optional<fs::path> settings;
    std::optional<std::uint64_t> revealed;

    document::Documents& documents() override { return d; }
    document::DocumentHost& document_host() override { return doc_host; }
    bool rack_routing_pending() override { return routing; }
    void redraw_all() override {}
    void reveal_source_change(std::uint64_t line) override { revealed = line; }
    bool ui_spanish() override { return false; }
    std::optional<fs::path> settings_file() override { return settings; }
    quova_app_racks_part_map::PartMap part_map() override {
        return document::vovidar_part_map(doc_host.shell_state, catalog(), {});
    }
    std::string part_map_json(std::size_t) override { return R"({"parts":[]})"; }
    const quova_app_assistant_wiring::Catalog& catalog() override { return instruments; }
    std::vector<quova_app_assistant_wiring::BankProduct> bank_products() override { return {}; }
    std::optional<std::string> wiring_blocker(bool) override { return std::nullopt; }
    bool wiring_idle() override { return true; }
    void queue_wiring(std::vector<quova_app_wiring::WiringOp>) override {}
    /// The guard detaches the live graph and starts capturing its states; what waited runs when the test ends it.
    std::vector<AssistantContinuation> after_effects;
    bool capture_effects_before(AssistantContinuation then) override {
        doc_host.live_effects = false;
        doc_host.effect_capture_running = true;
        after_effects.push_back(std::move(then));
        return true;
    }

  private:
    quova_app_assistant_wiring::Catalog instruments;
};

constexpr std::string_view kTune = "X:1\nT:Lantern Reel\nM:4/4\nL:1/4\nK:C\nV:1 name=\"Flute\"\nC D E F|]\n";

std::string tool_call(std::string_view name, std::string_view arguments_json) {
    std::string escaped;
    for (char c : arguments_json) {
        if (c == '"' || c == '\\')
            escaped += '\\';
        escaped += c;
    }
    return sse_body({R"({"choices":[{"delta":{"tool_calls":[{"index":0,"id":"call_1","function":{"name":")" +
                         std::string(name) + R"(","arguments":")" + escaped + R"("}}]}}]})",
                     R"({"choices":[{"delta":{},"finish_reason":"tool_calls"}]})", "[DONE]"});
}

std::string reply(std::string_view text) {
    return sse_body({R"({"choices":[{"delta":{"content":")" + std::string(text) + R"("}}]})",
                     R"({"choices":[{"delta":{},"finish_reason":"stop"}]})", "[DONE]"});
}

// An edit that changes the second bar line of the tune, then a closing reply.
ScriptedReply edit_then_reply(std::size_t index, const ReceivedRequest&) {
    if (index % 2 == 0)
        return {200, tool_call("edit_abc", R"({"find":"C D E F","replace":"G A B c"})")};
    return {200, reply("Raised the bar.")};
}

enum class Protocol { OpenAi, Anthropic };

std::string anthropic_tool_call(std::string_view name, std::string_view arguments_json) {
    std::string escaped;
    for (char c : arguments_json) {
        if (c == '"' || c == '\\')
            escaped += '\\';
        escaped += c;
    }
    return sse_body(
        {R"({"type":"message_start","message":{"usage":{"input_tokens":12}}})",
         R"({"type":"content_block_start","index":0,"content_block":{"type":"tool_use","id":"tu_1","name":")" +
             std::string(name) + R"("}})",
         R"({"type":"content_block_delta","index":0,"delta":{"type":"input_json_delta","partial_json":")" + escaped +
             R"("}})",
         R"({"type":"content_block_stop","index":0})",
         R"({"type":"message_delta","delta":{"stop_reason":"tool_use"},"usage":{"output_tokens":5}})",
         R"({"type":"message_stop"})"});
}

std::string anthropic_reply(std::string_view text) {
    return sse_body({R"({"type":"content_block_start","index":0,"content_block":{"type":"text","text":""}})",
                     R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":")" +
                         std::string(text) + R"("}})",
                     R"({"type":"content_block_stop","index":0})",
                     R"({"type":"message_delta","delta":{"stop_reason":"end_turn"},"usage":{"output_tokens":3}})",
                     R"({"type":"message_stop"})"});
}

/// The same edit and reply in the wire form of either protocol.
ScriptedReply edit_then_reply_in(Protocol protocol, std::size_t index) {
    constexpr std::string_view kEdit = R"({"find":"C D E F","replace":"G A B c"})";
    if (protocol == Protocol::Anthropic)
        return {200, index % 2 == 0 ? anthropic_tool_call("edit_abc", kEdit) : anthropic_reply("Raised the bar.")};
    return index % 2 == 0 ? ScriptedReply{200, tool_call("edit_abc", kEdit)}
                          : ScriptedReply{200, reply("Raised the bar.")};
}

class AssistantTurn : public ::testing::Test {
  protected:
    fs::path folder = fs::temp_directory_path() / ("quova-assistant-turn-" + std::to_string(::getpid()));
    Harness host;
    AssistantState state;

    void SetUp() override {
        fs::create_directories(folder);
        ::setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
        document::handle_file_command(host.d, host.doc_host,
                                      document::FileCommand{document::FileCommand::Kind::New, {}});
        settle();
        quova_app_shell::set_source_text(host.doc_host.shell_state, std::string(kTune));
        document::apply_source_edit(host.d, host.doc_host);
        settle();
        ASSERT_EQ(*host.doc_host.shell_state.source_panel.text, kTune);
        state.keys =
            std::make_unique<quova_llm::config::ApiKeyStore>(std::make_unique<platform::MemoryKeyring>(), std::nullopt);
    }
    void TearDown() override { fs::remove_all(folder); }

    void settle() {
        for (int i = 0; i < 2000; ++i) {
            document::retry_source_sync(host.d, host.doc_host);
            document::poll_session_open(host.d, host.doc_host);
            if (!document::open_in_progress(host.d) && host.doc_host.service->is_idle() &&
                !host.doc_host.shell_state.musicxml_retirement_pending)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        FAIL() << "the document did not settle";
    }
    void use_server(const LoopbackServer& server) {
        state.config.backend = quova_llm::config::BackendKind::OpenAi;
        state.config.openai.base_url = server.url("/v1");
        state.config.openai.api_key = "sk-test";
        resolve_active_backend(state);
        ASSERT_FALSE(state.backend_problem) << *state.backend_problem;
    }
    void send(std::string text) {
        vov::AssistantRequests r;
        r.request_prompt_submit_with_images(text, {});
        apply_assistant_requests(state, host, std::move(r));
    }
    // Frames until the request's worker has ended and everything it sent is folded.
    void finish_request() {
        for (int i = 0; i < 5000 && state.request_running(); ++i) {
            drain_vovidar_events(state, host);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_FALSE(state.request_running()) << "the request did not end";
    }
    [[nodiscard]] std::string last_text() const {
        const auto& entries = state.vovidar.entries();
        for (auto it = entries.rbegin(); it != entries.rend(); ++it)
            if (const auto* m = std::get_if<vov::VovidarMessage>(&*it))
                return *m->text;
        return {};
    }
    [[nodiscard]] std::string last_outcome_text() const {
        const auto& entries = state.vovidar.entries();
        for (auto it = entries.rbegin(); it != entries.rend(); ++it)
            if (const auto* o = std::get_if<vov::Outcome>(&*it))
                return vov::display_text(o->outcome);
        return {};
    }
    [[nodiscard]] const std::string& source() const { return *host.doc_host.shell_state.source_panel.text; }
};

class AssistantTurnOverEachProtocol : public AssistantTurn, public ::testing::WithParamInterface<Protocol> {
  protected:
    void use_protocol_server(const LoopbackServer& server) {
        if (GetParam() == Protocol::OpenAi) {
            use_server(server);
            return;
        }
        state.config.backend = quova_llm::config::BackendKind::Anthropic;
        state.config.anthropic.base_url = server.url("/");
        state.config.anthropic.api_key = "sk-ant-test";
        resolve_active_backend(state);
        ASSERT_FALSE(state.backend_problem) << *state.backend_problem;
    }
};

INSTANTIATE_TEST_SUITE_P(Protocols, AssistantTurnOverEachProtocol,
                         ::testing::Values(Protocol::OpenAi, Protocol::Anthropic),
                         [](const auto& info) { return info.param == Protocol::OpenAi ? "OpenAi" : "Anthropic"; });

TEST_F(AssistantTurn, AnEditAskedForStreamsItsReplyAndAppliesToTheScore) {
    LoopbackServer server(edit_then_reply);
    use_server(server);
    send("  raise the first bar  ");
    EXPECT_TRUE(state.vovidar.busy());
    finish_request();
    settle();
    EXPECT_EQ(server.requests().size(), 2u);
    EXPECT_NE(source().find("G A B c"), std::string::npos);
    EXPECT_EQ(host.d.session.source->text, source());
    ASSERT_TRUE(state.vovidar.applied);
    EXPECT_EQ(host.revealed, 6u);
    EXPECT_FALSE(state.vovidar.pending_change);
    EXPECT_EQ(host.d.history->back().origin, "vovidar");
    EXPECT_GE(host.doc_host.stops, 1);
    // The user's message went out trimmed; the reply streamed into the transcript.
    const auto body = server.requests().front().body;
    EXPECT_NE(body.find("raise the first bar"), std::string::npos);
    EXPECT_EQ(body.find("  raise"), std::string::npos);
    EXPECT_NE(last_text().find("Raised the bar."), std::string::npos);

    // The applied change rolls back from the pane.
    vov::AssistantRequests r;
    r.roll_back_applied_change = true;
    apply_assistant_requests(state, host, std::move(r));
    settle();
    EXPECT_EQ(source(), kTune);
    EXPECT_FALSE(state.vovidar.applied);
}

TEST_F(AssistantTurn, AProposalOfTheSameTurnStaysValidAcrossItsOwnEditAndTheEditIsFollowed) {
    LoopbackServer server(edit_then_reply);
    use_server(server);
    send("raise the first bar and put the flute in bank 1");
    vov::WiringProposal proposal;
    proposal.changes.emplace_back();
    proposal.stamp = quova_app_assistant_wiring::stamp_of(host.doc_host.shell_state);
    proposal.waits_for_edits = true;
    state.vovidar.apply_event(vov::event::WiringProposed{proposal});
    finish_request();
    settle();
    ASSERT_TRUE(state.vovidar.applied);
    ASSERT_TRUE(state.vovidar.wiring_proposal);
    EXPECT_FALSE(state.vovidar.wiring_proposal->waits_for_edits);
    EXPECT_EQ(state.vovidar.wiring_proposal->stamp, quova_app_assistant_wiring::stamp_of(host.doc_host.shell_state));
    ASSERT_EQ(state.score_edit_diffs.size(), 1u);
    EXPECT_EQ(state.score_edit_diffs[0].conversation, state.vovidar.active_id);
    EXPECT_EQ(state.score_edit_diffs[0].after.parts.size(), 1u);
}

TEST_F(AssistantTurn, SettingsWithoutAProviderRunTheMockTeacherWhichRevisesTheDemonstrationTitle) {
    state.config.backend = quova_llm::config::BackendKind::Mock;
    resolve_active_backend(state);
    ASSERT_EQ(state.backend_kind, quova_llm::config::BackendKind::Mock);
    EXPECT_FALSE(state.backend_problem);
    send("review this");
    EXPECT_EQ(state.request_model, "mock-local");
    finish_request();
    settle();
    ASSERT_TRUE(state.vovidar.teacher);
    EXPECT_EQ(state.vovidar.teacher->summary, "Try a clearer answer in the source.");
    EXPECT_FALSE(state.vovidar.pending_change);
    EXPECT_TRUE(std::holds_alternative<vov::status::Idle>(state.vovidar.status));
    // A source without the demonstration title: the unchanged source applies like any other change.
    EXPECT_EQ(source(), kTune);
    EXPECT_TRUE(last_outcome_text().starts_with("Applied to the score")) << last_outcome_text();

    std::string demo(kTune);
    demo.replace(demo.find("T:Lantern Reel"), 14, "T:The Lantern Keeper");
    quova_app_shell::set_source_text(host.doc_host.shell_state, demo);
    document::apply_source_edit(host.d, host.doc_host);
    settle();
    send("review it again");
    finish_request();
    settle();
    EXPECT_NE(source().find("T:The Lantern Keeper (revised)\n"), std::string::npos) << source();
    EXPECT_EQ(host.d.session.source->text, source());
    EXPECT_TRUE(state.vovidar.applied);
}

TEST_P(AssistantTurnOverEachProtocol, AnEditArrivingDuringPlaybackWaitsAndAppliesOnceItStops) {
    LoopbackServer server([protocol = GetParam()](std::size_t index, const ReceivedRequest&) {
        return edit_then_reply_in(protocol, index);
    });
    use_protocol_server(server);
    host.doc_host.shell_state.transport = quova_app_shell::Transport::Playing;
    send("raise the first bar");
    finish_request();
    for (int i = 0; i < 3; ++i)
        drain_vovidar_events(state, host);
    EXPECT_EQ(source(), kTune);
    ASSERT_TRUE(state.vovidar.pending_change);
    EXPECT_EQ(last_outcome_text(), "Waiting: stop playback to apply these edits");

    host.doc_host.shell_state.transport = quova_app_shell::Transport::Stopped;
    drain_vovidar_events(state, host);
    settle();
    EXPECT_NE(source().find("G A B c"), std::string::npos);
    EXPECT_FALSE(state.vovidar.pending_change);
}

TEST_F(AssistantTurn, WhileARoutingChangeRunsTheEditWaitsForTheAudioEngine) {
    LoopbackServer server(edit_then_reply);
    use_server(server);
    host.routing = true;
    send("raise the first bar");
    finish_request();
    EXPECT_EQ(source(), kTune);
    EXPECT_EQ(state.waiting, WaitingOperation::Apply);
    EXPECT_EQ(last_outcome_text(), "Waiting: the edits apply when the audio engine is ready");

    host.routing = false;
    tick_waiting_operation(state, host);
    settle();
    EXPECT_NE(source().find("G A B c"), std::string::npos);
    EXPECT_EQ(state.waiting, WaitingOperation::Nothing);
}

TEST_F(AssistantTurn, AnEditAndItsRollbackWaitForTheLiveEffectStatesToBeCaptured) {
    LoopbackServer server(edit_then_reply);
    use_server(server);
    host.doc_host.live_effects = true;
    send("raise the first bar");
    finish_request();
    for (int i = 0; i < 3; ++i)
        drain_vovidar_events(state, host);
    EXPECT_EQ(source(), kTune) << "nothing is applied while the effect states are being taken";
    EXPECT_EQ(last_outcome_text(), "Waiting: the edits apply when the audio engine is ready");
    ASSERT_EQ(host.after_effects.size(), 1u) << "the capture is asked for once, not every frame";

    host.doc_host.effect_capture_running = false;
    host.after_effects[0](state, host);
    settle();
    EXPECT_NE(source().find("G A B c"), std::string::npos);
    EXPECT_EQ(state.waiting, WaitingOperation::Nothing);

    host.doc_host.live_effects = true;
    rollback_vovidar_source_change(state, host);
    EXPECT_NE(source().find("G A B c"), std::string::npos);
    EXPECT_EQ(state.waiting, WaitingOperation::Rollback);
    tick_waiting_operation(state, host);
    ASSERT_EQ(host.after_effects.size(), 2u);
    host.doc_host.effect_capture_running = false;
    host.after_effects[1](state, host);
    settle();
    EXPECT_EQ(source(), kTune);
    EXPECT_EQ(state.waiting, WaitingOperation::Nothing);
}

TEST_P(AssistantTurnOverEachProtocol, ADroppedConnectionOrAnErrorStatusFailsTheTurnAndThePaneCanSendAgain) {
    LoopbackServer server([anthropic = GetParam() == Protocol::Anthropic](std::size_t index, const ReceivedRequest&) {
        ScriptedReply r{200, anthropic ? anthropic_reply("Fine again.") : reply("Fine again.")};
        if (index == 0)
            r.drop_after = 20;
        if (index == 1)
            r = {500, R"({"error":{"message":"overloaded"}})", "application/json"};
        return r;
    });
    use_protocol_server(server);
    for (int attempt = 0; attempt < 2; ++attempt) {
        send("hello");
        finish_request();
        EXPECT_TRUE(std::holds_alternative<vov::status::Failed>(state.vovidar.status)) << attempt;
        EXPECT_FALSE(state.vovidar.busy());
    }
    send("hello");
    finish_request();
    EXPECT_TRUE(std::holds_alternative<vov::status::Idle>(state.vovidar.status));
    EXPECT_NE(last_text().find("Fine again."), std::string::npos);
    EXPECT_EQ(source(), kTune);
}

TEST_F(AssistantTurn, ASpentBudgetRefusesThePromptInTheTranscriptAndSendsNothing) {
    LoopbackServer server(edit_then_reply);
    use_server(server);
    state.config.budget.session_usd = 0.5;
    state.vovidar.spent_micro_usd = 500'000;
    send("raise the first bar");
    EXPECT_FALSE(state.request_running());
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(last_text(),
              "Vovidar budget reached: about $0.50 of the $0.50 session budget spent. "
              "Raise or clear the budget in Vovidar settings to keep going.");
    // Nothing failed, so the pane shows no failed reply.
    EXPECT_TRUE(std::holds_alternative<vov::status::Idle>(state.vovidar.status));

    state.config.budget.session_usd = 0.0;  // no budget
    send("raise the first bar");
    finish_request();
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(AssistantTurn, TheRequestDescribesTheCompiledScoreAndItsPartsNotThePlaceholder) {
    LoopbackServer server([](std::size_t, const ReceivedRequest&) { return ScriptedReply{200, reply("Hi.")}; });
    use_server(server);
    ASSERT_EQ(host.d.session.score.metadata.title, document::kPlaceholderTitle);
    send("what is this?");
    finish_request();
    const auto body = server.requests().at(0).body;
    EXPECT_NE(body.find("title: Lantern Reel"), std::string::npos) << body;
    EXPECT_EQ(body.find(document::kPlaceholderTitle), std::string::npos);
    EXPECT_NE(body.find("program"), std::string::npos);
    EXPECT_NE(body.find("Part map at the start of this turn"), std::string::npos);
    EXPECT_NE(body.find("call propose_wiring"), std::string::npos);
}

TEST_F(AssistantTurn, TheMusiciansSelectionGoesWithTheRequest) {
    LoopbackServer server([](std::size_t, const ReceivedRequest&) { return ScriptedReply{200, reply("Hi.")}; });
    use_server(server);
    using quova_score::selection::ScoreAnchor;
    host.doc_host.shell_state.selection =
        quova_score::selection::Selection{ScoreAnchor::measure({7}), {ScoreAnchor::measure({7})}, 1920, 480};
    send("what about this bar?");
    finish_request();
    const auto body = server.requests().at(0).body;
    EXPECT_NE(body.find("selection_scope: measure:7"), std::string::npos) << body;
}

TEST_F(AssistantTurn, SubmitAndCancelInOneFrameStartTheRequestAndStopIt) {
    LoopbackServer server([](std::size_t, const ReceivedRequest&) {
        ScriptedReply slow{200, reply("late")};
        slow.pause_before_body = std::chrono::milliseconds(300);
        return slow;
    });
    use_server(server);
    vov::AssistantRequests r;
    r.request_prompt_submit_with_images("hello", {});
    r.cancel_prompt = true;
    apply_assistant_requests(state, host, std::move(r));
    EXPECT_TRUE(state.cancel->load());
    finish_request();
    EXPECT_FALSE(state.vovidar.busy());
    EXPECT_EQ(last_text().find("late"), std::string::npos);
}

TEST_F(AssistantTurn, NewSettingsStopTheRunningRequestAndAFailedSaveIsShown) {
    LoopbackServer server([](std::size_t, const ReceivedRequest&) {
        ScriptedReply slow{200, reply("late")};
        slow.pause_before_body = std::chrono::milliseconds(300);
        return slow;
    });
    use_server(server);
    send("hello");
    const auto running = state.cancel;
    // A folder where the file should be: the save fails, the settings still apply.
    host.settings = folder / "blocked";
    fs::create_directories(*host.settings);
    auto config = state.config;
    config.openai.model = "another-model";
    vov::AssistantRequests r;
    r.config = config;
    apply_assistant_requests(state, host, std::move(r));
    EXPECT_TRUE(running->load());
    EXPECT_EQ(state.config.openai.model, "another-model");
    ASSERT_TRUE(state.settings_status);
    EXPECT_TRUE(state.settings_status->starts_with("Error: ")) << *state.settings_status;
    finish_request();

    host.settings = folder / "vovidar.json";
    vov::AssistantRequests again;
    again.config = config;
    apply_assistant_requests(state, host, std::move(again));
    EXPECT_EQ(state.settings_status, "Backend ready.");
    std::ifstream written(*host.settings);
    std::string file((std::istreambuf_iterator<char>(written)), {});
    EXPECT_EQ(file.find("sk-test"), std::string::npos);
}

TEST_F(AssistantTurn, ATestPingStillConnectingKeepsTheConversationShownUntilItEnds) {
    LoopbackServer server([](std::size_t, const ReceivedRequest&) {
        ScriptedReply slow{200, reply("pong")};
        slow.pause_before_body = std::chrono::milliseconds(300);
        return slow;
    });
    use_server(server);
    const auto shown = state.vovidar.active().id;
    vov::AssistantRequests test;
    test.test_connection = state.config;
    apply_assistant_requests(state, host, std::move(test));
    EXPECT_EQ(state.settings_status, "Sent test ping…");
    vov::AssistantRequests fresh;
    fresh.new_conversation = true;
    apply_assistant_requests(state, host, std::move(fresh));
    EXPECT_EQ(state.vovidar.active().id, shown);
    finish_request();
    EXPECT_EQ(state.vovidar.active().id, shown);
    EXPECT_NE(last_text().find("pong"), std::string::npos);
    EXPECT_FALSE(state.vovidar.busy());
}

// A server that cannot be reached: the settings' Test says so once the ping has failed, in place of the "Backend
// ready." that its Apply showed, and a question sent to it shows in the chat with the failure as a sentence under it.
TEST_F(AssistantTurn, AnUnreachableServerIsToldByTestAndUnderTheQuestion) {
    {
        LoopbackServer closed([](std::size_t, const ReceivedRequest&) { return ScriptedReply{200, reply("")}; });
        use_server(closed);
    }  // nothing listens there any more
    const std::string unreachable = "request failed: no server answered at 127.0.0.1 port ";
    vov::AssistantRequests test;
    test.test_connection = state.config;
    apply_assistant_requests(state, host, std::move(test));
    EXPECT_EQ(state.settings_status, "Sent test ping…");
    finish_request();
    ASSERT_TRUE(state.settings_status);
    EXPECT_TRUE(state.settings_status->starts_with("Error: " + unreachable)) << *state.settings_status;

    send("is this the end of the bridge?");
    finish_request();
    std::vector<std::string> after_question;
    bool asked = false;
    for (const auto& entry : state.vovidar.entries()) {
        const auto* message = std::get_if<vov::VovidarMessage>(&entry);
        if (message == nullptr) {
            continue;
        }
        if (asked) {
            after_question.push_back(*message->text);
        }
        asked |= message->role == vov::ChatRole::User && *message->text == "is this the end of the bridge?";
    }
    ASSERT_TRUE(asked);
    ASSERT_EQ(after_question.size(), 1u);
    EXPECT_TRUE(after_question[0].starts_with("(Stream error: " + unreachable)) << after_question[0];
    EXPECT_TRUE(after_question[0].ends_with("; check that it is running and that the address is right)"));
}

TEST_F(AssistantTurn, AScoreKeptAsMusicXmlGetsTheReadOnlyRulesAndNoSource) {
    quova_source::model::SourceDocument xml;
    xml.kind = quova_source::model::SourceKind::MusicXml;
    xml.revision = 1;
    xml.text = R"(<?xml version="1.0"?><score-partwise version="4.0"><part-list><score-part id="P1">)"
               R"(<part-name>Oboe</part-name></score-part></part-list><part id="P1"><measure number="1">)"
               R"(<attributes><divisions>1</divisions></attributes><note><pitch><step>C</step><octave>4</octave>)"
               R"(</pitch><duration>4</duration></note></measure></part></score-partwise>)";
    host.d.session = document::ScoreSession::from_musicxml_source(std::move(xml));
    LoopbackServer server([](std::size_t, const ReceivedRequest&) { return ScriptedReply{200, reply("Hi.")}; });
    use_server(server);
    send("add a flute");
    finish_request();
    const auto body = server.requests().at(0).body;
    EXPECT_NE(body.find("You cannot change or propose wiring in this conversation"), std::string::npos);
    EXPECT_EQ(body.find("\"edit_abc\""), std::string::npos);
}

TEST_F(AssistantTurn, ARejectedProposalIsToldToTheModelAsRejectedOrAsStaleOnceTheWiringMoved) {
    const auto propose = [&] {
        vov::WiringProposal proposal;
        proposal.changes.emplace_back();
        proposal.stamp = quova_app_assistant_wiring::stamp_of(host.doc_host.shell_state);
        state.vovidar.apply_event(vov::event::WiringProposed{proposal});
    };
    const auto reject = [&] {
        vov::AssistantRequests r;
        r.reject_wiring_proposal = true;
        apply_assistant_requests(state, host, std::move(r));
        EXPECT_FALSE(state.vovidar.wiring_proposal.has_value());
        return state.vovidar.take_outcome_note(host.doc_host.shell_state.source_panel.compiled_revision).value_or("");
    };
    propose();
    EXPECT_NE(reject().find("the user rejected your wiring proposal"), std::string::npos);
    EXPECT_EQ(last_outcome_text(), "Wiring proposal rejected — nothing changed");

    propose();
    ++host.doc_host.shell_state.rack_generation;
    EXPECT_NE(reject().find("your wiring proposal was NOT applied (Wiring changed since this proposal.)"),
              std::string::npos);
    EXPECT_EQ(last_outcome_text(), "Wiring not applied: Wiring changed since this proposal.");
}

}  // namespace
}  // namespace quova_app_control::assistant
