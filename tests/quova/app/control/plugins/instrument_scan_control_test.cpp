// The application's side of the plug-in scan: one scan at a time with a pause after a failed start, events taken
// at most 64 a frame, the first batch published once, and Stop never overwritten by Skip.
#include <gtest/gtest.h>

#include <thread>

#include "quova/app/control/plugins/instrument_scan_control.h"

namespace quova_app_control_plugins {
namespace {

namespace catalog = quova_app_catalog;
using namespace std::chrono_literals;

// The path comes from the name while the class text is the same for all, so two instruments differ
// exactly when their names do. The name is moved only after the path has been built from it.
catalog::InstrumentInfo instrument(std::string name) {
    catalog::InstrumentInfo info;
    info.component = std::make_shared<const catalog::InstrumentComponent>(
        quova_audio::instrument_component::Vst3Component{"/vst3/" + name + ".vst3", std::string(32, 'A')});
    info.name = std::move(name);
    return info;
}

// Everything that lasts from frame to frame lives here, and context() makes a fresh view of it. A
// test can therefore take several contexts with different times over one scan state.
struct Fixture {
    ScanState state;
    std::vector<catalog::InstrumentInfo> instruments;
    catalog::EnabledInstrumentCache enabled;
    catalog::PluginPreferences preferences;
    std::vector<std::thread> threads;
    int saves = 0;
    bool thread_starts = true;
    ScanRunner runner = [](const auto& events, auto&, const auto&, bool) {
        events.send(catalog::scan_event::Finished{});
    };

    ScanContext context(ScanClock::time_point now = ScanClock::now()) {
        ScanContext c{state, instruments, enabled, preferences};
        c.save_preferences = [this] { ++saves; };
        // The runner is copied here, so a test must set it before it asks for a context.
        // thread_starts is read at each start instead and may be switched later.
        c.run = runner;
        c.start_thread = [this](std::function<void()> body) {
            if (!thread_starts)
                return false;
            threads.emplace_back(std::move(body));
            return true;
        };
        c.now = now;
        return c;
    }
    ~Fixture() {
        state.scan.reset();  // a sender blocked on a full channel gives up once the receiver is gone
        // A std::thread that is still joinable when destroyed ends the program, so each one is
        // joined, also when a test stops early.
        for (auto& t : threads)
            t.join();
    }
};

// Time is passed in through the context, so no sleeping is needed. A start 100 ms after the
// failure is refused and one at 300 ms is accepted, which puts the length of the pause between the
// two.
TEST(InstrumentScanControl, OneScanAtATimeAndAPauseAfterAFailedStart) {
    Fixture f;
    const auto start = ScanClock::now();
    f.thread_starts = false;
    auto failed = f.context(start);
    bool shown_running = false;
    failed.scan_started = [&](bool) { shown_running = true; };
    failed.scan_not_started = [&] { shown_running = false; };
    EXPECT_FALSE(start_instrument_scan(failed, false));
    EXPECT_FALSE(shown_running) << "a scan that never started is not shown as running";
    f.thread_starts = true;
    auto soon = f.context(start + 100ms);
    EXPECT_FALSE(start_instrument_scan(soon, false)) << "refused during the pause";
    auto later = f.context(start + 300ms);
    EXPECT_TRUE(start_instrument_scan(later, false));
    // The runner may have ended already, but no tick has taken its Finished event, so the scan
    // still counts as running.
    EXPECT_FALSE(start_instrument_scan(later, true)) << "a scan already runs";
}

TEST(InstrumentScanControl, EventsAreTakenSixtyFourAFrameAndTheScanFinishesWithItsInstruments) {
    Fixture f;
    f.runner = [](const auto& events, auto&, const auto&, bool) {
        // 149 instrument events plus one failure and the finish make 151. At 64 a frame that is 64
        // + 64 + 23.
        for (int i = 0; i < 149; ++i)
            events.send(catalog::scan_event::Instruments{{instrument("Synth " + std::to_string(i))}});
        events.send(catalog::scan_event::Failed{"/vst3/Broken.vst3", "the probe crashed"});
        events.send(catalog::scan_event::Finished{});
    };
    auto context = f.context();
    ASSERT_TRUE(start_instrument_scan(context, false));
    std::this_thread::sleep_for(50ms);  // the channel is full by now
    std::size_t frames = 0;
    const auto limit = std::chrono::steady_clock::now() + 30s;  // the scan thread may be slow to fill the channel
    // The tick returns false in the frame that takes Finished, so that frame is not counted: three
    // frames give at least 2 here, and more if a tick finds the channel short of events.
    while (std::chrono::steady_clock::now() < limit && tick_instrument_scan_events(context)) {
        ++frames;
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_GE(frames, 2u) << "151 events need three frames";
    EXPECT_FALSE(f.state.scan);
    EXPECT_TRUE(f.state.completed_once);
    EXPECT_EQ(f.instruments.size(), 149u);
    EXPECT_EQ(f.enabled.instruments().size(), 149u);
    EXPECT_EQ(f.saves, 1) << "a failed bundle changed the preferences";
}

TEST(InstrumentScanControl, TheFirstBatchIsPublishedOnceWithoutDuplicates) {
    Fixture f;
    // This runner sends nothing, so the test can fill the found list itself without events getting
    // in between.
    f.runner = [](const auto&, auto&, const auto&, bool) {};
    f.instruments = {instrument("Known")};
    auto context = f.context();
    ASSERT_TRUE(start_instrument_scan(context, false));
    // "Known" is in both lists and must be added once: 1 present + 2 found - 1 duplicate = 2.
    f.state.scan->found = {f.instruments.front(), instrument("New")};
    publish_first_scan_batch(context);
    EXPECT_EQ(f.instruments.size(), 2u);
    f.state.scan->found.push_back(instrument("Later"));
    publish_first_scan_batch(context);
    EXPECT_EQ(f.instruments.size(), 2u) << "later batches wait for the end of the scan";
}

TEST(InstrumentScanControl, SkipNeverOverwritesStop) {
    Fixture f;
    f.runner = [](const auto&, auto&, const auto&, bool) {};
    auto context = f.context();
    ASSERT_TRUE(start_instrument_scan(context, false));
    // Pretends that plug-in 4 is being probed. Skip writes this number to the control value,
    // naming the plug-in it means.
    f.state.scan->probing = 4;
    skip_scanned_plugin(f.state);
    EXPECT_EQ(f.state.scan->control->load(), 4);
    stop_scan(f.state);
    // Probing is still 4, so this skip would write 4 again and cancel the stop if it did not check
    // for it.
    skip_scanned_plugin(f.state);
    EXPECT_EQ(f.state.scan->control->load(), catalog::kStopScan);
}

TEST(InstrumentScanControl, APluginListStartsOneScanBeforeAnyFinishedAndARescanWaitsItsTurn) {
    Fixture f;
    f.runner = [](const auto&, auto&, const auto&, bool) {};
    auto context = f.context();
    tick_instrument_dialog_scan(context, false, true, false);
    ASSERT_TRUE(f.state.scan) << "a list of plug-ins starts a scan before any has finished";
    tick_instrument_dialog_scan(context, false, true, true);
    EXPECT_TRUE(f.state.rescan_pending) << "the rescan waits for the running scan";
    // Stands for the end of the running scan, without which the pending rescan may not start.
    f.state.scan.reset();
    // All three flags are false, so the remembered rescan is the one thing left that can start a
    // scan.
    tick_instrument_dialog_scan(context, false, false, false);
    EXPECT_TRUE(f.state.scan);
    EXPECT_FALSE(f.state.rescan_pending);
}

}  // namespace
}  // namespace quova_app_control_plugins
