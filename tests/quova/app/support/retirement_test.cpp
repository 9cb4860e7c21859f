/*
 * Checks that large values are destroyed away from the calling thread, and that background jobs
 * are started, kept or waited for as promised. LargeDataRetirement queues values and sends them in
 * batches over a channel to a worker, which reports each finished batch on a second channel.
 * Tracked values write their release order and thread into a shared Tracker, which the tests read
 * under its mutex. A Gate holds workers or jobs back, so that a test can look at a busy service
 * before letting it go on.
 */
#include "quova/app/support/retirement.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "quova/app/support/background_cleanup.h"

namespace {

using namespace quova_app_support::retirement;
using namespace std::chrono_literals;

// Records the order in which values are released and the thread that releases them.
struct Tracker {
    // Guards both lists, since releases happen on other threads while the test polls them.
    std::mutex mutex;
    std::vector<int> order;
    std::vector<std::thread::id> threads;
};
struct Tracked {
    std::shared_ptr<Tracker> tracker;
    int n = 0;
    Tracked(std::shared_ptr<Tracker> t, int i) : tracker(std::move(t)), n(i) {}
    // Moving leaves the source with a null tracker, so temporaries and emptied slots record
    // nothing and each value is logged once, by its last holder.
    Tracked(Tracked&& o) noexcept : tracker(std::move(o.tracker)), n(o.n) {}
    ~Tracked() {
        if (!tracker)
            return;
        std::lock_guard lock(tracker->mutex);
        tracker->order.push_back(n);
        tracker->threads.push_back(std::this_thread::get_id());
    }
};

// A worker that holds each batch until the test lets it go, so that the service stays busy.
struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;
    void release() {
        {
            std::lock_guard lock(mutex);
            // Set under the mutex, so a waiter that has just seen the gate closed cannot miss the
            // notification.
            open = true;
        }
        // More than one job may wait on the same gate, as in SettlesOnceEveryDetachedJobHasEnded,
        // so all of them are woken.
        cv.notify_all();
    }
};

// Builds the two channels, the thread and the finished flag that make up a worker. The gate is
// shared because the thread may outlive the service that asked for it.
LargeDataRetirementSpawner gated_spawner(std::shared_ptr<Gate> gate) {
    return [gate]() -> std::optional<RetirementWorker> {
        auto [commands, rx] = base::make_channel<std::shared_ptr<LargeDataRetirementCommand>>();
        auto [tx, completions] = base::make_channel<std::monostate>();
        auto finished = std::make_shared<std::atomic<bool>>(false);
        auto thread =
            base::spawn("retirement-test", [rx = std::move(rx), tx = std::move(tx), finished, gate]() mutable {
                // Ends when receive gives nothing more, after which the finished flag is set.
                while (auto batch = rx.receive()) {
                    std::unique_lock lock(gate->mutex);
                    gate->cv.wait(lock, [&] { return gate->open; });
                    // Values are destroyed without the gate's mutex held, so their destructors
                    // cannot block release.
                    lock.unlock();
                    // Gives up the batch before reporting it, so the service does not count it as
                    // done while this thread still holds its values.
                    batch->reset();
                    tx.send(std::monostate{});
                }
                finished->store(true);
            });
        return RetirementWorker{std::move(commands), std::move(completions), std::move(*thread), finished};
    };
}

// Waits about two seconds at most and reports nothing on a timeout, leaving that to the caller's
// checks. It calls only is_idle, and DeadWorkerIsReplacedAndItsValuesKept relies on that being
// enough to move the service forward.
void wait_until_idle(LargeDataRetirement& r) {
    for (int i = 0; i < 2000 && !r.is_idle(); ++i)
        std::this_thread::sleep_for(1ms);
}

TEST(LargeDataRetirement, ReleasesValuesOffTheCallingThreadInOrder) {
    auto tracker = std::make_shared<Tracker>();
    {
        auto r = LargeDataRetirement::spawn();
        std::vector<RetiredLargeValue> values;
        for (int i = 0; i < 5; ++i)
            values.emplace_back(Tracked(tracker, i), 10);
        r->retire_many(std::move(values));
        wait_until_idle(*r);
    }
    std::lock_guard lock(tracker->mutex);
    EXPECT_EQ(tracker->order, (std::vector<int>{0, 1, 2, 3, 4}));
    for (auto id : tracker->threads)
        EXPECT_NE(id, std::this_thread::get_id());
}

TEST(LargeDataRetirement, AdmissionWhileBusyIsBoundedByItemsAndBytes) {
    auto gate = std::make_shared<Gate>();
    auto r = LargeDataRetirement::spawn(gated_spawner(gate));
    EXPECT_TRUE(r->admits(1, 1ull << 30));  // idle: the budget does not apply
    // Goes straight to the worker, which holds it at the gate. Its 1 GiB does not count against
    // what may still be queued.
    r->retire_accounted(1, 1ull << 30);
    ASSERT_TRUE(r->busy());
    for (int i = 0; i < 63; ++i)
        r->retire_accounted(i, 1);
    // 63 items are queued, so one more fits; with the 64th in place the next is refused, although
    // only a few bytes are waiting.
    EXPECT_TRUE(r->admits(1, 1));
    r->retire_accounted(0, 1);
    EXPECT_FALSE(r->admits(1, 1));
    EXPECT_FALSE(r->admits_exclusive());
    // retire names no size, so it cannot be weighed against the budget, and it throws while the
    // service is busy.
    EXPECT_THROW(r->retire(0), base::InvariantViolation);
    gate->release();
    wait_until_idle(*r);
    EXPECT_TRUE(r->admits_exclusive());
    // Being idle lifts the byte budget but not the item limit: 65 items are refused even at zero
    // bytes.
    EXPECT_FALSE(r->admits(65, 0));
}

TEST(LargeDataRetirement, ByteBudgetAllowsExactly232MiBWhileBusy) {
    auto gate = std::make_shared<Gate>();
    auto r = LargeDataRetirement::spawn(gated_spawner(gate));
    // Occupies the worker. This byte is not counted below: 200 MiB queued plus 32 MiB is exactly
    // 232 MiB, and one byte more is refused.
    r->retire_accounted(0, 1);
    r->retire_accounted(0, 200ull << 20);
    EXPECT_TRUE(r->admits(1, 32ull << 20));
    EXPECT_FALSE(r->admits(1, (32ull << 20) + 1));
    gate->release();
}

TEST(LargeDataRetirement, AnUnknownSizeWaitsAloneWithoutAWorker) {
    std::vector<std::chrono::steady_clock::time_point> attempts;
    auto r = LargeDataRetirement::spawn([&]() -> std::optional<RetirementWorker> {
        attempts.push_back(std::chrono::steady_clock::now());
        return std::nullopt;
    });
    EXPECT_FALSE(r->has_worker());
    r->retire(std::string("big"));
    EXPECT_EQ(r->queued_items(), 1u);
    // While a value of unknown size waits, even a single byte is refused beside it.
    EXPECT_FALSE(r->admits(1, 1));
    // About 100 ms of polling leaves room for several retry delays.
    for (int i = 0; i < 10; ++i) {
        r->poll();
        std::this_thread::sleep_for(10ms);
    }
    // A failed start is retried, never sooner than 25 ms after the last attempt.
    ASSERT_GE(attempts.size(), 2u);
    for (std::size_t i = 1; i < attempts.size(); ++i)
        EXPECT_GE(attempts[i] - attempts[i - 1], kRetryDelay);
    EXPECT_EQ(r->queued_items(), 1u);
}

TEST(LargeDataRetirement, DeadWorkerIsReplacedAndItsValuesKept) {
    auto tracker = std::make_shared<Tracker>();
    int spawns = 0;
    auto normal = default_spawner();
    auto r = LargeDataRetirement::spawn([&]() -> std::optional<RetirementWorker> {
        // Only the first call builds the short-lived worker; later calls use the normal spawner.
        if (spawns++ > 0)
            return normal();
        // The first worker ends at once, dropping its receiving end.
        auto [commands, rx] = base::make_channel<std::shared_ptr<LargeDataRetirementCommand>>();
        auto [tx, completions] = base::make_channel<std::monostate>();
        auto finished = std::make_shared<std::atomic<bool>>(false);
        auto thread = base::spawn("retirement-dies", [rx = std::move(rx), finished]() mutable {
            auto gone = std::move(rx);
            finished->store(true);
        });
        // Waits for the flag, so the service is handed a worker that has already marked itself as
        // ended.
        while (!finished->load())
            std::this_thread::sleep_for(1ms);
        return RetirementWorker{std::move(commands), std::move(completions), std::move(*thread), finished};
    });
    std::vector<RetiredLargeValue> values;
    for (int i = 0; i < 3; ++i)
        values.emplace_back(Tracked(tracker, i), 1);
    r->retire_many(std::move(values));
    // The failed hand-over removes the worker but puts the three values back in the queue, in
    // their order.
    EXPECT_FALSE(r->has_worker());
    EXPECT_EQ(r->queued_items(), 3u);
    // Lets the retry delay pass, so a new worker may be started as soon as the service is asked
    // again.
    std::this_thread::sleep_for(30ms);
    wait_until_idle(*r);
    std::lock_guard lock(tracker->mutex);
    EXPECT_EQ(tracker->order, (std::vector<int>{0, 1, 2}));
}

TEST(LargeDataRetirement, ShutdownQueuesWithoutLimitAndNeverWaits) {
    auto tracker = std::make_shared<Tracker>();
    auto gate = std::make_shared<Gate>();
    {
        auto r = LargeDataRetirement::spawn(gated_spawner(gate));
        // Occupies the worker, so the 100 values below stay queued, well past the usual limit of
        // 64.
        r->retire_accounted(Tracked(tracker, -1), 1);
        std::vector<RetiredLargeValue> values;
        for (int i = 0; i < 100; ++i)
            values.emplace_back(Tracked(tracker, i), 1);
        r->retire_many_for_shutdown(std::move(values));
        EXPECT_EQ(r->queued_items(), 100u);
    }  // dropped while busy: the finishing thread takes over
    gate->release();
    for (int i = 0; i < 2000; ++i) {
        {
            std::lock_guard lock(tracker->mutex);
            // 101 is the value held by the worker plus the 100 that were queued.
            if (tracker->order.size() == 101)
                break;
        }
        // Sleeps outside the lock, so the releasing thread can record its next value.
        std::this_thread::sleep_for(1ms);
    }
    std::lock_guard lock(tracker->mutex);
    EXPECT_EQ(tracker->order.size(), 101u);
}

TEST(LargeDataRetirement, EmptyListDoesNothing) {
    int spawns = 0;
    auto r = LargeDataRetirement::spawn([&]() -> std::optional<RetirementWorker> {
        ++spawns;
        return std::nullopt;
    });
    // By now a retry would be due, so an unchanged count shows that an empty list does not even
    // poll.
    std::this_thread::sleep_for(30ms);
    r->retire_many({});
    EXPECT_EQ(spawns, 1);  // no poll, so no retry
}

namespace cleanup = quova_app_support::background_cleanup;

TEST(BackgroundCleanup, UnstartedWorkIsReleasedOnItsOwnThread) {
    auto tracker = std::make_shared<Tracker>();
    std::atomic<bool> ran{false};
    {
        // Tracked can only be moved; the shared_ptr lets the job that captures it be copied.
        auto held = std::make_shared<Tracked>(tracker, 1);
        cleanup::Work work([held, &ran] { ran = true; });
        // Leaves the job as the only owner, so the value's release marks the moment the job itself
        // is destroyed.
        held.reset();
    }
    for (int i = 0; i < 2000; ++i) {
        {
            std::lock_guard lock(tracker->mutex);
            if (!tracker->order.empty())
                break;
        }
        std::this_thread::sleep_for(1ms);
    }
    std::lock_guard lock(tracker->mutex);
    ASSERT_EQ(tracker->order.size(), 1u);
    EXPECT_NE(tracker->threads[0], std::this_thread::get_id());
    EXPECT_FALSE(ran);
}

TEST(BackgroundCleanup, ADetachThatCannotStartKeepsItsJob) {
    auto tracker = std::make_shared<Tracker>();
    auto held = std::make_shared<Tracked>(tracker, 1);
    cleanup::detach_with_spawner([held] {}, [](std::string, std::function<void()>) { return false; }, "quova-test");
    // If the refused job had been destroyed, this would be the last owner and the release would be
    // logged. The empty list shows that the job still holds its copy.
    held.reset();
    std::lock_guard lock(tracker->mutex);
    EXPECT_TRUE(tracker->order.empty());
}

TEST(BackgroundCleanup, AReleaseDetachThatCannotStartRunsItsJobHere) {
    auto tracker = std::make_shared<Tracker>();
    auto held = std::make_shared<Tracked>(tracker, 1);
    bool ran = false;
    cleanup::detach_or_run_here_with_spawner([held, &ran] { ran = true; },
                                             [](std::string, std::function<void()>) { return false; }, "quova-test");
    // The job has run and let go of its copy by now, so the release happens on this line at the
    // latest, on the calling thread.
    held.reset();
    EXPECT_TRUE(ran);
    std::lock_guard lock(tracker->mutex);
    ASSERT_EQ(tracker->order.size(), 1u);
    EXPECT_EQ(tracker->threads[0], std::this_thread::get_id());
}

TEST(BackgroundCleanup, SpawnedWorkRunsOnce) {
    std::atomic<int> runs{0};
    cleanup::Work work([&] { ++runs; });
    ASSERT_TRUE(work.spawn("quova-test-work"));
    // spawn hands the job over, so destroying work afterwards has nothing left to release.
    EXPECT_FALSE(work.holds_job());
    for (int i = 0; i < 2000 && runs == 0; ++i)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(runs, 1);
}

// The end of the process waits for the detached jobs: it is not settled while one is held, and once settled what
// the jobs wrote is seen (a plain value, so that the thread sanitizer checks the ordering). A job a starter drops
// unstarted is not waited for.
TEST(BackgroundCleanup, SettlesOnceEveryDetachedJobHasEnded) {
    auto gate = std::make_shared<Gate>();
    int detached_wrote = 0;
    int work_wrote = 0;
    // Shared by both jobs, so neither can end before the gate opens.
    const auto held = [gate] {
        std::unique_lock lock(gate->mutex);
        gate->cv.wait(lock, [&] { return gate->open; });
    };
    cleanup::detach("quova-test-settle", [held, &detached_wrote] {
        held();
        detached_wrote = 1;
    });
    cleanup::Work work([held, &work_wrote] {
        held();
        work_wrote = 2;
    });
    ASSERT_TRUE(work.spawn("quova-test-settle-work"));
    // The starter refuses this job, so it never runs and must not hold up settle.
    cleanup::detach_with_spawner([] {}, [](std::string, std::function<void()>) { return false; }, "quova-test");
    // Reports success but destroys the body without running it, so the count of pending jobs has
    // to fall when a body is destroyed, not only when it returns.
    const auto drops_the_body = [](std::string, std::function<void()> body) {
        body = nullptr;
        return true;
    };
    cleanup::detach_with_spawner([] {}, drops_the_body, "quova-test-dropped");

    // Both gated jobs are still held, so the 20 ms run out and settle gives false.
    EXPECT_FALSE(cleanup::settle(20ms));
    gate->release();
    ASSERT_TRUE(cleanup::settle(10s));
    EXPECT_EQ(detached_wrote, 1);
    EXPECT_EQ(work_wrote, 2);
}

}  // namespace

namespace {

// The operation is still running when it is abandoned. The detached job takes over its channel and
// its thread, receives the late result and destroys it there.
TEST(BackgroundCleanup, AbandonedOperationIsWaitedForAndReleasedOffTheCallingThread) {
    auto tracker = std::make_shared<Tracker>();
    auto [tx, rx] = base::make_channel<Tracked>();
    std::atomic<bool> go{false};
    auto worker = base::spawn("quova-test-operation", [tx = std::move(tx), tracker, &go]() mutable {
        while (!go)
            std::this_thread::sleep_for(1ms);
        tx.send(Tracked(tracker, 7));
    });
    ASSERT_TRUE(worker);
    quova_app_support::background_cleanup::detach(
        "quova-test-retire",
        quova_app_support::retirement::detach_background_completion(std::move(rx), std::move(*worker)));
    go = true;  // the calling thread went on without waiting
    for (int i = 0; i < 2000; ++i) {
        {
            std::lock_guard lock(tracker->mutex);
            if (!tracker->order.empty())
                break;
        }
        std::this_thread::sleep_for(1ms);
    }
    std::lock_guard lock(tracker->mutex);
    // Exactly one 7: the emptied copies left by its trip through the channel record nothing.
    ASSERT_EQ(tracker->order, (std::vector<int>{7}));
    EXPECT_NE(tracker->threads[0], std::this_thread::get_id());
}

}  // namespace
