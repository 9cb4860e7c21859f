/*
 * Drives a retirement lane, which hands values to a named worker thread, through a recorder whose
 * gate can hold that worker in the middle of a retirement. Closing the gate and waiting for the
 * worker to enter fixes where later values land: one in the mailbox, the next on the lane's own
 * side until a poll sends it. The recorder is held by shared pointer in both the test and the
 * callback, because the worker can still be running after its lane is gone.
 */
#include "quova/app/editors/retirement_lane.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <vector>

#include "quova/app/editors/miscellaneous_retirement.h"

namespace quova_app_editors {
namespace {

using namespace std::chrono_literals;

/// What the retiring worker saw, and a gate that holds it inside a retirement.
struct Recorder {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> retired;
    std::vector<std::string> threads;
    bool gate_open = true;
    int entered = 0;

    // Counts the entry before waiting at the gate, so a test can tell that the worker has taken a
    // value while it is still held there.
    void retire(int value) {
        std::unique_lock lock(mutex);
        ++entered;
        changed.notify_all();
        changed.wait(lock, [&] { return gate_open; });
        // A negative value fails after being counted in entered but before reaching retired, so it
        // leaves no trace in the recorded results.
        if (value < 0) {
            lock.unlock();
            base::invariant(false, "a value that cannot be dropped");
        }
        retired.push_back(value);
        threads.emplace_back(base::current_thread_name());
        changed.notify_all();
    }
    void set_gate(bool open) {
        const std::lock_guard lock(mutex);
        gate_open = open;
        changed.notify_all();
    }
    // The predicate runs with the mutex held, so it may read the fields directly but must not call
    // set_gate, which would lock again. Returns false if ten seconds pass first.
    bool wait_for(const std::function<bool()>& done) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 10s, done);
    }
};

/// Polls the lane until it has passed on its retained value.
void poll_until_idle(RetirementLane<int>& lane) {
    // 2000 rounds of 5 ms give up after roughly ten seconds without reporting it, so callers check
    // the outcome themselves.
    for (int i = 0; i < 2000 && lane.busy(); ++i) {
        std::this_thread::sleep_for(5ms);
        lane.poll();
    }
}

TEST(RetirementLane, ABusyWorkerLeavesOneValueWaitingAndRefusesAnother) {
    auto recorder = std::make_shared<Recorder>();
    RetirementLane<int> lane("quova-test-retire", [recorder](int value) { recorder->retire(value); });
    recorder->set_gate(false);
    lane.submit(1);
    // Without this wait, 1 might still fill the mailbox when 2 arrives, and 2 would be retained
    // instead.
    ASSERT_TRUE(recorder->wait_for([&] { return recorder->entered == 1; }));
    lane.submit(2);  // waits in the worker's mailbox
    EXPECT_TRUE(lane.idle());
    lane.submit(3);  // the mailbox is full: kept on this side
    EXPECT_TRUE(lane.busy());
    EXPECT_THROW(lane.submit(4), base::InvariantViolation);

    recorder->set_gate(true);
    poll_until_idle(lane);
    ASSERT_TRUE(recorder->wait_for([&] { return recorder->retired.size() == 3; }));
    EXPECT_EQ(recorder->retired, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(recorder->threads.front(), "quova-test-retire");
    EXPECT_EQ(lane.failure(), std::nullopt);
}

TEST(RetirementLane, ADeadWorkerIsReplacedAfterAPause) {
    auto recorder = std::make_shared<Recorder>();
    RetirementLane<int> lane("quova-test-retire", [recorder](int value) { recorder->retire(value); });
    lane.submit(-1);  // its retirement fails and ends the worker
    ASSERT_TRUE(recorder->wait_for([&] { return recorder->entered == 1; }));
    // The worker ends after the failed retirement; a poll notices once it has.
    const auto limit = std::chrono::steady_clock::now() + 30s;
    while (!lane.failure() && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(1ms);
        lane.poll();
    }
    EXPECT_EQ(lane.failure(), "retirement worker disconnected");
    lane.submit(7);  // no worker for the pause: kept, then sent by a later poll
    poll_until_idle(lane);
    ASSERT_TRUE(recorder->wait_for([&] { return recorder->retired == std::vector<int>{7}; }));
    EXPECT_EQ(lane.failure(), std::nullopt);
}

TEST(RetirementLane, DroppingTheLaneRetiresWhatTheWorkerHoldsAndDropsTheRest) {
    auto recorder = std::make_shared<Recorder>();
    {
        RetirementLane<int> lane("quova-test-retire", [recorder](int value) { recorder->retire(value); });
        recorder->set_gate(false);
        lane.submit(1);
        ASSERT_TRUE(recorder->wait_for([&] { return recorder->entered == 1; }));
        lane.submit(2);
        lane.submit(3);
        ASSERT_TRUE(lane.busy());
    }  // returns at once although the worker is held
    recorder->set_gate(true);
    ASSERT_TRUE(recorder->wait_for([&] { return recorder->retired.size() == 2; }));
    // The wait above ends as soon as two values are in; the pause gives a wrongly sent 3 time to
    // show up.
    std::this_thread::sleep_for(20ms);
    const std::lock_guard lock(recorder->mutex);
    EXPECT_EQ(recorder->retired, (std::vector<int>{1, 2}));  // the retained 3 was dropped, not retired
}

TEST(RetirementLane, TheMiscellaneousLaneDropsAnyValueOnItsWorker) {
    struct Probe {
        std::shared_ptr<std::promise<std::string>> dropped_on;
        Probe(Probe&&) noexcept = default;
        explicit Probe(std::shared_ptr<std::promise<std::string>> promise) : dropped_on(std::move(promise)) {}
        ~Probe() {
            // Moving a Probe empties the source's pointer, so moved-from copies stay silent and
            // the promise is set just once.
            if (dropped_on) {
                dropped_on->set_value(std::string(base::current_thread_name()));
            }
        }
    };
    auto promise = std::make_shared<std::promise<std::string>>();
    // Taken before the promise pointer is moved into the Probe.
    auto dropped = promise->get_future();
    MiscellaneousRetirement retirement;
    retirement.retire(Probe(std::move(promise)));
    ASSERT_EQ(dropped.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(dropped.get(), "quova-plugin-state-retire");
}

}  // namespace
}  // namespace quova_app_editors
