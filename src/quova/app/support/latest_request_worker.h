// A background worker that serves only the newest request: one request slot (a new request replaces one not yet
// started), one response mailbox, and a generation counter that makes every older job stale. A job checks between
// its steps whether it is still wanted and stops silently when not; its result is published under the slot lock,
// so a submission either comes before the publication and makes it stale, or after it. A worker that dies is
// replaced by a supervisor thread, so that the UI thread never starts a thread after construction and never joins
// one: a dropped worker is joined on a detached thread of its own.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "base/thread.h"
#include "quova/app/support/background_cleanup.h"

namespace quova_app_support::latest_request {

/// Tells a running job whether its request is still the newest and the worker still wanted.
class StaleProbe {
  public:
    StaleProbe(const std::atomic<std::uint64_t>& generation, const std::atomic<bool>& shutdown, std::uint64_t mine)
        : generation_(&generation), shutdown_(&shutdown), mine_(mine) {}
    [[nodiscard]] bool stale() const {
        return shutdown_->load(std::memory_order_acquire) || generation_->load(std::memory_order_acquire) != mine_;
    }

  private:
    const std::atomic<std::uint64_t>* generation_;
    const std::atomic<bool>* shutdown_;
    std::uint64_t mine_;
};

/// A job's answer: none when it found itself stale and stopped.
template <class Response>
using JobOutcome = std::optional<Response>;

/// A published answer with what the caller needs to judge it.
template <class Response>
struct Delivery {
    Response response;
    std::chrono::steady_clock::duration elapsed{};  ///< from just after the request was taken
    std::thread::id worker;
    std::uint64_t generation = 0;
};

/// The names and timings of one kind of worker.
struct WorkerNames {
    std::string worker;      ///< the worker thread, such as "quova-page-engrave"
    std::string supervisor;  ///< the thread that builds replacements, such as "quova-page-recovery"
    std::string retire;      ///< the detached thread that joins a dropped worker, such as "quova-page-retire"
    std::chrono::milliseconds back_off{25};
    std::string start_failure;  ///< the failure text while no worker could be started
    std::string exit_failure;   ///< the failure text after the worker ended unexpectedly
    /// The detached thread that ends a dropped worker's supervisor and joins it, such as
    /// "quova-strip-supervisor-finish"; without one the supervisor is told to end and left to do so on its own.
    std::string supervisor_finish;
};

/// Why no worker runs, and the instant before which no new one is tried.
struct WorkerFailure {
    std::string message;
    std::chrono::steady_clock::time_point retry_at;
};

/// What one recovery poll came to.
struct RecoveryPoll {
    bool recovered = false;               ///< a new worker is installed and running
    std::chrono::milliseconds repaint{};  ///< when the caller should look again
};

/// The job a worker thread runs for each request; made on the worker's own thread by the factory, so that what
/// it keeps between requests (a painter, the last layout) lives on that thread.
template <class Request, class Response>
using Job = std::function<JobOutcome<Response>(Request&, const StaleProbe&)>;
template <class Request, class Response>
using JobFactory = std::function<Job<Request, Response>()>;

/// `Request` carries a `generation` (std::uint64_t, stamped at submission) and a `repaint` hook
/// (std::function<void()>, called once its answer is published).
template <class Request, class Response>
class LatestRequestWorker {
    struct Shared {
        std::mutex slot_mutex;
        std::condition_variable wake;
        std::optional<Request> slot;
        std::mutex response_mutex;
        std::optional<Delivery<Response>> response;
        std::atomic<std::uint64_t> generation{0};
        std::atomic<bool> shutdown{false};
        std::atomic<bool> finished{false};
        std::mutex repaint_mutex;
        std::function<void()> repaint;  ///< asked for a repaint when the worker ends unexpectedly
    };

    /// A running worker thread with its mailboxes.
    struct Crew {
        std::shared_ptr<Shared> shared;
        std::optional<base::JoinHandle<void>> thread;
    };

    /// The replacement thread: one spawn order at a time in, one crew at a time out.
    struct Supervisor {
        std::mutex mutex;
        std::condition_variable wake;
        bool order = false;
        std::optional<Crew> built;
        bool closed = false;
    };

  public:
    LatestRequestWorker(WorkerNames names, JobFactory<Request, Response> factory)
        : names_(std::make_shared<WorkerNames>(std::move(names))),
          factory_(std::make_shared<JobFactory<Request, Response>>(std::move(factory))) {
        start_supervisor();
        crew_ = spawn_crew(names_, factory_);
        if (!crew_.thread) {
            failure_ = WorkerFailure{names_->start_failure, std::chrono::steady_clock::now() + names_->back_off};
        }
    }

    LatestRequestWorker(const LatestRequestWorker&) = delete;
    LatestRequestWorker& operator=(const LatestRequestWorker&) = delete;

    ~LatestRequestWorker() {
        retire_crew(std::move(crew_));
        finish_supervisor();
    }

    /// Places the request, replacing one not yet started, which is handed back to the caller to release. The
    /// repaint hook is kept for the day the worker ends unexpectedly.
    std::optional<Request> submit(Request request, std::function<void()> repaint) {
        auto& shared = *crew_.shared;
        {
            std::lock_guard lock(shared.repaint_mutex);
            shared.repaint = std::move(repaint);
        }
        std::optional<Request> displaced;
        {
            std::lock_guard lock(shared.slot_mutex);
            displaced = std::exchange(shared.slot, std::nullopt);
            const auto generation = shared.generation.fetch_add(1, std::memory_order_seq_cst) + 1;
            stamp(request, generation);
            shared.slot = std::move(request);
        }
        shared.wake.notify_one();
        return displaced;
    }

    /// The waiting answer when it answers the newest submission; an older one stays until replaced or cancelled.
    std::optional<Delivery<Response>> take_response() {
        auto& shared = *crew_.shared;
        std::lock_guard lock(shared.response_mutex);
        if (!shared.response || shared.response->generation != shared.generation.load(std::memory_order_acquire)) {
            return std::nullopt;
        }
        return std::exchange(shared.response, std::nullopt);
    }

    /// Makes every started job stale and takes the waiting request and answer out, for the caller to release.
    std::pair<std::optional<Request>, std::optional<Delivery<Response>>> cancel_pending() {
        auto& shared = *crew_.shared;
        std::lock_guard slot_lock(shared.slot_mutex);
        shared.generation.fetch_add(1, std::memory_order_seq_cst);
        auto request = std::exchange(shared.slot, std::nullopt);
        std::lock_guard response_lock(shared.response_mutex);
        return {std::move(request), std::exchange(shared.response, std::nullopt)};
    }

    [[nodiscard]] bool worker_alive() const {
        return crew_.thread.has_value() && !crew_.shared->finished.load(std::memory_order_acquire);
    }

    [[nodiscard]] const std::optional<WorkerFailure>& failure() const { return failure_; }
    void clear_failure() { failure_.reset(); }

    /// Called while the worker is not alive: asks the supervisor for a replacement at most once per back-off and
    /// installs it when it arrives. Never starts or joins a thread itself.
    RecoveryPoll poll_recovery() {
        using namespace std::chrono;
        const auto back_off = names_->back_off;
        if (recovery_in_flight_ && supervisor_) {
            std::optional<Crew> built;
            {
                std::lock_guard lock(supervisor_->mutex);
                built = std::exchange(supervisor_->built, std::nullopt);
            }
            if (!built) {
                return {false, milliseconds(1)};
            }
            recovery_in_flight_ = false;
            if (built->thread && !built->shared->finished.load(std::memory_order_acquire)) {
                auto old = std::exchange(crew_, std::move(*built));
                retire_crew(std::move(old));
                return {true, milliseconds(0)};
            }
            if (failure_) {
                failure_->retry_at = steady_clock::now() + back_off;
            }
            retire_crew(std::move(*built));
        }
        const auto now = steady_clock::now();
        if (!failure_) {
            failure_ = WorkerFailure{names_->exit_failure, now + back_off};
            return {false, back_off};
        }
        if (now < failure_->retry_at) {
            return {false, ceil<milliseconds>(failure_->retry_at - now)};
        }
        if (!supervisor_ || !supervisor_thread_) {
            failure_->retry_at = now + back_off;
            return {false, back_off};
        }
        {
            std::lock_guard lock(supervisor_->mutex);
            if (supervisor_->order || supervisor_->closed) {
                failure_->retry_at = now + back_off;
                return {false, back_off};
            }
            supervisor_->order = true;
        }
        supervisor_->wake.notify_one();
        recovery_in_flight_ = true;
        return {false, milliseconds(1)};
    }

  private:
    /// Requests carry the generation they were submitted with.
    static void stamp(Request& request, std::uint64_t generation) { request.generation = generation; }

    static Crew spawn_crew(const std::shared_ptr<WorkerNames>& names,
                           const std::shared_ptr<JobFactory<Request, Response>>& factory) {
        Crew crew{std::make_shared<Shared>(), std::nullopt};
        auto started = base::spawn(names->worker, [shared = crew.shared, factory] { run_worker(*shared, *factory); });
        if (started) {
            crew.thread.emplace(std::move(*started));
        }
        return crew;
    }

    static void run_worker(Shared& shared, const JobFactory<Request, Response>& factory) {
        // Ends the worker's life however it ends; an end that nobody asked for wakes the owner.
        struct ExitMark {
            Shared& shared;
            ~ExitMark() {
                shared.finished.store(true, std::memory_order_release);
                if (!shared.shutdown.load(std::memory_order_acquire)) {
                    std::function<void()> repaint;
                    {
                        std::lock_guard lock(shared.repaint_mutex);
                        repaint = shared.repaint;
                    }
                    if (repaint) {
                        repaint();
                    }
                }
            }
        } exit_mark{shared};
        try {
            serve_requests(shared, factory);
        } catch (const std::exception&) {  // NOLINT(bugprone-empty-catch): ending the worker is the handling
            // Whatever the job or its making fails with ends this worker alone, as a broken invariant would: the
            // owner finds it dead and has it replaced.
        }
        std::lock_guard lock(shared.response_mutex);
        shared.response.reset();
    }

    static void serve_requests(Shared& shared, const JobFactory<Request, Response>& factory) {
        auto job = factory();
        while (true) {
            std::optional<Request> request;
            {
                std::unique_lock lock(shared.slot_mutex);
                shared.wake.wait(lock, [&] { return shared.slot.has_value() || shared.shutdown.load(); });
                if (shared.shutdown.load(std::memory_order_acquire)) {
                    break;
                }
                request = std::exchange(shared.slot, std::nullopt);
            }
            const auto started = std::chrono::steady_clock::now();
            const StaleProbe probe(shared.generation, shared.shutdown, request->generation);
            auto outcome = job(*request, probe);
            if (!outcome || probe.stale()) {
                continue;
            }
            Delivery<Response> delivery{std::move(*outcome), std::chrono::steady_clock::now() - started,
                                        std::this_thread::get_id(), request->generation};
            std::function<void()> ready;
            {
                std::lock_guard slot_lock(shared.slot_mutex);
                if (probe.stale()) {
                    continue;
                }
                std::lock_guard response_lock(shared.response_mutex);
                shared.response = std::move(delivery);
                ready = request->repaint;
            }
            if (ready) {
                ready();
            }
        }
    }

    void start_supervisor() {
        auto supervisor = std::make_shared<Supervisor>();
        auto started = base::spawn(names_->supervisor, [supervisor, names = names_, factory = factory_] {
            std::unique_lock lock(supervisor->mutex);
            while (true) {
                supervisor->wake.wait(lock, [&] { return supervisor->order || supervisor->closed; });
                if (supervisor->closed) {
                    break;
                }
                lock.unlock();
                auto crew = spawn_crew(names, factory);
                lock.lock();
                supervisor->order = false;
                if (supervisor->closed) {
                    lock.unlock();
                    retire_crew(std::move(crew), *names);
                    return;
                }
                supervisor->built = std::move(crew);
            }
            auto leftover = std::exchange(supervisor->built, std::nullopt);
            lock.unlock();
            if (leftover) {
                retire_crew(std::move(*leftover), *names);
            }
        });
        if (started) {
            supervisor_ = std::move(supervisor);
            supervisor_thread_.emplace(std::move(*started));
        }
    }

    /// Ends the supervisor's loop; a replacement still waiting for the owner is retired by the caller.
    static std::optional<Crew> close_supervisor(Supervisor& supervisor) {
        std::optional<Crew> waiting;
        {
            std::lock_guard lock(supervisor.mutex);
            supervisor.closed = true;
            waiting = std::exchange(supervisor.built, std::nullopt);
        }
        supervisor.wake.notify_all();
        return waiting;
    }

    /// With a finishing thread named, that thread closes the supervisor, retires a waiting replacement and joins
    /// the supervisor thread; otherwise the supervisor is closed here and its thread runs out on its own.
    void finish_supervisor() {
        if (!supervisor_) {
            return;
        }
        auto supervisor = std::exchange(supervisor_, nullptr);
        auto thread = std::exchange(supervisor_thread_, std::nullopt);
        if (!thread || names_->supervisor_finish.empty()) {
            auto waiting = close_supervisor(*supervisor);
            if (waiting) {
                retire_crew(std::move(*waiting), *names_);
            }
            if (thread) {
                thread->detach();
            }
            return;
        }
        struct Finishing {
            std::shared_ptr<Supervisor> supervisor;
            std::optional<base::JoinHandle<void>> thread;
            std::shared_ptr<WorkerNames> names;
        };
        auto finishing = std::make_shared<Finishing>(Finishing{std::move(supervisor), std::move(thread), names_});
        background_cleanup::detach(names_->supervisor_finish, [finishing] {
            if (auto waiting = close_supervisor(*finishing->supervisor)) {
                retire_crew(std::move(*waiting), *finishing->names);
            }
            auto outcome = finishing->thread->join();
            (void)outcome;  // a supervisor that failed has nothing left to say once it is dropped
        });
    }

    void retire_crew(Crew crew) { retire_crew(std::move(crew), *names_); }

    /// Stops a crew and joins its thread elsewhere, releasing its request and answer there too.
    static void retire_crew(Crew crew, const WorkerNames& names) {
        if (!crew.shared) {
            return;
        }
        crew.shared->shutdown.store(true, std::memory_order_seq_cst);
        {
            // Taking the lock orders the store before the worker's next wait.
            std::lock_guard lock(crew.shared->slot_mutex);
        }
        crew.shared->wake.notify_one();
        if (!crew.thread) {
            return;
        }
        auto holder = std::make_shared<Crew>(std::move(crew));
        background_cleanup::detach(names.retire, [holder] {
            auto outcome = holder->thread->join();
            (void)outcome;  // a worker that failed has nothing left to say once it is dropped
            std::lock_guard slot_lock(holder->shared->slot_mutex);
            holder->shared->slot.reset();
            std::lock_guard response_lock(holder->shared->response_mutex);
            holder->shared->response.reset();
        });
    }

    std::shared_ptr<WorkerNames> names_;
    std::shared_ptr<JobFactory<Request, Response>> factory_;
    Crew crew_;
    std::optional<WorkerFailure> failure_;
    std::shared_ptr<Supervisor> supervisor_;
    std::optional<base::JoinHandle<void>> supervisor_thread_;
    bool recovery_in_flight_ = false;
};

/// Runs a job so that an exception escaping it becomes the failure the caller builds from its message: the
/// exception's text, or `unknown` when it carried none.
template <class Outcome, class Body, class FailureOf>
Outcome run_recovering(Body&& body, FailureOf&& failure_of, const std::string& unknown) {
    try {
        return std::forward<Body>(body)();
    } catch (const std::exception& escaped) {
        return failure_of(std::string(escaped.what()));
    } catch (...) {
        return failure_of(unknown);
    }
}

}  // namespace quova_app_support::latest_request
