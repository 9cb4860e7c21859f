// Dedicated voices in real worker processes: the test instrument opened through the voice manager, installed,
// played lap by lap and finished in order when it stops.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <set>
#include <thread>

#include <unistd.h>

#include "coordinator_fixture.h"
#include "quova/app/racks/test_instrument.h"
#include "quova/app/racks/voices/combined_worker_opener.h"
#include "quova/app/racks/voices/voice_manager.h"
#include "support/child_processes.h"

namespace {

#if defined(QUOVA_TEST_PLUGIN_DIR) && defined(QUOVA_WORKER_EXECUTABLE)

using quova_app_racks_tests::test_instrument;
using test_support::running_children;
using namespace quova_app_racks_voices_tests;
using namespace std::chrono_literals;
namespace play = quova_app_racks::play;

/// How long a test waits for worker processes to start, open and finish. Bounded by the clock rather than by a count
/// of ticks, so that a loaded machine or a sanitizer's slower start-up does not end the wait early.
std::chrono::steady_clock::time_point worker_deadline() {
    // Each call gives a new deadline, so a test with two waits may take up to two minutes before
    // it fails. The steady clock is not moved by changes to the system time.
    return std::chrono::steady_clock::now() + 60s;
}

/// Workers run the program's own executable, which the tests name through the environment.
VoiceOpener worker_opener() {
    // The final 1 replaces a value that is already set. The path is made absolute so that it holds
    // whatever directory a worker is started from, and the variable stays set for the tests that
    // follow in this process.
    setenv("QUOVA_VST3_WORKER", std::filesystem::absolute(QUOVA_WORKER_EXECUTABLE).c_str(), 1);
    return combined_worker_opener();
}

TEST(RealWorkerVoice, APartOpensInItsOwnWorkerAndEndsInOrder) {
    FakeVoiceHost host(2);
    // The block size has to be known before the first tick, since no voice is opened while it is
    // zero.
    host.session->lap.store(512);
    auto manager = std::make_unique<VoiceManager>(WorkerOpeners{worker_opener(), {}});
    std::vector<std::optional<quova_app_racks::PartInstrument>> instruments{test_instrument(), std::nullopt};
    std::vector<PartRow> rows{{"Piano", 0}, {"Voice", 0}};
    const VoiceShellView shell{{}, instruments, rows, nullptr, 1};
    manager->set_admitted_parts({0});
    bool live = false;
    for (const auto deadline = worker_deadline(); !live && std::chrono::steady_clock::now() < deadline;) {
        manager->tick(host, shell);
        live = host.live(0);
        // A failed open ends the test at once with its reason; otherwise the loop would run out
        // the full minute and say only that the part is not live.
        if (const auto* failed = std::get_if<play::Failed>(&host.board.statuses[0])) {
            FAIL() << failed->reason;
        }
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(live);
    EXPECT_EQ(manager->phases().at(0).kind, PartPhaseKind::Live);
    EXPECT_EQ(manager->installed_identity(0)->class_uid, instruments[0]->uid);

    // The engine's side of a lap: the worker renders what was published a callback earlier.
    auto& voice = *std::get<quova_audio::realtime_stems::WorkerSource>(*host.sources[0]).voice;
    int collected = 0;
    // What is collected belongs to an earlier lap, so the first passes may come back empty. More
    // than 10 of 20 is asked for, which also leaves room for a slow machine.
    for (int lap = 0; lap < 20; ++lap) {
        ASSERT_EQ(voice.session()->publish_lap(), quova_audio::worker_voice::PublishOutcome::Published);
        collected += voice.collect(200ms) == quova_audio::worker_voice::CollectOutcome::Collected ? 1 : 0;
    }
    EXPECT_GT(collected, 10) << "the worker plays its laps";
    EXPECT_EQ(voice.fault(), std::nullopt);

    // The job is only queued here and takes effect in the next tick, which removes the source at
    // once. The worker's end is reported later, hence the second wait.
    manager->submit(voice_job::Stop{0, 0});
    manager->tick(host, shell);
    EXPECT_FALSE(host.live(0));
    bool reported = false;
    for (const auto deadline = worker_deadline(); !reported && std::chrono::steady_clock::now() < deadline;) {
        manager->tick(host, shell);
        reported = !manager->telemetry_snapshot().retirements.empty();
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(reported);
    const result::Retired retired = manager->telemetry_snapshot().retirements.front();
    EXPECT_TRUE(retired.report.finished_here);
    EXPECT_TRUE(retired.report.finish_succeeded) << "the worker ended in order";
    ASSERT_TRUE(retired.report.finished.has_value()) << "the report says what the finish returned";
    EXPECT_FALSE(retired.report.finished->fault.has_value());
    EXPECT_GT(retired.report.finished->laps_published, 0u);
}

// Two plug-in parts with the ticks and engine callbacks they need. shell() builds a new view on
// each call, so a changed instrument is seen at the next tick, but its routing revision is fixed
// at 1.
struct TwoParts {
    FakeVoiceHost host{2};
    std::unique_ptr<VoiceManager> manager = std::make_unique<VoiceManager>(WorkerOpeners{worker_opener(), {}});
    std::vector<std::optional<quova_app_racks::PartInstrument>> instruments{test_instrument(), test_instrument()};
    std::vector<PartRow> rows{{"Piano", 0}, {"Organ", 0}};
    VoiceShellView shell() const { return {{}, instruments, rows, nullptr, 1}; }

    TwoParts() { host.session->lap.store(512); }
    /// One engine callback: every live voice publishes and collects a lap.
    void callback() {
        // Parts without a source, sources of another kind and voices without a session are passed
        // over. The outcomes are ignored because a killed worker no longer answers, and the 2ms
        // limit keeps such a voice from holding up the loop.
        for (auto& [part, source] : host.sources) {
            if (source && std::holds_alternative<quova_audio::realtime_stems::WorkerSource>(*source)) {
                auto& voice = *std::get<quova_audio::realtime_stems::WorkerSource>(*source).voice;
                if (voice.session() != nullptr) {
                    (void)voice.session()->publish_lap();
                    (void)voice.collect(2ms);
                }
            }
        }
    }
    // Ticks, runs one callback and only then asks the condition, so done() sees the effect of
    // both. It gives false when the deadline passes, which is why callers wrap it in ASSERT_TRUE.
    template <class F>
    bool run_until(F done) {
        for (const auto deadline = worker_deadline(); std::chrono::steady_clock::now() < deadline;) {
            manager->tick(host, shell());
            callback();
            if (done()) {
                return true;
            }
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }
};

TEST(RealWorkerVoice, KillingAWorkerFailsOnlyItsPartAndRetryRestoresIt) {
    TwoParts t;
    // Children that were already running are taken out of the later list. With {a} before and {a,
    // b} after, only b is left, which is part 0's worker.
    const std::set<int> before = running_children();
    t.manager->set_admitted_parts({0});
    ASSERT_TRUE(t.run_until([&] { return t.host.live(0); }));
    std::set<int> first = running_children();
    for (int pid : before) {
        first.erase(pid);
    }
    ASSERT_EQ(first.size(), 1u);
    // Part 1 is admitted only after the first worker's process has been found; with both starting
    // together the two could not be told apart.
    t.manager->set_admitted_parts({0, 1});
    ASSERT_TRUE(t.run_until([&] { return t.host.live(1); }));

    // SIGKILL cannot be caught, so the worker has no chance to finish in order. A result of 0 says
    // only that the signal was sent; the part's failure shows up in later ticks.
    ASSERT_EQ(kill(*first.begin(), SIGKILL), 0);
    ASSERT_TRUE(t.run_until([&] { return std::holds_alternative<play::Failed>(t.host.board.statuses[0]); }));
    EXPECT_EQ(t.manager->phases().at(0).kind, PartPhaseKind::Failed);
    EXPECT_EQ(t.manager->phases().at(1).kind, PartPhaseKind::Live) << "the other part plays on";
    EXPECT_TRUE(t.host.live(1));

    // Part 0 is still admitted, and this explicit call with the current shell opens it again after
    // the failure.
    t.manager->open_from_routing(0, t.shell());
    ASSERT_TRUE(t.run_until([&] { return t.host.live(0); }));
    EXPECT_EQ(t.host.board.statuses[0], quova_app_racks::PartPlayStatus(play::Ready{}));
}

TEST(RealWorkerVoice, AWorkerThatOpensAfterItsPartMovedOnIsDiscarded) {
    TwoParts t;
    // mkdtemp writes the chosen name over the X characters, so the pattern must be a writable
    // array and not a string literal.
    char pattern[] = "/tmp/quova-voices-XXXXXX";
    const std::filesystem::path dir = mkdtemp(pattern);
    const std::filesystem::path moved = dir / "Moved.vst3";
    // The link gives the same plug-in a second path: it still loads, but the manager sees a
    // different instrument.
    std::filesystem::create_directory_symlink(t.instruments[0]->path, moved);
    t.instruments[1].reset();
    t.manager->set_admitted_parts({0});
    t.manager->tick(t.host, t.shell());  // the first worker is on its way
    t.instruments[0]->path = moved;
    VoiceShellView changed = t.shell();
    // shell() would go on giving revision 1, so the ticks from here on use this view. That is also
    // why the loop below does not use run_until.
    changed.routing_revision = 2;
    t.manager->tick(t.host, changed);
    bool live = false;
    for (const auto deadline = worker_deadline(); !live && std::chrono::steady_clock::now() < deadline;) {
        t.manager->tick(t.host, changed);
        live = t.host.live(0);
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(live);
    EXPECT_EQ(t.manager->installed_identity(0)->bundle_path, moved);
    // Taken without another tick, so the first worker's retirement must have been reported by the
    // time the second is live.
    const VoiceTelemetrySnapshot telemetry = t.manager->telemetry_snapshot();
    ASSERT_EQ(telemetry.retirements.size(), 1u) << "the late worker was retired, never installed";
    EXPECT_TRUE(telemetry.retirements.front().report.finish_succeeded);
    // Removes the link itself and does not follow it, so the real plug-in bundle stays.
    std::filesystem::remove_all(dir);
}

#endif

}  // namespace
