// The editor service in process, over the test synth's controller: what one request does to the service's
// bookkeeping between requests.
#include "kavlo/isolation/editor_service.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <thread>
#include <utility>
#include <variant>

#include "kavlo/vst3/factory.h"
#include "kavlo/vst3/module.h"

namespace kavlo_isolation::edworker {
namespace {

#if defined(QUOVA_TEST_PLUGIN_DIR)

using editor::EditorOperation;
using kavlo::controller::ParameterEdit;

// Opens the test synth for offline processing and wraps its controller in a plain Vst3Owner with
// no gate. State operations on this service therefore have no processing thread to pause, unlike
// those on the service built by live_synth.
std::unique_ptr<EditorService> synth_service() {
    auto module = kavlo::module::Module::open(std::filesystem::path(QUOVA_TEST_PLUGIN_DIR) / "QuovaTestSynth.vst3");
    EXPECT_TRUE(module);
    auto factory = kavlo::factory::PluginFactory::from_module(*module);
    auto classes = factory.classes().value();
    auto inner = kavlo::controller::open_session(factory, kavlo::factory::first_processing_class(classes)->class_id, {},
                                                 64, kavlo::prepared::ProcessMode::Offline,
                                                 kavlo::prepared::SampleFormat::F32, false);
    EXPECT_TRUE(inner);
    return std::make_unique<EditorService>(
        EditorControllerOwner(Vst3Owner{kavlo::controller::PluginController(std::move(*inner))}), true, nullptr);
}

// The number travels in the request itself and its meaning depends on the operation: for
// DrainEdits it is the most edits one reply may carry.
editor::DecodedEditorRequest request(EditorOperation operation, std::uint32_t first = 0) {
    return {editor::EditorRequest::plain(operation, first), {}, false};
}

// std::get throws if the reply holds another body, so a refused drain fails the test instead of
// passing for an empty one.
editor::reply::Drain drain(EditorService& service, std::uint32_t bound) {
    auto served = service.dispatch(request(EditorOperation::DrainEdits, bound));
    EXPECT_TRUE(served);
    return std::get<editor::reply::Drain>(served->reply.body);
}

TEST(EditorService, DrainsCarryEditsInOrderAndAStateChangeDropsThem) {
    auto service = synth_service();
    auto& handler = service->owner().vst3_inner()->handler();
    // Distinct rising values, 0/25 up to 24/25, make both the order and the cut between two drains
    // visible.
    for (std::uint32_t i = 0; i < 25; ++i) {
        handler.keep(ParameterEdit::perform(0, i / 25.0));
    }
    // A bound of 10 hands out edits 0 to 9, so the last value is 9/25, and the other 25 - 10 = 15
    // stay with the service for a later drain.
    const auto first = drain(*service, 10);
    ASSERT_EQ(first.edits.size(), 10u);
    EXPECT_EQ(first.edits.front(), ParameterEdit::perform(0, 0.0));
    EXPECT_EQ(first.edits.back(), ParameterEdit::perform(0, 9 / 25.0));
    EXPECT_EQ(first.dropped, 0u);
    EXPECT_EQ(service->carried_edits(), 15u);

    // A restored state discards the 15 still carried: they count as dropped in the next drain, once.
    auto saved = service->dispatch(request(EditorOperation::SaveState));
    // The blob is checked together with the result because set_state below dereferences it.
    ASSERT_TRUE(saved && saved->blob);
    auto restored = service->set_state(*saved->blob);
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->reply.status, 0u);
    const auto after = drain(*service, editor::kEditBound);
    EXPECT_TRUE(after.edits.empty());
    EXPECT_EQ(after.dropped, 15u);
    // The count of dropped edits starts again at zero once a drain has reported it.
    EXPECT_EQ(drain(*service, editor::kEditBound).dropped, 0u);
}

TEST(EditorService, RefusalsNameWhatIsWrong) {
    auto service = synth_service();
    struct Case {
        EditorOperation operation;
        std::uint32_t first;
        RefusalStatus status;
    };
    // These run while no editor is open. Operations that act on an open editor answer NotOpen,
    // while the others are refused for reasons that opening an editor would not change.
    const Case before_open[] = {
        {EditorOperation::Close, 0, RefusalStatus::NotOpen},
        {EditorOperation::Pump, 10, RefusalStatus::NotOpen},
        {EditorOperation::Raise, 0, RefusalStatus::NotOpen},
        {EditorOperation::ResizeWin32, 0, RefusalStatus::Unsupported},
        {EditorOperation::DrainAudioUnitEdits, 10, RefusalStatus::Unsupported},
        {EditorOperation::ResetAudioUnit, 0, RefusalStatus::PluginRefused},
    };
    for (const Case& c : before_open) {
        auto served = service->dispatch(request(c.operation, c.first));
        // A refusal is still an answer: dispatch succeeds and the reason stands in the reply's
        // status. The operation's number is printed on a mismatch, to tell which row failed.
        ASSERT_TRUE(served);
        EXPECT_EQ(served->reply.status, static_cast<std::uint32_t>(c.status)) << static_cast<int>(c.operation);
    }
    // This must succeed first, since the second open is refused only because an editor is already
    // there.
    ASSERT_EQ(service->dispatch(request(EditorOperation::OpenDetached))->reply.status, 0u);
    EXPECT_EQ(service->dispatch(request(EditorOperation::OpenDetached))->reply.status,
              static_cast<std::uint32_t>(RefusalStatus::AlreadyOpen));
    EXPECT_EQ(service->dispatch(request(EditorOperation::Raise))->reply.status,
              static_cast<std::uint32_t>(RefusalStatus::Unsupported));  // a detached editor has no window
    // The two refusals above have left the open editor as it was, so it can still be closed.
    EXPECT_EQ(service->dispatch(request(EditorOperation::Close))->reply.status, 0u);
}

/// The synth opened for realtime processing, its token kept here as a processing thread would hold it. At the
/// end the token goes back and the plug-in is closed, as a worker does once processing has ended: a realtime
/// controller left unfinished keeps its plug-in alive for the rest of the process.
struct LiveSynth {
    std::unique_ptr<EditorService> service;
    // Shared with the service: the service asks for the pause through it, and the test plays the
    // processing side.
    std::shared_ptr<CombinedVstStateGate> gate;
    // Optional because the struct starts empty and live_synth fills it in afterwards.
    std::optional<kavlo::realtime::RealtimeToken<float>> token;

    // Declaring the move constructor takes away the implicit default one, which live_synth needs.
    LiveSynth() = default;
    LiveSynth(LiveSynth&&) noexcept = default;
    // Assigning would replace a live service and token without the shutdown that the destructor
    // performs.
    LiveSynth& operator=(LiveSynth&&) = delete;
    ~LiveSynth() {
        // A moved-from LiveSynth must do nothing here. Its service pointer is null, which is what
        // stops it: a moved-from optional still reports a value, so the token alone would not
        // tell.
        if (!service || !token) {
            return;
        }
        // The owner is taken out before the service is destroyed, because the controller inside it
        // has to outlive the service to be finished.
        EditorControllerOwner owner = service->take_owner();
        service.reset();
        // Ending takes two steps. The realtime controller and its token are given up together, and
        // what comes back is then finished to close the plug-in.
        auto stopped =
            std::move(std::get<Vst3RealtimeOwner>(owner.value()).controller).finish_realtime(std::move(*token));
        EXPECT_TRUE(stopped);
        if (stopped) {
            EXPECT_TRUE(std::move(*stopped).finish());
        }
    }
};

LiveSynth live_synth() {
    auto module = kavlo::module::Module::open(std::filesystem::path(QUOVA_TEST_PLUGIN_DIR) / "QuovaTestSynth.vst3");
    EXPECT_TRUE(module);
    auto factory = kavlo::factory::PluginFactory::from_module(*module);
    auto classes = factory.classes().value();
    auto opened = kavlo::controller::PluginController::open_realtime(
        factory, kavlo::factory::first_processing_class(classes)->class_id, {}, 64, {}, false, false);
    EXPECT_TRUE(opened);
    auto gate = CombinedVstStateGate::create();
    LiveSynth live;
    // Copied before the move below, so that the test and the service hold the same gate.
    live.gate = gate;
    // The token and the controller come from one opening and must stay paired, since the
    // destructor joins them again.
    live.token.emplace(std::move(opened->token));
    live.service = std::make_unique<EditorService>(
        EditorControllerOwner(Vst3RealtimeOwner{std::move(opened->controller)}), true, std::move(gate));
    return live;
}

TEST(EditorService, StateOperationsWaitForThePausedProcessing) {
    LiveSynth live = live_synth();
    // A processing thread that pauses at its next lap and then cannot resume.
    std::thread processing([&] {
        live.gate->processing_paused();
        // Reporting false here is what makes the save fail after the state was already taken.
        if (live.gate->processing_wait_for_resume()) {
            live.gate->processing_resumed(false);
        }
    });
    auto saved = live.service->dispatch(request(EditorOperation::SaveState));
    // Joined before any assertion that can leave the test: destroying a thread that is still
    // joinable ends the whole program.
    processing.join();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->reply.status, static_cast<std::uint32_t>(RefusalStatus::ResumeFailed));
    EXPECT_FALSE(saved->blob);  // the state taken under that pause is not handed out

    // Once processing has ended, a state operation is refused at once.
    auto stopped = live_synth();
    // No thread serves this gate, so a request that waited for a pause would have nobody to answer
    // it.
    stopped.gate->processing_stopped();
    auto refused = stopped.service->dispatch(request(EditorOperation::SaveState));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->reply.status, static_cast<std::uint32_t>(RefusalStatus::SuspendFailed));
}

TEST(EditorService, AViewThatCannotTellItsSizeOpensAt1024By768) {
    ::setenv("QUOVA_TEST_PLUGIN_VIEW_SIZE", "none", 1);
    auto service = synth_service();
    auto opened = service->dispatch(request(EditorOperation::OpenDetached));
    ::unsetenv("QUOVA_TEST_PLUGIN_VIEW_SIZE");
    // The variable is already unset at this point, so a failing assertion cannot leave it behind
    // for later tests.
    ASSERT_TRUE(opened);
    EXPECT_EQ(std::get<editor::reply::Open>(opened->reply.body), (editor::reply::Open{1024, 768}));
}

#endif

}  // namespace
}  // namespace kavlo_isolation::edworker
