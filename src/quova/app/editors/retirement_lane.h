// A retirement lane: a worker thread of its own that receives values one at a time and retires them with a fixed
// function, so that dropping an editor session (which stops and reaps a worker process) or a large plug-in state
// never happens on the UI thread. The UI thread keeps at most one value waiting while the worker is busy, notices
// a dead worker, replaces it after a short pause, and never blocks.
//
// Admission rule: a caller polls the lane and takes a value out of its owner only while the lane is idle, then
// submits that one value. So at most two values are ever queued for a worker: one in its mailbox, one retained.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/invariant.h"
#include "base/thread.h"
#include "quova/app/support/background_cleanup.h"

namespace quova_app_editors {

namespace lane_detail {

using Clock = std::chrono::steady_clock;

/// The pause before a lane whose worker failed may start another.
inline constexpr std::chrono::milliseconds restart_pause{25};

/// A mailbox of one value between the UI thread and the worker.
template <class T>
struct Mailbox {
    std::mutex mutex;
    std::condition_variable arrived;
    std::optional<T> value;
    bool sender_gone = false;
    bool receiver_gone = false;
};

enum class Offer : std::uint8_t { Accepted, Full, Disconnected };

/// The UI thread's end of a mailbox; dropping it tells the worker that nothing more will come.
template <class T>
class MailboxSender {
  public:
    explicit MailboxSender(std::shared_ptr<Mailbox<T>> box) : box_(std::move(box)) {}
    MailboxSender(MailboxSender&&) noexcept = default;
    MailboxSender& operator=(MailboxSender&&) noexcept = default;
    MailboxSender(const MailboxSender&) = delete;
    MailboxSender& operator=(const MailboxSender&) = delete;
    ~MailboxSender() {
        if (box_) {
            {
                const std::lock_guard lock(box_->mutex);
                box_->sender_gone = true;
            }
            box_->arrived.notify_all();
        }
    }

    /// Moves the value in only when it is accepted.
    Offer offer(T& value) {
        {
            const std::lock_guard lock(box_->mutex);
            if (box_->receiver_gone) {
                return Offer::Disconnected;
            }
            if (box_->value) {
                return Offer::Full;
            }
            box_->value.emplace(std::move(value));
        }
        box_->arrived.notify_one();
        return Offer::Accepted;
    }

  private:
    std::shared_ptr<Mailbox<T>> box_;
};

/// Marks the worker's end when it leaves its loop in any way.
struct EndMark {
    std::shared_ptr<std::atomic<bool>> ended;
    ~EndMark() { ended->store(true, std::memory_order_release); }
};

template <class T>
void run_worker(const std::shared_ptr<Mailbox<T>>& box, const std::function<void(T)>& retire) {
    struct ReceiverGone {
        Mailbox<T>& box;
        ~ReceiverGone() {
            const std::lock_guard lock(box.mutex);
            box.receiver_gone = true;
        }
    } receiver_gone{*box};
    for (;;) {
        std::optional<T> next;
        {
            std::unique_lock lock(box->mutex);
            box->arrived.wait(lock, [&] { return box->value.has_value() || box->sender_gone; });
            if (!box->value) {
                return;
            }
            next.emplace(std::move(*box->value));
            box->value.reset();
        }
        retire(std::move(*next));
    }
}

}  // namespace lane_detail

template <class T>
class RetirementLane {
  public:
    using RetireFn = std::function<void(T)>;

    RetirementLane(std::string thread_name, RetireFn retire)
        : thread_name_(std::move(thread_name)), retire_(std::move(retire)) {}
    RetirementLane(const RetirementLane&) = delete;
    RetirementLane& operator=(const RetirementLane&) = delete;
    /// Finishes on a detached thread: the worker retires what its mailbox holds and is joined; a retained value
    /// is dropped there without being retired.
    ~RetirementLane() { finish(); }

    /// Forwards a retained value when the worker can take it, gives up a dead worker, restarts after the pause.
    void poll() {
        if (worker_ && worker_->ended->load(std::memory_order_acquire)) {
            recover_worker();
        }
        if (!worker_ && retained_) {
            if (retry_not_before_ && lane_detail::Clock::now() < *retry_not_before_) {
                return;
            }
            if (!spawn_worker()) {
                return;
            }
        }
        if (worker_ && retained_) {
            T value = std::move(*retained_);
            retained_.reset();
            send_or_retain(std::move(value));
        }
    }

    /// Hands one value to the worker, starting one if needed, or keeps it until a later poll.
    void submit(T value) {
        poll();
        base::invariant(!retained_, thread_name_ + " admission must be reserved before submit");
        if (!worker_ && !spawn_worker()) {
            retained_.emplace(std::move(value));
            return;
        }
        send_or_retain(std::move(value));
    }

    /// Busy while a value waits on the UI thread; a busy lane takes nothing more.
    [[nodiscard]] bool busy() const { return retained_.has_value(); }
    [[nodiscard]] bool idle() const { return !busy(); }
    /// The latest failure: "retirement worker failed to start: {}" or "retirement worker disconnected".
    [[nodiscard]] const std::optional<std::string>& failure() const { return failure_; }

  private:
    struct Worker {
        lane_detail::MailboxSender<T> sender;
        base::JoinHandle<void> thread;
        std::shared_ptr<std::atomic<bool>> ended;
    };

    bool spawn_worker() {
        if (worker_) {
            return true;
        }
        if (retry_not_before_ && lane_detail::Clock::now() < *retry_not_before_) {
            return false;
        }
        auto box = std::make_shared<lane_detail::Mailbox<T>>();
        auto ended = std::make_shared<std::atomic<bool>>(false);
        auto started = base::spawn(thread_name_, [box, ended, retire = retire_] {
            const lane_detail::EndMark mark{ended};
            lane_detail::run_worker(box, retire);
        });
        if (!started) {
            failure_ = "retirement worker failed to start: " + started.error().detail;
            retry_not_before_ = lane_detail::Clock::now() + lane_detail::restart_pause;
            return false;
        }
        worker_.emplace(Worker{lane_detail::MailboxSender<T>(std::move(box)), std::move(*started), std::move(ended)});
        retry_not_before_.reset();
        failure_.reset();
        return true;
    }

    void send_or_retain(T value) {
        if (!worker_) {
            retained_.emplace(std::move(value));
            return;
        }
        switch (worker_->sender.offer(value)) {
            case lane_detail::Offer::Accepted:
                return;
            case lane_detail::Offer::Full:
                retained_.emplace(std::move(value));
                return;
            case lane_detail::Offer::Disconnected:
                retained_.emplace(std::move(value));
                recover_worker();
                return;
        }
    }

    /// Lets the old worker go: its mailbox is closed and its thread joined on a detached thread.
    void recover_worker() {
        auto old = std::make_shared<std::optional<Worker>>(std::move(worker_));
        worker_.reset();
        failure_ = "retirement worker disconnected";
        retry_not_before_ = lane_detail::Clock::now() + lane_detail::restart_pause;
        quova_app_support::background_cleanup::detach("quova-plugin-retirement-recover", [old] { release(*old); });
    }

    void finish() {
        if (!worker_ && !retained_) {
            return;
        }
        auto state = std::make_shared<std::pair<std::optional<Worker>, std::optional<T>>>(std::move(worker_),
                                                                                          std::move(retained_));
        quova_app_support::background_cleanup::detach("quova-plugin-retirement-finish", [state] {
            release(state->first);
            state->second.reset();
        });
    }

    /// Closes the mailbox first, so that the worker ends, then joins it; a failure of the worker is dropped.
    static void release(std::optional<Worker>& worker) {
        if (!worker) {
            return;
        }
        { auto closing = std::move(worker->sender); }
        (void)worker->thread.join();
        worker.reset();
    }

    std::string thread_name_;
    RetireFn retire_;
    std::optional<Worker> worker_;
    std::optional<std::string> failure_;
    std::optional<lane_detail::Clock::time_point> retry_not_before_;
    std::optional<T> retained_;
};

}  // namespace quova_app_editors
