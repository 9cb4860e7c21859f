/*
 * Runs the coordinator's thread function with no voice manager in front of it: jobs go in through
 * one channel and results come back through another. The Coordinator fixture starts the thread,
 * and its destructor shuts it down and joins it. Its opener can be gated to hold an open halfway,
 * and a shared log records what was opened and finished, and in which order. Two tests need no
 * thread and call the retirement function and the rack retirement sink directly.
 */
#include "quova/app/racks/voices/voice_coordinator.h"

#include <gtest/gtest.h>

#include <thread>

#include "base/thread.h"

#include "coordinator_fixture.h"

namespace {

using namespace quova_app_racks_voices_tests;
using namespace std::chrono_literals;

struct Coordinator {
    GatedOpener openers;
    std::pair<base::Sender<ThreadJob>, base::Receiver<ThreadJob>> job_channel = base::make_channel<ThreadJob>();
    std::pair<base::Sender<ThreadResult>, base::Receiver<ThreadResult>> result_channel =
        base::make_channel<ThreadResult>();
    // These references point into the channel pairs of this same object, so it must not be copied
    // or moved. The other two ends are moved into the thread by the constructor.
    base::Sender<ThreadJob>& jobs = job_channel.first;
    base::Receiver<ThreadResult>& results = result_channel.second;
    std::optional<base::JoinHandle<void>> thread;

    Coordinator() {
        thread.emplace(std::move(
            *base::spawn("quova-voices", [rx = std::move(job_channel.second), tx = std::move(result_channel.first),
                                          opener = openers.opener()]() mutable {
                // The ends are captured by value and moved on, which needs a mutable lambda and
                // means it can run only once.
                run_voice_thread(std::move(rx), std::move(tx), WorkerOpeners{opener, {}});
            })));
    }
    // The join comes back even while an open is held by the gate, which the shutdown test depends
    // on.
    ~Coordinator() {
        (void)jobs.send(job::Shutdown{});
        (void)thread->join();
    }
    // A failed ASSERT in here leaves only this helper; the test that called it carries on.
    void open(std::size_t part, std::uint64_t generation, std::string uid = "uid") {
        VoiceOpenRequest request;
        request.part = part;
        request.generation = generation;
        request.class_uid = std::move(uid);
        ASSERT_TRUE(jobs.send(job::OpenVoice{std::move(request)}));
    }
    // Takes one result off the channel, so a test has to read results in the order the thread
    // sends them.
    ThreadResult next() {
        auto result = results.receive_for(5s);
        EXPECT_TRUE(result.has_value());
        return std::move(*result);
    }
    // The count goes up when an open begins, not when it ends, so it reaches 1 while a gated open
    // is still held.
    void wait_started(int count) {
        while (openers.started->load() < count) {
            std::this_thread::sleep_for(1ms);
        }
    }
};

TEST(VoiceCoordinator, JobsWaitForTheOpenInProgressExceptChannelContexts) {
    Coordinator c;
    // Closed before the first job is sent; otherwise that open could be over before the others are
    // queued.
    c.openers.gate();
    c.open(0, 1);
    c.wait_started(1);
    c.open(1, 2);
    auto fence = std::make_shared<std::atomic<bool>>(false);
    // The fence is queued behind the second open, so it can be set only after both opens are done.
    ASSERT_TRUE(c.jobs.send(job::Fence{fence}));
    ASSERT_TRUE(c.jobs.send(job::ChannelContext{DedicatedPart{0}, {"Violin", std::nullopt}}));
    // Gives the thread time to go wrong. If the machine is slow the checks below may miss a
    // mistake, but they cannot fail without one.
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(fence->load());
    EXPECT_EQ(c.openers.started->load(), 1) << "the second open waits for the first";

    c.openers.release_one();
    auto first = c.next();
    ASSERT_TRUE(std::holds_alternative<result::VoiceOpened>(first));
    EXPECT_EQ(std::get<result::VoiceOpened>(first).state_hash, quova_app_racks::plugin_state_hash({}));
    // The gate lets one open through for each release, so the second open needs its own.
    c.openers.release_one();
    ASSERT_TRUE(std::holds_alternative<result::VoiceOpened>(c.next()));
    while (!fence->load()) {
        std::this_thread::sleep_for(1ms);
    }
    // The context reached no control: part 0's worker was not open yet when it arrived.
    EXPECT_EQ(c.openers.log->snapshot(), (std::vector<std::string>{"open p0g1", "open p1g2"}));
}

TEST(VoiceCoordinator, ControlsAreMatchedByOwnerAndGeneration) {
    Coordinator c;
    c.open(3, 5);
    auto opened = c.next();
    // This refers into opened, which has to live until the voice is moved out of it for the last
    // retirement.
    auto& voice = std::get<result::VoiceOpened>(opened);

    // A second worker for a part whose control is still held is refused and retired.
    c.open(3, 6);
    auto refused = c.next();
    ASSERT_TRUE(std::holds_alternative<result::VoiceFailed>(refused));
    EXPECT_EQ(std::get<result::VoiceFailed>(refused).message, "worker control owner collision refused");

    // The fake opener fails for this uid, and its message has to reach the result unchanged.
    c.open(4, 7, "broken");
    EXPECT_EQ(std::get<result::VoiceFailed>(c.next()).message, "the plug-in would not load");

    // A voice of another generation is retired without the stored control, which stays.
    ASSERT_TRUE(c.jobs.send(job::RetireSource{3, quova_audio::realtime_stems::WorkerSource{quiet_voice(99)}}));
    auto retired_other = c.next();
    EXPECT_EQ(std::get<result::Retired>(retired_other).generation, 99u);
    EXPECT_FALSE(std::get<result::Retired>(retired_other).report.finished_here);

    // Preset replies come through this channel and not among the results. The sender is copied
    // into each job, so one channel serves all the requests.
    auto [reply_tx, reply_rx] = base::make_channel<FactoryPresetReply>();
    ASSERT_TRUE(c.jobs.send(job::FactoryPresets{reply_tx, 3, std::nullopt}));
    const auto listed = reply_rx.receive_for(5s);
    ASSERT_TRUE(listed && listed->has_value());
    EXPECT_EQ((*listed)->rows.size(), 2u);
    EXPECT_FALSE((*listed)->state);
    // Asked to apply one, the worker answers with the state that preset gave.
    ASSERT_TRUE(c.jobs.send(job::FactoryPresets{reply_tx, 3, 1}));
    const auto applied = reply_rx.receive_for(5s);
    ASSERT_TRUE(applied && applied->has_value());
    EXPECT_EQ((*applied)->state, (std::vector<std::uint8_t>{'p', '1'}));
    // No control is stored for part 8, so the reply is an error in place of a list.
    ASSERT_TRUE(c.jobs.send(job::FactoryPresets{reply_tx, 8, std::nullopt}));
    EXPECT_EQ(reply_rx.receive_for(5s)->error(), "the track's instrument is not running right now");

    // Now the generation matches the stored 5, so the worker is finished through its control and
    // the report says so.
    ASSERT_TRUE(c.jobs.send(job::RetireSource{3, quova_audio::realtime_stems::WorkerSource{std::move(voice.voice)}}));
    auto retired = c.next();
    EXPECT_TRUE(std::get<result::Retired>(retired).report.finished_here);
    const auto log = c.openers.log->snapshot();
    // The entries are counted because the log also holds the opens made earlier in the test.
    EXPECT_EQ(std::count(log.begin(), log.end(), "finish p3g6"), 1) << "the refused worker ended once";
    EXPECT_EQ(std::count(log.begin(), log.end(), "finish p3g5"), 1);
}

/// A worker that never answers the quiesce request.
class DeafSession : public quova_app_racks_manager_tests::QuietSession {
  public:
    DeafSession() : QuietSession(quova_app_racks_manager_tests::kLap, {2}) {}
    // The only difference from QuietSession, so a different outcome below comes from the missing
    // acknowledgement alone.
    bool quiesce_acknowledged() const override { return false; }
};

// Only a worker that went quiet is finished through its control; a deaf one, or none at all, is released with it.
TEST(VoiceCoordinator, OnlyAQuietWorkerIsFinishedThroughItsControl) {
    auto log = std::make_shared<WorkerLog>();
    // The 8 given here is the worker number that the report is expected to carry.
    auto deaf = [] {
        return std::move(*qa::worker_voice::WorkerVoice::from_realtime_session(
            std::make_unique<DeafSession>(), std::nullopt, std::nullopt, 8, 0, 0, 48000,
            quova_app_racks_manager_tests::kLap));
    };
    // Each call takes over both the voice and the control. A quiet worker is finished and
    // reported, a deaf one is reported as not finished, and a null voice gives no report at all,
    // so the log ends with a single finish.
    const auto quiet = retire_worker_with_control(quiet_voice(7), std::make_unique<LoggedControl>(log, "quiet"));
    ASSERT_TRUE(quiet);
    EXPECT_TRUE(quiet->finished_here && quiet->finish_succeeded);
    const auto unanswered = retire_worker_with_control(deaf(), std::make_unique<LoggedControl>(log, "deaf"));
    ASSERT_TRUE(unanswered);
    EXPECT_EQ(unanswered->worker, 8u);
    EXPECT_FALSE(unanswered->finished_here);
    EXPECT_FALSE(retire_worker_with_control(nullptr, std::make_unique<LoggedControl>(log, "gone")));
    EXPECT_EQ(log->snapshot(), std::vector<std::string>{"finish quiet"});
}

TEST(VoiceCoordinator, ShutdownDuringAnOpenRetiresTheLateWorker) {
    auto c = std::make_unique<Coordinator>();
    c->openers.gate();
    c->open(0, 1);
    c->wait_started(1);
    // Both are copied out because c is destroyed while the open is still held. The copied opener
    // shares its gate with the original, so release_one still reaches that open.
    auto log = c->openers.log;
    auto openers = c->openers;
    auto fence = std::make_shared<std::atomic<bool>>(false);
    ASSERT_TRUE(c->jobs.send(job::Fence{fence}));
    c.reset();  // shuts down and joins while the open is held
    EXPECT_TRUE(fence->load()) << "deferred fences pass in the drain";
    openers.release_one();
    // Joining the coordinator did not wait for the held open, so its end is polled for. Two log
    // lines are expected: the open and the finish of the late worker.
    for (int i = 0; i < 500 && log->snapshot().size() < 2; ++i) {
        std::this_thread::sleep_for(2ms);
    }
    EXPECT_EQ(log->snapshot(), (std::vector<std::string>{"open p0g1", "finish p0g1"}));
}

TEST(VoiceCoordinator, RackRetirementSinkHandsTheWorkerBackOnceTheCoordinatorIsGone) {
    auto [tx, rx] = base::make_channel<ThreadJob>();
    CoordinatorRetirementSink sink(tx);
    // With the receiving end closed the sink cannot pass the worker on. It gives the worker back
    // to the caller, and its fence is already set, so nobody waits for a thread that has gone.
    rx.close();
    auto rack = quova_app_racks_tests::bank(4, 1, {quova_app_racks_tests::member(0, 0, 0)});
    auto taken = sink.retire(quova_app_racks_manager_tests::quiet_worker(rack, 3));
    ASSERT_TRUE(std::holds_alternative<quova_app_racks_manager::RackWorkerPtr>(taken));
    EXPECT_NE(std::get<quova_app_racks_manager::RackWorkerPtr>(taken), nullptr);
    EXPECT_TRUE(sink.fence()->load());
}

}  // namespace
