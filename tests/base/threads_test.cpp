/*
 * Tests named threads, jobs spread over several threads, and channels that carry values from
 * senders to a receiver. A failure inside a spawned thread comes back as a value from join,
 * whereas run_jobs_on_threads throws it again in the caller. Several tests depend on ownership: a
 * channel closes once its last sender is gone, so a leftover copy would keep a plain receive
 * waiting.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/channel.h"
#include "base/invariant.h"
#include "base/job_threads.h"
#include "base/thread.h"

namespace {

using namespace std::chrono_literals;

TEST(Threads, RunUnderTheirNameAndHandBackTheirValue) {
    auto handle = base::spawn("quova-session-open", [] {
        // Linux limits a thread name to 15 bytes and a terminator, and pthread_getname_np needs
        // room for all 16. The library's own name stays whole.
        char system_name[16] = {};
        pthread_getname_np(pthread_self(), system_name, sizeof system_name);
        return std::string(base::current_thread_name()) + "|" + system_name;
    });
    ASSERT_TRUE(handle);
    EXPECT_EQ(handle->name(), "quova-session-open");
    EXPECT_EQ(handle->join(), "quova-session-open|quova-session-o") << "the system keeps 15 bytes of the name";
    EXPECT_EQ(base::current_thread_name(), "");
}

TEST(Threads, ABrokenInvariantOrExhaustedMemoryEndsOnlyTheThread) {
    auto broken = base::spawn("quova-page-engrave", [] {
        base::invariant(false, "a system holds at least one measure");
        return 1;
    });
    auto failure = broken->join();
    ASSERT_FALSE(failure);
    EXPECT_EQ(failure.error().kind, base::ThreadFailureKind::InvariantBroken);
    EXPECT_EQ(failure.error().thread, "quova-page-engrave");
    EXPECT_NE(failure.error().message().find("a system holds at least one measure"), std::string::npos);

    auto starved = base::spawn("quova-export", [] { throw std::bad_alloc(); });
    EXPECT_EQ(starved->join().error().kind, base::ThreadFailureKind::OutOfMemory);

    auto job = base::guarded("save job", [] { return std::vector<int>(3, 7); });
    EXPECT_EQ(job, std::vector<int>(3, 7));
}

TEST(Threads, DetachedThreadsRunOnAlone) {
    auto [sender, receiver] = base::make_channel<std::string>();
    // Moving the sender in makes the thread its sole owner, so the channel closes when the
    // thread's function is destroyed. With no handle to join, the two receives are what wait for
    // the thread.
    ASSERT_TRUE(base::spawn_detached("quova-data-retirement", [sender = std::move(sender)]() mutable {
        sender.send(std::string(base::current_thread_name()));
    }));
    EXPECT_EQ(receiver.receive(), "quova-data-retirement");
    EXPECT_EQ(receiver.receive(), base::fail(base::ReceiveError::Closed)) << "the thread dropped the last sender";
}

TEST(Threads, JobsSpreadOverThreadsRunOnceEach) {
    // Jobs on different threads raise these counters, so they are atomic; alongside is touched by
    // the calling thread alone and can be a plain int.
    std::vector<std::atomic<int>> runs(200);
    int alongside = 0;
    base::run_jobs_on_threads(
        "quova-pdf-pages", runs.size(), 4, [&](std::size_t i) { ++runs[i]; },
        [&] {
            ++alongside;
            EXPECT_EQ(base::current_thread_name(), "") << "beside the jobs, on the calling thread";
        });
    for (std::size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(runs[i], 1) << i;
    }
    EXPECT_EQ(alongside, 1);
    base::run_jobs_on_threads("quova-pdf-pages", 0, 4, [](std::size_t) { ADD_FAILURE() << "no job to run"; });
}

TEST(Threads, AJobThatFailsOnAnotherThreadFailsTheCaller) {
    // The caller's own job waits until a helper has failed, so the failure surely comes from another thread.
    std::atomic<bool> helper_failed{false};
    auto job = [&](bool starve) {
        // starve is captured by copy because the outer call's parameter is gone by the time the
        // job runs.
        return [&, starve](std::size_t) {
            if (base::current_thread_name() != "quova-pdf-pages") {
                // The wait is bounded to roughly a second per job, so the test fails rather than
                // hangs if no helper ever runs.
                for (int wait = 0; wait < 1000 && !helper_failed; ++wait) {
                    std::this_thread::sleep_for(1ms);
                }
                return;
            }
            helper_failed = true;
            if (starve) {
                throw std::bad_alloc();
            }
            base::invariant(false, "a page is written once");
        };
    };
    EXPECT_THROW(base::run_jobs_on_threads("quova-pdf-pages", 8, 2, job(false)), base::InvariantViolation);
    // Left set, the flag would let the caller's jobs return at once, and the caller might finish
    // them all before a helper took one.
    helper_failed = false;
    EXPECT_THROW(base::run_jobs_on_threads("quova-pdf-pages", 8, 2, job(true)), std::bad_alloc);
}

TEST(Channels, CarryValuesInOrderFromManySenders) {
    auto [sender, receiver] = base::make_channel<int>();
    std::vector<base::JoinHandle<void>> senders;
    senders.reserve(4);
    for (int s = 0; s < 4; ++s) {
        // Each thread holds its own copy of the sender. The original is destroyed after this loop,
        // so the channel closes when the last of the four threads is done.
        senders.push_back(*base::spawn("quova-test-sender", [sender, s] {
            for (int i = 0; i < 1000; ++i) {
                sender.send(s * 1000 + i);
            }
        }));
    }
    { auto dropped = std::move(sender); }
    // Starting at -1 lets item 0 count as an advance.
    std::vector<int> last(4, -1);
    int count = 0;
    while (auto value = receiver.receive()) {
        // The value tells its origin: 2005 is item 5 of sender 2.
        int from = *value / 1000;
        EXPECT_GT(*value % 1000, last[from]) << "each sender's values arrive in its order";
        last[from] = *value % 1000;
        ++count;
    }
    // Strictly rising items from 0 to 999 per sender, 4000 in total, leave no room for a gap.
    EXPECT_EQ(count, 4000);
    for (auto& handle : senders) {
        EXPECT_TRUE(handle.join());
    }
}

TEST(Channels, ReportEmptyTimedOutAndClosed) {
    auto [sender, receiver] = base::make_channel<int>();
    EXPECT_EQ(receiver.try_receive(), base::fail(base::ReceiveError::Empty));
    EXPECT_EQ(receiver.receive_for(10ms), base::fail(base::ReceiveError::TimedOut));

    auto late = *base::spawn("quova-test-late", [sender] {
        std::this_thread::sleep_for(20ms);
        sender.send(5);
    });
    // The ten seconds are only an upper bound, far above the sender's 20 ms delay, so a slow
    // machine does not fail the test.
    EXPECT_EQ(receiver.receive_for(10s), 5) << "a timed receive returns as soon as a value comes";
    EXPECT_TRUE(late.join());

    EXPECT_TRUE(sender.send(6));
    // Closing stops new sends but keeps what is queued: 6 still arrives, 7 is refused, and Closed
    // is reported once the queue is drained.
    receiver.close();
    EXPECT_FALSE(sender.send(7));
    EXPECT_EQ(receiver.try_receive(), 6) << "values sent before the close are still received";
    EXPECT_EQ(receiver.receive(), base::fail(base::ReceiveError::Closed));
}

TEST(Channels, ADroppedReceiverRefusesSenders) {
    auto [sender, receiver] = base::make_channel<std::shared_ptr<int>>();
    auto value = std::make_shared<int>(1);
    EXPECT_TRUE(sender.send(value));
    { auto dropped = std::move(receiver); }
    // The queue held the second share, so a count of one means it was destroyed with the receiver,
    // not kept alive by the sender.
    EXPECT_EQ(value.use_count(), 1) << "queued values go with the receiver";
    EXPECT_FALSE(sender.send(value));
}

}  // namespace
