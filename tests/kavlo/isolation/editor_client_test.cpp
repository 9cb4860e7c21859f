/*
 * Drives the editor client through an in-memory worker: a test queues encoded answers, calls one
 * operation, then looks at the result, the frames that were sent and whether the worker was ended.
 * The fake hands out its queue in order without looking at the request, so answers must be queued
 * in the order the client reads them, with a blob's reply record ahead of its transfer. A client
 * state lives for a whole test, so an earlier failure shows in the later calls on it. Sent
 * requests are checked by decoding the recorded payload.
 */
#include "kavlo/isolation/editor_client.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>

#include "kavlo/fakes.h"

namespace kavlo_isolation::workereditor {
namespace {

using editor::EditorOperation;
using editor::EditorReply;
using Bytes = std::vector<std::uint8_t>;
namespace ts = tunla::session;

/// A worker whose answers the test queues, and which records what it is sent and whether it was ended.
struct ScriptedWorker {
    // The front is the next frame to be received. Frames may still be altered in place while they
    // wait here, which is how transfers get damaged.
    std::deque<ts::ControlFrame> answers;
    // Holds blob chunks as well as requests, so back() is the latest frame and not always the
    // latest request.
    std::vector<ts::ControlFrame> received;
    bool aborted = false;
    // What an empty queue reports. Unset means a disconnect, so a test that queues too few answers
    // gets an error and does not hang.
    std::optional<ts::SessionError::Kind> receive_failure;

    bool torn_down() const { return aborted; }
    // Sending cannot fail and ignores its deadline, so the session failures in these tests come
    // from receiving.
    base::Result<void, ts::SessionFailure> send_control(std::uint32_t kind, std::span<const std::uint8_t> payload,
                                                        ts::AbsoluteDeadline) {
        // The payload is copied because the span only borrows the sender's buffer.
        received.push_back({{payload.begin(), payload.end()}, kind});
        return {};
    }
    base::Result<ts::ControlFrame, ts::SessionFailure> receive_control(ts::AbsoluteDeadline) {
        if (answers.empty()) {
            ts::SessionFailure failure;
            failure.reason.kind = receive_failure.value_or(ts::SessionError::Kind::PeerDisconnected);
            return base::fail(failure);
        }
        // Copied before pop_front, which destroys the queued element.
        auto front = answers.front();
        answers.pop_front();
        return front;
    }
    // The client puts this status into its error text: "signal: 9, dumped_core: false" comes from
    // the values here.
    std::optional<WorkerExitStatus> editor_abort() {
        aborted = true;
        return WorkerExitStatus{WorkerExitStatus::Kind::Signaled, 0, 9, false};
    }
    // An orderly stop leaves aborted false, so it can be told from editor_abort.
    base::Result<std::optional<WorkerExitStatus>, session::SessionBootstrapError> shutdown(ts::AbsoluteDeadline) {
        return std::optional<WorkerExitStatus>(WorkerExitStatus{});
    }

    // An EditorReply is given as operation number, status and body, with status 0 for success. The
    // reply must be encodable, as the result is dereferenced unchecked.
    void reply(const EditorReply& r) { answers.push_back({*editor::encode_editor_reply(r), editor::kReplyKind}); }
    // Runs the real sender, so the chunks and the end record have the layout the client reads.
    // Call it after reply(), since both append to the same queue.
    void blob(const Bytes& bytes) {
        // Stands in for the sending side of a session and appends to answers, since these frames
        // travel from worker to client.
        struct Collect {
            std::deque<ts::ControlFrame>& into;
            base::Result<void, ts::SessionFailure> send_control(std::uint32_t kind, std::span<const std::uint8_t> p,
                                                                ts::AbsoluteDeadline) {
                into.push_back({{p.begin(), p.end()}, kind});
                return {};
            }
        } collect{answers};
        // ASSERT_TRUE returns from this helper only: after a failure the calling test is marked as
        // failed but runs on.
        ASSERT_TRUE(offband::send_state(bytes, collect, {}));
    }
    // Reads the four bytes at payload offset 8, where a request keeps its operation. The last
    // received frame must exist and be a request, not a blob chunk.
    std::uint32_t last_operation() const {
        std::uint32_t op = 0;
        std::memcpy(&op, received.back().payload.data() + 8, 4);
        return op;
    }
};

// The X11 window and the true after it come back as host_window and close_button of the windowed
// request; 77 comes back as the host session epoch of an observed identity.
EditorClientState client() {
    return EditorClientState({editor::HostWindow::Kind::X11, 0x400001}, true,
                             ts::AbsoluteDeadline::after(std::chrono::seconds(60)).value(), std::chrono::seconds(5),
                             false, 77);
}

// The close flag in a pump reply is enough to mark the editor as closed. No close request is
// needed before the same state opens again.
TEST(EditorClient, OpensPumpsAndClosesTheEditor) {
    ScriptedWorker worker;
    EditorClientState state = client();
    worker.reply({1, 0, editor::reply::Open{640, 480}});
    EXPECT_EQ(*state.open_editor(worker, false), std::pair(640, 480));
    EXPECT_TRUE(state.editor_open());
    auto request = editor::decode_editor_request(worker.received.back().payload);
    EXPECT_EQ(request->host_window, (editor::HostWindow{editor::HostWindow::Kind::X11, 0x400001}));
    EXPECT_TRUE(request->close_button);

    worker.reply({4, 0, editor::reply::Pump{640, 480, true}});
    auto pumped = state.pump_editor(worker, std::chrono::nanoseconds(0));
    ASSERT_TRUE(pumped);
    EXPECT_EQ(editor::decode_editor_request(worker.received.back().payload)->request.first, 1u);  // zero is 1 ms
    EXPECT_TRUE(pumped->window_closed);
    EXPECT_FALSE(state.editor_open());

    // Both open forms are answered as the windowed one.
    worker.reply({1, 0, editor::reply::Open{10, 10}});
    // The request carries operation 2 while the queued reply names operation 1, and the client
    // must take the two as a pair.
    EXPECT_TRUE(state.open_editor(worker, true));
    EXPECT_EQ(worker.last_operation(), 2u);
}

TEST(EditorClient, SavedStateArrivesAsTheAnnouncedBlob) {
    ScriptedWorker worker;
    EditorClientState state = client();
    const Bytes saved(70000, 0x42);
    worker.reply({7, 0, editor::reply::Blob{saved.size()}});
    worker.blob(saved);
    EXPECT_EQ(*state.save_component_state(worker), saved);

    // A transfer whose total differs from the announcement ends the worker.
    worker.reply({7, 0, editor::reply::Blob{saved.size() + 1}});
    worker.blob(saved);
    // 70001 bytes were announced and 70000 arrive. The transfer is consistent in itself, so only
    // the comparison with the announcement can find this.
    auto short_blob = state.save_component_state(worker);
    ASSERT_FALSE(short_blob);
    EXPECT_EQ(message(short_blob.error()),
              "worker editor session failed during save_component_state: Some(Signaled { signal: 9, dumped_core: "
              "false })");
    // No raise reply was queued. The text shows that the state refuses because of the earlier
    // failure and not because the queue ran dry.
    EXPECT_EQ(message(state.raise_editor(worker).error()),
              "invalid worker editor response: the editor session was torn down by an earlier failure");
}

TEST(EditorClient, DamagedTransfersEndTheWorker) {
    const Bytes saved(70000, 1);
    // Each case gets a fresh worker and state, because one failure makes a state unusable. The
    // damage is a plain function pointer, so the lambdas passed in cannot capture anything.
    auto run = [&](void (*damage)(std::deque<ts::ControlFrame>&)) {
        ScriptedWorker worker;
        EditorClientState state = client();
        worker.reply({7, 0, editor::reply::Blob{saved.size()}});
        worker.blob(saved);
        damage(worker.answers);
        auto result = state.save_component_state(worker);
        EXPECT_TRUE(worker.aborted);
        return result;
    };
    // Frame 0 is the reply, so frame 2 is the second frame of the transfer. Its offset is
    // overwritten with 1, which does not continue the chunk before it.
    EXPECT_FALSE(run([](auto& frames) {
        std::uint64_t offset = 1;
        std::memcpy(frames[2].payload.data() + 8, &offset, 8);
    }));
    // One flipped bit in the end record fails the transfer even though every chunk is intact.
    EXPECT_FALSE(run([](auto& frames) { frames.back().payload[20] ^= 1; }));
    // The payload is untouched; the wrong frame kind inside a transfer is enough.
    EXPECT_FALSE(run([](auto& frames) { frames[1].kind = editor::kReplyKind; }));
    auto cut = run([](auto& frames) { frames.pop_back(); });  // the transfer stops before its end record
    // The emptied queue reports a disconnect, hence SessionFailed and not a timeout.
    EXPECT_EQ(cut.error().kind, WorkerEditorError::Kind::SessionFailed);
}

TEST(EditorClient, RefusalsMapToTheirErrorsAndSomeEndTheWorker) {
    ScriptedWorker worker;
    EditorClientState state = client();
    // Status 9 says the previous state is back in place, so the worker stays usable and the same
    // client state can serve the next request.
    worker.reply({26, 9, editor::reply::NoBody{}});
    auto restored = state.request_reply(worker, editor::EditorRequest::plain(EditorOperation::ImportVst3Preset),
                                        "import_vst3_user_preset");
    EXPECT_EQ(message(restored.error()), "the component state was rejected; the previous state was restored");
    EXPECT_FALSE(worker.aborted);

    // Status 10 says that the rollback failed too. The plug-in's state can no longer be relied on,
    // so this refusal ends the worker.
    worker.reply({26, 10, editor::reply::NoBody{}});
    auto rollback = state.request_reply(worker, editor::EditorRequest::plain(EditorOperation::ImportVst3Preset),
                                        "import_vst3_user_preset");
    EXPECT_EQ(message(rollback.error()), "the component state was rejected and rollback failed");
    EXPECT_TRUE(worker.aborted);
}

// The refusal is well formed but names operation 3, close. An answer to something that was not
// asked means requests and replies are out of step, so it becomes a session failure under the name
// of the operation the caller used.
TEST(EditorClient, ARefusalOfAnotherOperationEndsTheWorker) {
    ScriptedWorker worker;
    EditorClientState state = client();
    worker.reply({3, 3, editor::reply::NoBody{}});
    auto raised = state.raise_editor(worker);
    EXPECT_EQ(raised.error().kind, WorkerEditorError::Kind::SessionFailed);
    EXPECT_STREQ(raised.error().operation, "raise_editor");
    EXPECT_TRUE(worker.aborted);
}

// The empty queue fails at once with DeadlineExpired, so no real time passes. The kind of the
// receive failure alone decides between a timeout and SessionFailed.
TEST(EditorClient, ADeadlineThatPassesIsATimeout) {
    ScriptedWorker worker;
    worker.receive_failure = ts::SessionError::Kind::DeadlineExpired;
    EditorClientState state = client();
    EXPECT_EQ(message(state.close_editor(worker).error()), "worker editor operation close_editor timed out");
}

// The drop counts of successive replies add up and stop at the maximum: UINT32_MAX + 7 would wrap
// to 6 in 32 bits, but stays UINT32_MAX.
TEST(EditorClient, EditsCountWhatTheWorkerDropped) {
    ScriptedWorker worker;
    EditorClientState state = client();
    using kavlo::controller::ParameterEdit;
    worker.reply({5, 0, editor::reply::Drain{{ParameterEdit::begin(3), ParameterEdit::perform(3, 0.5)}, UINT32_MAX}});
    worker.reply({5, 0, editor::reply::Drain{{}, 7}});
    EXPECT_EQ(state.take_parameter_edits(worker)->size(), 2u);
    EXPECT_TRUE(state.take_parameter_edits(worker));
    EXPECT_EQ(state.dropped_parameter_edits(), UINT32_MAX);
    // 4090 is the most edits one reply may carry, so a drain asks for a full reply.
    EXPECT_EQ(editor::decode_editor_request(worker.received.back().payload)->request.first, 4090u);
}

TEST(EditorClient, AChannelNameIsCheckedBeforeAnythingIsSent) {
    ScriptedWorker worker;
    EditorClientState state = client();
    worker.reply({31, 0, editor::reply::ChannelContext{}});
    auto sent = state.set_channel_context(worker, {std::string(4096, 'n'), 0x336699FF});
    ASSERT_TRUE(sent);
    // An empty monostate means the worker took the context.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(*sent));
    ASSERT_EQ(worker.received.size(), 3u);  // the request, one chunk of the name and its end record
    // Bit 32 marks a colour as present and the low 32 bits hold it, which keeps a colour of 0
    // apart from no colour.
    EXPECT_EQ(editor::decode_editor_request(worker.received[0].payload)->request.second, (1ull << 32) | 0x336699FF);

    // At 4097 bytes the name is one over the limit. The refusal is a value inside a successful
    // result, and the frame count below stays at 3.
    auto refused = state.set_channel_context(worker, {std::string(4097, 'n'), std::nullopt});
    ASSERT_TRUE(refused);
    EXPECT_TRUE(std::holds_alternative<kavlo::channel_context::ChannelContextError>(*refused));
    EXPECT_EQ(worker.received.size(), 3u);
}

// The same snapshot answers a request for unit 0 and then one for unit 5. The second transfer is
// intact, yet the worker is ended because the content does not fit the question.
TEST(EditorClient, AProgramIdentityForAnotherUnitEndsTheWorker) {
    auto* controller = new kavlo::testing::FakeController(true);
    controller->units = {{0, -1, u"Root", -1}};
    const auto snapshot =
        kavlo::program_identity::observe_program_identity(controller->as<kavlo::sys::vst::IEditController>(), 0, 1, 1);
    // The snapshot is used from here on without the controller, whose reference is given up now.
    controller->release();
    const Bytes blob = *program_identity_wire::encode_program_identity_snapshot(snapshot);

    ScriptedWorker worker;
    EditorClientState state = client();
    // The announced size must equal the transferred one, and an outcome of None may not carry a
    // sequence other than 0.
    worker.reply(
        {14, 0, editor::reply::ProgramIdentity{blob.size(), editor::reply::ProgramIdentity::Outcome::None, 0}});
    worker.blob(blob);
    auto observed = state.observe_program_identity_with_processor_observation(worker, 0);
    ASSERT_TRUE(observed) << message(observed.error());
    // 77 is what client() passed in, so the epoch is the host's own.
    EXPECT_EQ(observed->snapshot.host_session_epoch, 77u);

    worker.reply(
        {14, 0, editor::reply::ProgramIdentity{blob.size(), editor::reply::ProgramIdentity::Outcome::None, 0}});
    worker.blob(blob);
    auto other = state.observe_program_identity_with_processor_observation(worker, 5);
    ASSERT_FALSE(other);
    EXPECT_STREQ(other.error().operation, "observe_program_identity");
    EXPECT_TRUE(worker.aborted);
}

TEST(EditorClient, ErrorsShowTheirOwnTexts) {
    WorkerEditorError v3 = WorkerEditorError::of(WorkerEditorError::Kind::AudioUnitV3Unsupported);
    v3.v3_reason = kavlo::audio_unit::AudioUnitV3UnsupportedReason::SignedHostRequired;
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(message(v3).rfind("AUv3 hosting is unsupported: ", 0), 0u);
    EXPECT_EQ(message(WorkerEditorError::of(WorkerEditorError::Kind::Vst3UserPreset)),
              "the VST3 user preset exceeds the 256 MiB bound");
    WorkerEditorError size = WorkerEditorError::of(WorkerEditorError::Kind::InvalidEmbeddedSize);
    size.width = 0, size.height = 480;
    // The text reads as width 0, an x and height 480, not as a hexadecimal number.
    EXPECT_EQ(message(size), "invalid embedded editor size 0x480");
    EXPECT_EQ(message(*refusal_error(13)),
              "malformed component state: the worker rejected the component-state document before mutation");
    // 15 is no known refusal status, so there is no error to map it to.
    EXPECT_FALSE(refusal_error(15));
}

TEST(EditorClient, SmallHelpers) {
    // Fractions are cut off: 1.5 ms becomes 1.
    EXPECT_EQ(pump_milliseconds(std::chrono::nanoseconds(1'500'000)), 1u);
    EXPECT_EQ(pump_milliseconds(std::chrono::seconds(2)), 2000u);
    // 200 years are about 6.3e18 ns, which still fits a signed 64-bit count, but the 6.3e12 ms do
    // not fit 32 bits and are clamped.
    EXPECT_EQ(pump_milliseconds(std::chrono::hours(24 * 365 * 200)), UINT32_MAX);
    std::vector<std::pair<std::string, std::string>> environment;
    // Without a class name nothing is appended, so the single entry below comes from the second
    // call.
    append_editor_window_environment(environment, std::nullopt);
    append_editor_window_environment(environment, "QuovaEditor");
    ASSERT_EQ(environment.size(), 1u);
    EXPECT_EQ(environment[0].first, "KAVLO_EDITOR_WINDOW_CLASS");
    ScriptedWorker worker;
    EditorClientState state = client();
    EXPECT_TRUE(state.finish(worker));
}

}  // namespace
}  // namespace kavlo_isolation::workereditor
