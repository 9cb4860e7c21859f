/*
 * Checks the text that reports a plug-in host's progress and the shared status slot that carries
 * the phase between threads. The formatting test passes in its own "now", so no waiting is
 * involved. The reporting test sends one slot through a fixed sequence of reports, where each
 * expectation depends on the reports before it, and finally reads the slot while another thread
 * holds its lock.
 */
#include "quova/app/plugin_host_phase/plugin_host_phase.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace quova_app_plugin_host_phase;
using Kind = PluginHostPhase::Kind;
using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(PluginHostPhase, StatusLineShowsElapsedSecondsAndTheBudget) {
    const Clock::time_point start = Clock::now();
    struct Case {
        PluginHostPhase phase;
        Clock::duration elapsed;
        seconds budget;
        std::string line;
    };
    const Case cases[] = {
        {{Kind::RestoringState}, seconds(4), seconds(180), "Restoring plug-in state (4 s / 3 min)"},
        {{Kind::LoadingComponent}, seconds(75), seconds(3600), "Loading component (75 s / 1 h)"},
        {{Kind::Cancelling}, milliseconds(59900), seconds(7200), "Cancelling… (59 s / 2 h)"},
        {{Kind::CleaningUp}, -seconds(5), seconds(90), "Cleaning up plug-in worker (0 s / 90 s)"},
        {PluginHostPhase::custom("Raising editor"), seconds(1), seconds(30), "Raising editor (1 s / 30 s)"},
        {PluginHostPhase::timed_out("Loading component"), seconds(0), seconds(0),
         "Timed out during Loading component (0 s / 0 s)"},
    };
    for (const Case& c : cases) {
        // Elapsed time is cut to whole seconds, so 59900 ms reads 59 s, and -5 s is held at 0 s. A
        // budget takes the largest unit that divides it: 180 s reads 3 min, but 90 s stays 90 s.
        EXPECT_EQ((PluginHostPhaseStatus{c.phase, start, c.budget, 1}).text_at(start + c.elapsed), c.line);
    }
}

TEST(PluginHostPhase, ReportsBelongToTheirOperation) {
    auto shared = shared_host_phase(3, {Kind::LoadingComponent}, 3600);
    // The slot was made for operation 3, so a report from operation 4 must change nothing.
    report_host_phase(*shared, 4, {Kind::OpeningEditor}, 180);
    EXPECT_EQ(try_read(*shared)->phase, PluginHostPhase{Kind::LoadingComponent});
    std::atomic<bool> cancel{false};
    EXPECT_EQ(report_bootstrap_phase(*shared, cancel, 3, {Kind::OpeningEditor}), std::nullopt);
    // The accepted report passed no budget, yet the timeout went from 3600 s to 180 s.
    EXPECT_EQ(try_read(*shared)->timeout, seconds(180));
    cancel.store(true);
    EXPECT_EQ(report_bootstrap_phase(*shared, cancel, 3, {Kind::RestoringState}),
              "The plug-in editor bootstrap was cancelled.");
    EXPECT_EQ(try_read(*shared)->phase, PluginHostPhase{Kind::OpeningEditor});
    report_current_host_phase(*shared, {Kind::Cancelling});
    EXPECT_EQ(try_read(*shared)->timeout, seconds(180));
    EXPECT_EQ(try_read(*shared)->phase, PluginHostPhase{Kind::Cancelling});

    // The UI thread shows nothing while a worker holds the status.
    std::lock_guard held(shared->lock);
    bool read = true;
    // The read needs its own thread because this one already owns the lock.
    std::thread ui([&] { read = try_read(*shared).has_value(); });
    ui.join();
    EXPECT_FALSE(read);
}

}  // namespace
