/*
 * Checks a background worker that serves only the newest request. submit hands in a request, a job
 * answers it on the worker's thread, and take_response collects the answer; a newer submission or
 * cancel_pending makes the running job stale. Most jobs here go through a shared Gate, which lets
 * a test catch the worker in a known state before its next step. The later tests kill the worker,
 * bring in a replacement through repeated poll_recovery calls, or drop the owner while threads are
 * busy.
 */
#include "quova/app/support/latest_request_worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "base/invariant.h"

namespace quova_app_support::latest_request {
namespace {

using namespace std::chrono_literals;

struct Ask {
    int value = 0;
    std::uint64_t generation = 0;
    std::function<void()> repaint;
};

// Shared between the test and its jobs, so a job can still use it after the worker's owner is
// gone.
struct Gate {
    std::atomic<int> started{0};
    std::atomic<int> finished_jobs{0};
    std::atomic<bool> hold{true};
};

WorkerNames test_names() {
    // The 25 ms is the recovery back-off, which poll_recovery gives back as its repaint delay.
    return WorkerNames{"quova-test-worker",           "quova-test-recovery",
                       "quova-test-retire",           25ms,
                       "test worker could not start", "test worker exited unexpectedly"};
}

/// Answers ten times the value; a value of 1 holds the worker until released or made stale, one of -1 until
/// released.
JobFactory<Ask, int> gated(const std::shared_ptr<Gate>& gate) {
    return [gate] {
        return Job<Ask, int>([gate](Ask& ask, const StaleProbe& probe) -> JobOutcome<int> {
            gate->started.fetch_add(1);
            // Both conditions are read again every millisecond, so a release or a stale request
            // ends the wait soon after it happens. Values other than 1 and -1 never wait.
            while (gate->hold.load() && (ask.value == -1 || (ask.value == 1 && !probe.stale()))) {
                std::this_thread::sleep_for(1ms);
            }
            // Counted before the stale check, so an abandoned job counts as finished too and a
            // test can wait for its end.
            gate->finished_jobs.fetch_add(1);
            if (probe.stale()) {
                return std::nullopt;
            }
            return ask.value * 10;
        });
    };
}

// Polls for up to five seconds: a slow machine only delays the test, while a condition that never
// holds gives false and fails it.
template <class F>
bool eventually(F&& done) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

TEST(LatestRequestWorker, NewerRequestAbandonsRunningJobAndIsServedNext) {
    auto gate = std::make_shared<Gate>();
    LatestRequestWorker<Ask, int> worker(test_names(), gated(gate));
    worker.submit(Ask{1}, {});
    ASSERT_TRUE(eventually([&] { return gate->started.load() == 1; }));
    // This test never opens the gate, so request 1 can end only because this submission makes it
    // stale.
    worker.submit(Ask{2}, {});

    std::optional<Delivery<int>> answer;
    ASSERT_TRUE(eventually([&] { return (answer = worker.take_response()).has_value(); }));
    EXPECT_EQ(answer->response, 20);
    // The second submission carries generation 2 although both requests left the field at zero.
    EXPECT_EQ(answer->generation, 2u);
    EXPECT_EQ(gate->finished_jobs.load(), 2);  // the first stopped at its check and published nothing
    EXPECT_FALSE(worker.take_response());
}

TEST(LatestRequestWorker, SubmissionBeforeWorkerWakesDisplacesTheWaitingRequest) {
    auto gate = std::make_shared<Gate>();
    LatestRequestWorker<Ask, int> worker(test_names(), gated(gate));
    worker.submit(Ask{-1}, {});  // occupies the worker, stale or not, until released
    ASSERT_TRUE(eventually([&] { return gate->started.load() == 1; }));
    // The -1 is already running and no longer waiting, so there is nothing to displace.
    EXPECT_FALSE(worker.submit(Ask{3}, {}));
    // 3 is still waiting when 4 arrives, so submit hands it back to the caller.
    const auto displaced = worker.submit(Ask{4}, {});
    ASSERT_TRUE(displaced);
    EXPECT_EQ(displaced->value, 3);
    gate->hold.store(false);

    std::optional<Delivery<int>> answer;
    ASSERT_TRUE(eventually([&] { return (answer = worker.take_response()).has_value(); }));
    EXPECT_EQ(answer->response, 40);
    EXPECT_EQ(gate->started.load(), 2);  // 3 never ran
}

TEST(LatestRequestWorker, CancelledWorkIsNeverPublished) {
    auto gate = std::make_shared<Gate>();
    LatestRequestWorker<Ask, int> worker(test_names(), gated(gate));
    worker.submit(Ask{1}, {});
    ASSERT_TRUE(eventually([&] { return gate->started.load() == 1; }));
    auto [request, response] = worker.cancel_pending();
    // The job already took the request, so there is no waiting one to return; cancelling makes the
    // running job stale, which ends its wait at the gate.
    EXPECT_FALSE(request);
    ASSERT_TRUE(eventually([&] { return gate->finished_jobs.load() == 1; }));
    // finished_jobs rises before the job returns, so this leaves time for a wrongly published
    // answer to show up.
    std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(worker.take_response());
}

TEST(LatestRequestWorker, PublishedAnswerWakesTheRequester) {
    auto gate = std::make_shared<Gate>();
    LatestRequestWorker<Ask, int> worker(test_names(), gated(gate));
    auto woken = std::make_shared<std::atomic<int>>(0);
    worker.submit(Ask{5, 0, [woken] { woken->fetch_add(1); }}, {});
    ASSERT_TRUE(eventually([&] { return woken->load() == 1; }));
    // Taken once, without polling: the answer has to be in place before the requester is woken, or
    // this call could find nothing.
    const auto answer = worker.take_response();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->response, 50);
}

TEST(LatestRequestWorker, DeadWorkerIsReplacedThroughTheSupervisor) {
    auto gate = std::make_shared<Gate>();
    auto spawned = std::make_shared<std::atomic<int>>(0);
    // The first worker dies outside any job; its replacement serves.
    JobFactory<Ask, int> factory = [gate, spawned, inner = gated(gate)] {
        if (spawned->fetch_add(1) == 0) {
            base::invariant(false, "the first worker dies before its first job");
        }
        return inner();
    };
    LatestRequestWorker<Ask, int> worker(test_names(), factory);
    // No request is needed to kill the worker, because the exception comes from the factory that
    // makes its job.
    ASSERT_TRUE(eventually([&] { return !worker.worker_alive(); }));

    // The first poll only reports the death and starts the back-off; later polls order the
    // replacement and pick it up.
    const auto first = worker.poll_recovery();
    EXPECT_FALSE(first.recovered);
    EXPECT_EQ(first.repaint, 25ms);
    ASSERT_TRUE(worker.failure());
    EXPECT_EQ(worker.failure()->message, "test worker exited unexpectedly");

    bool recovered = false;
    ASSERT_TRUE(eventually([&] {
        const auto poll = worker.poll_recovery();
        recovered = poll.recovered;
        return recovered;
    }));
    EXPECT_TRUE(worker.worker_alive());
    ASSERT_TRUE(worker.failure());  // kept until the first good answer clears it

    worker.submit(Ask{6}, {});
    std::optional<Delivery<int>> answer;
    ASSERT_TRUE(eventually([&] { return (answer = worker.take_response()).has_value(); }));
    EXPECT_EQ(answer->response, 60);
    // One factory call for the worker that died and one for its replacement.
    EXPECT_EQ(spawned->load(), 2);
}

TEST(LatestRequestWorker, AnyFailureOfTheFirstWorkerEndsItAloneAndItIsReplaced) {
    // A painter that cannot be made, or a job that throws: the program goes on and the next worker serves.
    for (const bool in_job : {false, true}) {
        SCOPED_TRACE(in_job ? "in a job" : "making the job");
        auto gate = std::make_shared<Gate>();
        auto spawned = std::make_shared<std::atomic<int>>(0);
        JobFactory<Ask, int> factory = [gate, spawned, in_job, inner = gated(gate)]() -> Job<Ask, int> {
            const bool first = spawned->fetch_add(1) == 0;
            if (first && !in_job) {
                throw std::runtime_error("the painter could not be built");
            }
            if (first) {
                // Here the job is made without trouble and throws only once a request reaches it.
                return [](Ask&, const StaleProbe&) -> JobOutcome<int> { throw std::runtime_error("job failed"); };
            }
            return inner();
        };
        LatestRequestWorker<Ask, int> worker(test_names(), factory);
        worker.submit(Ask{7}, {});
        ASSERT_TRUE(eventually([&] { return !worker.worker_alive(); }));
        ASSERT_TRUE(eventually([&] { return worker.poll_recovery().recovered; }));
        // Asks the replacement anew, so the result does not depend on what became of the first
        // request.
        worker.submit(Ask{7}, {});
        std::optional<Delivery<int>> answer;
        ASSERT_TRUE(eventually([&] { return (answer = worker.take_response()).has_value(); }));
        EXPECT_EQ(answer->response, 70);
    }
}

TEST(LatestRequestWorker, DroppingDuringAJobReturnsAtOnce) {
    auto gate = std::make_shared<Gate>();
    auto worker = std::make_unique<LatestRequestWorker<Ask, int>>(test_names(), gated(gate));
    // A -1 ignores staleness, so dropping the worker cannot end this job early.
    worker->submit(Ask{-1}, {});
    ASSERT_TRUE(eventually([&] { return gate->started.load() == 1; }));
    // The job runs until it is released; a drop that waited for it would return only once the watchdog gave up.
    std::atomic<bool> dropped{false};
    // Opens the gate after 30 s even if the drop is still waiting, so a failure ends the test
    // instead of hanging it.
    std::thread watchdog([&] {
        const auto limit = std::chrono::steady_clock::now() + 30s;
        while (!dropped.load() && std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(1ms);
        }
        gate->hold.store(false);
    });
    worker.reset();
    EXPECT_TRUE(gate->hold.load()) << "the drop waited for the running job";
    // Lets the watchdog stop early and open the gate. It reads this flag by reference, so it is
    // joined before the flag goes out of scope.
    dropped.store(true);
    watchdog.join();
    ASSERT_TRUE(eventually([&] { return gate->finished_jobs.load() == 1; }));
}

TEST(LatestRequestWorker, DroppingWithAReplacementWaitingEndsEveryThread) {
    for (const std::string finish : {"quova-test-recovery-finish", ""}) {
        auto gate = std::make_shared<Gate>();
        auto spawned = std::make_shared<std::atomic<int>>(0);
        {
            auto names = test_names();
            names.supervisor_finish = finish;
            // The factory holds the gate directly and again through inner, so the use count
            // returns to 1 only when each copy of the factory and each job is gone.
            LatestRequestWorker<Ask, int> worker(names, [gate, spawned, inner = gated(gate)] {
                if (spawned->fetch_add(1) == 0) {
                    base::invariant(false, "the first worker dies before its first job");
                }
                return inner();
            });
            ASSERT_TRUE(eventually([&] { return !worker.worker_alive(); }));
            (void)worker.poll_recovery();  // arms the back-off
            // 30 ms outlasts the 25 ms back-off, so the next poll may order a replacement.
            std::this_thread::sleep_for(30ms);
            EXPECT_FALSE(worker.poll_recovery().recovered);  // the order goes out; the answer is never taken
            // Waits until the replacement has called the factory, so that the owner is dropped
            // with a live one still uncollected.
            ASSERT_TRUE(eventually([&] { return spawned->load() == 2; }));
        }
        // The waiting replacement's worker, the supervisor and every job let go of what they hold.
        EXPECT_TRUE(eventually([&] { return gate.use_count() == 1; })) << finish;
    }
}

}  // namespace
}  // namespace quova_app_support::latest_request
