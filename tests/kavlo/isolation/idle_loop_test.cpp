// Waiting while pumping: jobs run on the helper thread while the caller keeps turning its pump, and a helper that
// breaks off stops the worker rather than leaving it waiting.
#include "kavlo/isolation/idle_loop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "base/invariant.h"
#include "kavlo/vst3/hostside/run_loop.h"
#include "kit/object.h"

namespace kavlo_isolation::idleloop {
namespace {

namespace vst = kavlo::sys::vst;
using namespace std::chrono_literals;
using ::testing::HasSubstr;

/// A pump that counts its turns and sleeps through each until woken, as a run loop would.
class CountingPump final : public IdlePump {
  public:
    struct Wake final : IdleWake {
        std::mutex mutex;
        std::condition_variable woken;
        bool signalled = false;
        void wake() override {
            {
                std::lock_guard lock(mutex);
                signalled = true;
            }
            woken.notify_all();
        }
    };

    explicit CountingPump(std::atomic<int>& turns) : turns_(turns) {}
    void turn(std::chrono::nanoseconds timeout) override {
        ++turns_;
        std::unique_lock lock(wake_->mutex);
        wake_->woken.wait_for(lock, timeout, [&] { return wake_->signalled; });
        wake_->signalled = false;
    }
    std::shared_ptr<IdleWake> waker() override { return wake_; }

  private:
    std::atomic<int>& turns_;
    std::shared_ptr<Wake> wake_ = std::make_shared<Wake>();
};

TEST(IdleWaiter, RunsJobsOnTheHelperWhileTheCallerKeepsPumping) {
    std::atomic<int> turns{0};
    IdleWaiter waiter(std::make_unique<CountingPump>(turns), 10ms);
    const auto caller = std::this_thread::get_id();
    std::thread::id first_helper;
    const int answer = waiter.wait([&] {
        first_helper = std::this_thread::get_id();
        std::this_thread::sleep_for(120ms);
        return 42;
    });
    EXPECT_EQ(answer, 42);
    EXPECT_NE(first_helper, caller);
    EXPECT_GE(turns.load(), 5) << "the caller's events were serviced during the whole wait";

    // A second wait reuses the same helper, and the wake ends the turn at once instead of after a long slice.
    std::thread::id second_helper;
    const auto started = std::chrono::steady_clock::now();
    IdleWaiter slow(std::make_unique<CountingPump>(turns), 10s);
    slow.wait([] {});
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    waiter.wait([&] { second_helper = std::this_thread::get_id(); });
    EXPECT_EQ(second_helper, first_helper);
    waiter.finish();
}

TEST(IdleWaiter, AHelperThatBreaksOffStopsTheWorker) {
    std::atomic<int> turns{0};
    IdleWaiter waiter(std::make_unique<CountingPump>(turns), 10ms);
    try {
        waiter.wait([]() -> int { throw std::runtime_error("the plug-in threw"); });
        FAIL() << "a job without an answer is not waited for";
    } catch (const base::InvariantViolation& e) {
        EXPECT_THAT(e.what(), HasSubstr("the idle-wait helper thread dropped a job without answering"));
    }
    try {
        waiter.wait([] {});
        FAIL() << "no helper is left to wait on";
    } catch (const base::InvariantViolation& e) {
        EXPECT_THAT(e.what(), HasSubstr("the idle-wait helper thread outlives every wait"));
    }
    try {
        waiter.finish();
        FAIL() << "the helper's end is reported";
    } catch (const base::InvariantViolation& e) {
        EXPECT_THAT(e.what(), HasSubstr("a scoped thread panicked"));
    }
}

/// A pump whose second turn breaks off, as a plug-in callback that throws would.
class BreakingPump final : public IdlePump {
  public:
    void turn(std::chrono::nanoseconds timeout) override {
        if (++turns_ == 2) {
            throw std::runtime_error("the run loop broke off");
        }
        std::this_thread::sleep_for(std::min<std::chrono::nanoseconds>(timeout, 5ms));
    }
    std::shared_ptr<IdleWake> waker() override { return std::make_shared<CountingPump::Wake>(); }

  private:
    int turns_ = 0;
};

TEST(IdleWaiter, AWaitThatBreaksOffLetsItsJobFinishFirst) {
    IdleWaiter waiter(std::make_unique<BreakingPump>(), 5ms);
    // The job writes into the waiting frame: the wait may not give up that frame before the job is done with it.
    std::atomic<bool> job_done{false};
    try {
        waiter.wait([&] {
            std::this_thread::sleep_for(100ms);
            job_done = true;
        });
        FAIL() << "the pump's failure is passed on";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "the run loop broke off");
        EXPECT_TRUE(job_done.load());
    }
    waiter.wait([] {});  // the helper lives on
    waiter.finish();
}

/// A plug-in's timer on the run loop of the main thread.
class TimerHandler : public test_plugins::PluginObject {
  public:
    TimerHandler() { offer<vst::linux_ui::ITimerHandler>(); }
    void onTimer() override { ++calls; }
    std::atomic<int> calls{0};
};

TEST(IdleWaiter, TheMainThreadKeepsItsPlugInsTimersRunningWhileItWaits) {
    auto pump = main_thread_pump();
    ASSERT_NE(pump, nullptr) << "the tests run on the main thread";
    vst::linux_ui::IRunLoop* loop = kavlo::hostside::run_loop::RunLoop::shared().loop();
    auto* handler = new TimerHandler();
    auto* on_timer = handler->as<vst::linux_ui::ITimerHandler>();
    ASSERT_EQ(loop->registerTimer(on_timer, 10), vst::kResultOk);
    {
        IdleWaiter waiter(std::move(pump), kServiceCadence);
        waiter.wait([] { std::this_thread::sleep_for(200ms); });
        EXPECT_GE(handler->calls.load(), 3) << "the timer fired while the helper waited";
        ASSERT_EQ(loop->unregisterTimer(on_timer), vst::kResultOk);

        // With nothing else on the run loop, the helper's wake ends the turn: the answer comes long before the slice.
        IdleWaiter slow(main_thread_pump(), 30s);
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(slow.wait([] {
            std::this_thread::sleep_for(20ms);
            return 7;
        }),
                  7);
        EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    }
    handler->release();
}

TEST(IdleWaiter, OnlyTheMainThreadHasAPump) {
    std::unique_ptr<IdlePump> off_main;
    std::thread([&] { off_main = main_thread_pump(); }).join();
    EXPECT_EQ(off_main, nullptr);
}

}  // namespace
}  // namespace kavlo_isolation::idleloop
