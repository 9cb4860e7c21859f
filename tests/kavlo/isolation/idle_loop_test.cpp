// Waiting while pumping: jobs run on the helper thread while the caller keeps turning its pump, and a helper that
// breaks off stops the worker rather than leaving it waiting.
#include "kavlo/isolation/idle_loop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "base/invariant.h"

namespace kavlo_isolation::idleloop {
namespace {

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

TEST(IdleWaiter, OnlyTheMainThreadHasAPump) {
    std::unique_ptr<IdlePump> off_main;
    std::thread([&] { off_main = main_thread_pump(); }).join();
    EXPECT_EQ(off_main, nullptr);
}

}  // namespace
}  // namespace kavlo_isolation::idleloop
