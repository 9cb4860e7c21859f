/*
 * Follows the assistant's events from a chat backend to the state the window shows. A ChannelSink
 * puts them into a bounded channel, a receiver takes them out, and VovidarState folds them into
 * entries, status and cost. Two scripted backends play the model, one for the plain worker and one
 * for the tool session that edits the source. Tests that spawn a worker poll its receiver until it
 * reports disconnected, which is how the end of a worker shows, and give up after ten seconds so
 * that a stuck worker can't hang the run.
 */
#include "quova/app/assistant/worker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/utf8.h"
#include "quova/app/assistant/drain.h"
#include "quova/app/assistant/state.h"

namespace {

using namespace quova_app_assistant;
namespace chat = quova_llm::chat;

// Each call makes a new flag, so cancelling one turn can't reach another test.
CancelFlag fresh_flag() {
    return std::make_shared<std::atomic<bool>>(false);
}

// Takes what is queued at the moment and doesn't wait for more. It expects backend events alone:
// std::get throws on any other kind.
std::vector<chat::ChatEvent> drain(EventReceiver& receiver) {
    std::vector<chat::ChatEvent> out;
    while (auto event = receiver.try_receive()) {
        out.push_back(std::get<event::Backend>(*event).event);
    }
    return out;
}

TEST(ChannelSink, ALargeFragmentArrivesInPiecesThatSplitNoCharacter) {
    EventChannel channel = EventChannel::make();
    ChannelSink sink(channel.sender, fresh_flag());
    std::string text;
    // Each round adds six bytes, so the loop stops after 33,334 rounds with 200,004 bytes, the
    // first multiple of six that reaches the limit.
    while (text.size() < 200'000) {
        text += "aé€";  // one, two and three bytes, so that cuts fall inside characters
    }
    ASSERT_TRUE(sink.emit(chat::event::TextDelta{text}));
    VovidarState state;
    // The sink sends nothing but text in this test, so the state is given the Started event
    // directly before the pieces are applied.
    state.apply_event(event::Backend{chat::event::Started{"m"}});
    std::size_t pieces = 0;
    while (auto event = channel.receiver.try_receive()) {
        const auto& piece = std::get<chat::event::TextDelta>(std::get<event::Backend>(*event).event).text;
        EXPECT_LE(piece.size(), kMaxEventTextBytes);
        EXPECT_TRUE(base::is_valid_utf8(piece));
        state.apply_event(std::move(*event));
        ++pieces;
    }
    // Four pieces for 200,004 bytes: the sink fills events close to the limit instead of sending
    // many small ones. The two checks below show that the cuts lose and repeat nothing.
    EXPECT_EQ(pieces, 4U);
    EXPECT_EQ(state.partial_reply, text);
    EXPECT_EQ(sink.reply_text(), text);
}

TEST(ChannelSink, AFullChannelGathersTextAndSendsItBeforeTheNextBoundary) {
    EventChannel channel = EventChannel::make();
    ChannelSink sink(channel.sender, fresh_flag());
    // Fills the channel to its bound while nobody reads, so the text that follows finds no room.
    // Those two emits must still succeed, because the sink holds the text back instead of blocking
    // or failing.
    for (std::size_t i = 0; i < kEventChannelBound; ++i) {
        ASSERT_TRUE(sink.emit(chat::event::Usage{}));
    }
    ASSERT_TRUE(sink.emit(chat::event::TextDelta{"one "}));
    ASSERT_TRUE(sink.emit(chat::event::TextDelta{"two"}));
    // The boundary waits for room; the UI thread makes some.
    std::thread ui([&] {
        // The pause gives the emit below time to meet the full channel and wait.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Takes exactly as many events as were queued as filler. The channel keeps its order, so
        // the gathered text and the tool result are left for drain() after the join.
        for (std::size_t i = 0; i < kEventChannelBound; ++i) {
            (void)channel.receiver.try_receive();
        }
    });
    ASSERT_TRUE(sink.emit(chat::event::ToolResult{"t1", "abc_read", "ok", true}));
    // The receiver has to be back in the hands of one thread before it is drained here.
    ui.join();
    const auto rest = drain(channel.receiver);
    ASSERT_EQ(rest.size(), 2U);
    // The two held fragments arrive joined as one event, ahead of the tool result, so the order of
    // the conversation is kept.
    EXPECT_EQ(std::get<chat::event::TextDelta>(rest[0]).text, "one two");
    EXPECT_TRUE(std::holds_alternative<chat::event::ToolResult>(rest[1]));
    // Text from before a tool result doesn't count as the reply, so "one two" is gone from it
    // although it was sent.
    EXPECT_TRUE(sink.reply_text().empty());
}

TEST(ChannelSink, AGoneReceiverFailsEverySend) {
    EventChannel channel = EventChannel::make();
    ChannelSink sink(channel.sender, fresh_flag());
    { EventReceiver gone = std::move(channel.receiver); }
    // The receiver died at the end of the block above. Text that a full channel would merely hold
    // back must fail here at once, so that a backend can learn that nobody is listening.
    const auto sent = sink.emit(chat::event::TextDelta{"x"});
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().message, "vovidar receiver dropped");
    EXPECT_FALSE(sink.emit(chat::event::Finished{}));
}

TEST(WorkerRequest, ImagesGoOnceWithTheLatestUserMessageAndOtherwiseAreNamed) {
    const auto data = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1, 2});
    const auto images = std::make_shared<const std::vector<SentImage>>(std::vector<SentImage>{{"image/png", data, 7}});
    const auto message = [](std::string text, ChatRole role) {
        return VovidarMessage{std::make_shared<const std::string>(std::move(text)), role};
    };
    // Images and counts belong to the message before them. The first message therefore has one
    // image and an earlier count of two, which makes the 3 in its note below.
    const std::vector<VovidarEntry> entries = {
        ImageCount{9},  // before any message: ignored
        message("look at this", ChatRole::User),
        Images{images},
        ImageCount{2},
        message("I see", ChatRole::Assistant),
        message("", ChatRole::User),
        Images{images},
    };
    const auto found = transcript_images(entries);
    // One element per message, not per entry: the seven entries hold three messages.
    ASSERT_EQ(found.size(), 3U);
    EXPECT_EQ(found[0].earlier, 2U);

    for (const bool image_input : {true, false}) {
        // The request is rebuilt for each setting because attaching changes its turns in place.
        auto request = chat_request_from_messages(transcript_messages(entries));
        attach_message_images(request.turns, 0, found, image_input);
        const auto& first = std::get<chat::ChatMessage>(request.turns[0]);
        const auto& latest = std::get<chat::ChatMessage>(request.turns[2]);
        EXPECT_EQ(first.text, "look at this\n\n[3 image(s) were attached to this message earlier — not re-sent]");
        EXPECT_TRUE(first.images.empty());
        if (image_input) {
            ASSERT_EQ(latest.images.size(), 1U);
            // Compares shared pointers, so the request must carry the very buffer of the
            // transcript, not a copy of its bytes.
            EXPECT_EQ(latest.images[0].data, data);
            EXPECT_EQ(latest.text, "");
        } else {
            EXPECT_TRUE(latest.images.empty());
            // The message had no text of its own, so the note stands alone, without the blank line
            // that parts it from the words in the first message.
            EXPECT_EQ(latest.text, "[1 image(s) attached, but image input is off — not sent]");
        }
    }
}

class ScriptedBackend final : public chat::ChatBackend {
  public:
    // The request is ignored: the flag alone decides between the reply "pong" and a failure that
    // comes after Started.
    explicit ScriptedBackend(bool fail) : fail_(fail) {}
    base::Result<std::uint64_t, chat::LlmError> stream_chat(chat::ChatRequest,
                                                            chat::ChatEventSink& sink) const override {
        (void)sink.emit(chat::event::Started{"m"});
        if (fail_) {
            // As the chat clients do: the failure is reported, then returned.
            (void)sink.emit(chat::event::Failed{"connection reset"});
            return base::fail(chat::LlmError{"connection reset"});
        }
        (void)sink.emit(chat::event::TextDelta{"pong"});
        (void)sink.emit(chat::event::Finished{1, chat::StopReason::Completed});
        return std::uint64_t{1};
    }

  private:
    bool fail_;
};

TEST(Worker, TheConnectionTestStreamsItsReplyOrReportsItsFailure) {
    for (const bool fail : {false, true}) {
        auto receiver =
            spawn_worker(std::make_shared<ScriptedBackend>(fail),
                         chat_request_from_messages({{std::make_shared<const std::string>("ping")}}), fresh_flag());
        VovidarState state;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The end is taken from the disconnection, not from a Finished event, so this also checks
        // that the worker lets go of its sender after a failure. The assertion after the loop
        // tells a real end from the deadline.
        while (!receiver.disconnected() && std::chrono::steady_clock::now() < until) {
            while (auto event = receiver.try_receive()) {
                state.apply_event(std::move(*event));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(receiver.disconnected());
        const auto& last = *std::get<VovidarMessage>(state.entries().back()).text;
        EXPECT_EQ(last, fail ? "(Stream error: connection reset)" : "pong");
        // Told once, though the client reported it and the worker was given it back.
        EXPECT_EQ(std::ranges::count_if(state.entries(),
                                        [](const VovidarEntry& entry) {
                                            const auto* message = std::get_if<VovidarMessage>(&entry);
                                            return message != nullptr && message->text->starts_with("(Stream error");
                                        }),
                  fail ? 1 : 0);
        EXPECT_EQ(std::holds_alternative<status::Failed>(state.status), fail);
    }
}

}  // namespace

namespace {

/// Edits the source with one tool call, then answers with `reply`; fails or cancels mid-turn when told to.
class EditingBackend final : public chat::ChatBackend {
  public:
    // Each ending takes effect on the second call, when the edit has already been made. Fail and
    // Cancel therefore test what becomes of an edit that is waiting.
    enum class Ending { Reply, Fail, Cancel };
    EditingBackend(Ending ending, std::string reply, CancelFlag cancel)
        : ending_(ending), reply_(std::move(reply)), cancel_(std::move(cancel)) {}

    base::Result<std::uint64_t, chat::LlmError> stream_chat(chat::ChatRequest request,
                                                            chat::ChatEventSink& sink) const override {
        // Tool results among the turns tell the second call from the first. The backend needs no
        // counter for this, so stream_chat can stay const.
        const bool answered = std::ranges::any_of(request.turns, [](const chat::ChatTurn& turn) {
            return std::holds_alternative<quova_llm::tools::ToolResults>(turn);
        });
        (void)sink.emit(chat::event::Started{"m"});
        if (!answered) {
            (void)sink.emit(chat::event::ToolCall{{"t1", "edit_abc", R"({"find":"CDEF","replace":"GABc"})"}});
            (void)sink.emit(chat::event::Finished{0, chat::StopReason::ToolUse});
            return std::uint64_t{0};
        }
        if (ending_ == Ending::Fail) {
            (void)sink.emit(chat::event::Failed{"HTTP 500"});
            return base::fail(chat::LlmError{"HTTP 500"});
        }
        if (ending_ == Ending::Cancel) {
            // Raises the flag in the middle of the stream and still finishes normally, so the
            // session has to look at the flag itself and can't rely on an error from the backend.
            cancel_->store(true);
        }
        if (!reply_.empty()) {
            (void)sink.emit(chat::event::TextDelta{reply_});
        }
        (void)sink.emit(chat::event::Finished{1, chat::StopReason::Completed});
        return std::uint64_t{1};
    }

  private:
    Ending ending_;
    std::string reply_;
    CancelFlag cancel_;
};

// Runs one session to its end and returns its events in order of arrival. With `editable` false
// the session gets no source.
std::vector<VovidarEvent> run_turn(EditingBackend::Ending ending, std::string reply, bool editable) {
    ToolSessionInputs inputs;
    inputs.cancel = fresh_flag();
    // The backend and the inputs share one flag, so a cancel set by the script is seen by the
    // session. This must come before the inputs are moved into the worker.
    inputs.backend = std::make_shared<EditingBackend>(ending, std::move(reply), inputs.cancel);
    inputs.entries = std::make_shared<const std::vector<VovidarEntry>>(
        std::vector<VovidarEntry>{VovidarMessage{std::make_shared<const std::string>("brighter"), ChatRole::User}});
    if (editable) {
        inputs.source = std::make_shared<const std::string>("X:1\nK:C\nCDEF|\n");
    }
    inputs.revision = 12;
    auto receiver = spawn_shared_worker_wired(std::move(inputs));
    std::vector<VovidarEvent> events;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!receiver.disconnected() && std::chrono::steady_clock::now() < until) {
        while (auto event = receiver.try_receive()) {
            events.push_back(std::move(*event));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return events;
}

TEST(ToolSession, AnEditArrivesAsThePendingChangeSummarisedByTheReply) {
    const auto events = run_turn(EditingBackend::Ending::Reply, "  Raised the melody.  ", true);
    ASSERT_FALSE(events.empty());
    // The change is the last event. CDEF has become GABc, the lines around it are untouched, and
    // the revision given in run_turn comes back so that the change can be tied to the source it
    // was made from.
    const auto& edited = std::get<event::SourceEdited>(events.back()).change;
    EXPECT_EQ(edited.text, "X:1\nK:C\nGABc|\n");
    EXPECT_EQ(edited.rationale, "Raised the melody.");
    EXPECT_EQ(edited.expected_source_revision, 12U);

    // A turn that ends without text still needs a rationale, so a fixed sentence takes its place.
    const auto silent = run_turn(EditingBackend::Ending::Reply, "", true);
    EXPECT_EQ(std::get<event::SourceEdited>(silent.back()).change.rationale, "Edited by Vovidar tool session");
}

TEST(ToolSession, AFailedOrCancelledTurnDeliversNoChange) {
    const auto failed = run_turn(EditingBackend::Ending::Fail, "", true);
    ASSERT_GE(failed.size(), 2U);
    EXPECT_EQ(std::ranges::count_if(failed,
                                    [](const VovidarEvent& event) {
                                        const auto* backend = std::get_if<event::Backend>(&event);
                                        return backend && std::holds_alternative<chat::event::Failed>(backend->event);
                                    }),
              1);
    // The outcome comes last and the failure just before it. The backend both emitted and returned
    // its error, yet one Failed arrives, with the note on the lost edits added.
    EXPECT_EQ(std::get<chat::event::Failed>(std::get<event::Backend>(failed[failed.size() - 2]).event).message,
              "HTTP 500 (pending ABC edits were discarded)");
    EXPECT_EQ(std::get<event::Outcome>(failed.back()).outcome, VovidarOutcome(outcome::ReplyEnded{}));

    // The reply "done" and its Finished event make this look like a success; the raised flag alone
    // must keep the edit back.
    const auto cancelled = run_turn(EditingBackend::Ending::Cancel, "done", true);
    EXPECT_EQ(std::get<event::Outcome>(cancelled.back()).outcome, VovidarOutcome(outcome::ReplyEnded{}));
    for (const auto& event : cancelled) {
        EXPECT_FALSE(std::holds_alternative<event::SourceEdited>(event));
    }
}

TEST(ToolSession, AScoreKeptAsMusicXmlIsAPlainChatThatSaysSo) {
    const auto events = run_turn(EditingBackend::Ending::Reply, "", false);
    // Without a source the closing outcome is NotEditable rather than ReplyEnded, so the caller
    // can tell this case from an ordinary reply.
    EXPECT_EQ(std::get<event::Outcome>(events.back()).outcome, VovidarOutcome(outcome::NotEditable{}));
}

TEST(ToolSession, TheFirstTurnCarriesTheSourceAndTheTools) {
    const auto request = tool_chat_request({{std::make_shared<const std::string>("hi"), ChatRole::User}}, "X:1", 4);
    // One message gives two turns, as a system message with the source is put before it.
    ASSERT_EQ(request.turns.size(), 2U);
    const auto& first = std::get<chat::ChatMessage>(request.turns[0]);
    EXPECT_EQ(first.role, ChatRole::System);
    // The source "X:1" has no line end of its own; one is added so that the closing fence stands
    // on its own line.
    EXPECT_TRUE(first.text.starts_with("Current ABC source (revision 4):\n```abc\nX:1\n```\nInstruments: "));
    EXPECT_NE(first.text.find("accepts your proposal.\nStaff layout: "), std::string::npos);
    EXPECT_EQ(request.tools.size(), AbcToolHost::tool_defs().size());
}

}  // namespace

namespace {

TEST(Drain, FoldsAFrameAtATimePricesUsageAndReleasesTheConversationWhenTheWorkerEnds) {
    quova_llm::config::VovidarConfig config;
    config.backend = quova_llm::config::BackendKind::Anthropic;
    config.budget.input_usd_per_mtok = 3.0;
    config.budget.output_usd_per_mtok = 15.0;
    VovidarState state;
    state.begin_request();
    std::optional<EventReceiver> receiver;
    {
        // The channel and the sink live in this block. Its end drops the sending side, and the
        // second drain depends on that.
        EventChannel channel = EventChannel::make();
        ChannelSink sink(channel.sender, fresh_flag());
        ASSERT_TRUE(sink.emit(chat::event::Started{"m"}));
        ASSERT_TRUE(sink.emit(chat::event::Usage{1000, 500, 0}));
        receiver.emplace(std::move(channel.receiver));
        EXPECT_TRUE(drain_vovidar_events(state, receiver, config, quova_llm::config::BackendKind::Anthropic));
        // 1,000 input tokens at 3 dollars per million cost 3,000 micro-dollars, and 500 output
        // tokens at 15 cost 7,500, together 10,500.
        EXPECT_EQ(state.spent_micro_usd, 10500U);
        EXPECT_TRUE(receiver);  // the worker still holds its end
        EXPECT_TRUE(state.busy());
        ASSERT_TRUE(sink.emit(chat::event::Finished{}));
    }
    // Finished is still queued here though the sender is gone. This drain must apply it and also
    // empty the optional, which ends the busy state.
    EXPECT_TRUE(drain_vovidar_events(state, receiver, config, quova_llm::config::BackendKind::Anthropic));
    EXPECT_FALSE(receiver);
    EXPECT_FALSE(state.busy());
}

}  // namespace
