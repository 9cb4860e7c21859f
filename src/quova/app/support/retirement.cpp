/*
 * Takes the destruction of large values off the calling thread. Values gather in a queue, the
 * whole queue travels as one batch over a channel to a worker thread, and the worker answers a
 * batch with a completion signal once its values are gone. busy_ is set by a successful send and
 * cleared by that signal or by the recovery of a dead worker; values accepted meanwhile form the
 * next batch. poll notices completions and deaths, so it has to keep being called while work
 * remains. The queue, its byte sum and busy_ have no lock and belong to the calling side.
 */
#include "quova/app/support/retirement.h"

#include <limits>
#include <string>

#include "base/checked.h"
#include "base/invariant.h"
#include "quova/app/support/background_cleanup.h"

namespace quova_app_support::retirement {

namespace {

using Clock = std::chrono::steady_clock;

// Byte sums stick at the maximum instead of wrapping, so a huge total still compares above the
// budget.
constexpr auto saturating_add = base::saturating_add<std::uint64_t>;

// Marks the worker finished however its body ends.
struct FinishedMark {
    std::shared_ptr<std::atomic<bool>> flag;
    ~FinishedMark() { flag->store(true, std::memory_order_release); }
};

}  // namespace

LargeDataRetirementSpawner default_spawner() {
    return []() -> std::optional<RetirementWorker> {
        auto [commands, command_rx] = base::make_channel<std::shared_ptr<LargeDataRetirementCommand>>();
        auto [signal_tx, completions] = base::make_channel<std::monostate>();
        auto finished = std::make_shared<std::atomic<bool>>(false);
        auto thread = base::spawn("quova-data-retirement",
                                  [rx = std::move(command_rx), tx = std::move(signal_tx), finished]() mutable {
                                      // Destroyed on return and on unwinding alike. Its release
                                      // store pairs with the acquire load in worker_finished.
                                      FinishedMark mark{finished};
                                      while (true) {
                                          auto batch = rx.receive();
                                          if (!batch) {
                                              break;
                                          }
                                          // Values are released in the order they were handed over.
                                          std::vector<RetiredLargeValue> values = std::move((*batch)->values);
                                          // submit may still hold its own reference to this
                                          // command; as the values have been moved out, whichever
                                          // side drops the last reference frees only an empty
                                          // vector.
                                          batch->reset();
                                          for (auto& v : values) {
                                              // The value dies at the end of each pass, which
                                              // fixes the order; a vector does not promise one for
                                              // its elements.
                                              RetiredLargeValue gone = std::move(v);
                                          }
                                          // Only emptied shells are left here. The completion is
                                          // sent after this, so it tells that the destructors have
                                          // run.
                                          values.clear();
                                          (void)tx.send(std::monostate{});
                                      }
                                  });
        if (!thread) {
            return std::nullopt;
        }
        return RetirementWorker{std::move(commands), std::move(completions), std::move(*thread), std::move(finished)};
    };
}

LargeDataRetirement::LargeDataRetirement(LargeDataRetirementSpawner spawner) : spawner_(std::move(spawner)) {}

std::unique_ptr<LargeDataRetirement> LargeDataRetirement::spawn(LargeDataRetirementSpawner spawner) {
    std::unique_ptr<LargeDataRetirement> s(new LargeDataRetirement(std::move(spawner)));
    s->worker_ = s->spawner_();
    if (!s->worker_) {
        s->retry_deadline_ = Clock::now() + kRetryDelay;
    }
    return s;
}

bool LargeDataRetirement::worker_finished() const {
    return worker_ && worker_->finished->load(std::memory_order_acquire);
}

void LargeDataRetirement::poll() {
    bool was_busy = busy_;
    if (busy_) {
        // The completion is looked for before the finished flag, so a worker that completed its
        // batch and then ended still counts as having completed it.
        if (worker_ && worker_->completions.try_receive()) {
            busy_ = false;
        } else if (!worker_ || worker_finished()) {
            // Nothing is passed back: the batch in flight went to the thread, and only values
            // queued since then remain here.
            recover_dead_worker(std::nullopt);
        }
    }
    // Catches a worker that died while idle. If a batch completed just above, a death is left to
    // the next poll or to a failing send in submit.
    if (!was_busy && worker_ && worker_finished()) {
        recover_dead_worker(std::nullopt);
    }
    // Recovery sets the deadline 25 ms ahead, so a death found at 0 ms starts no new worker at a
    // poll at 10 ms, but does at one at 30 ms.
    if (!worker_ && (!retry_deadline_ || *retry_deadline_ <= Clock::now())) {
        try_start_worker();
    }
    if (!busy_ && !queue_.empty() && worker_) {
        submit();
    }
}

void LargeDataRetirement::try_start_worker() {
    auto worker = spawner_();
    if (!worker) {
        retry_deadline_ = Clock::now() + kRetryDelay;
        return;
    }
    worker_ = std::move(worker);
    retry_deadline_.reset();
}

// Callers come here only while busy_ is false, which keeps it to one batch in flight. Without a
// worker the queue stays as it is.
void LargeDataRetirement::submit() {
    if (queue_.empty() || !worker_) {
        return;
    }
    LargeDataRetirementCommand batch{std::move(queue_), queued_bytes_};
    queue_.clear();
    queued_bytes_ = 0;
    // The sender keeps its own reference, so that a send to a worker whose receiving end is gone hands the
    // batch back instead of dropping it here.
    auto shared = std::make_shared<LargeDataRetirementCommand>(std::move(batch));
    if (worker_->commands.send(shared)) {
        busy_ = true;
        return;
    }
    recover_dead_worker(std::move(*shared));
}

void LargeDataRetirement::recover_dead_worker(std::optional<LargeDataRetirementCommand> returned) {
    if (worker_ && !worker_finished()) {
        // The worker still runs: release the returned values here rather than lose track of them.
        returned.reset();
        return;
    }
    if (worker_) {
        // The thread has finished, so joining returns at once; a failure it ended with is dropped.
        (void)worker_->thread.join();
        worker_.reset();
    }
    if (returned) {
        // Returned values are older than those in the queue, so they go in front to keep the
        // hand-over order.
        std::vector<RetiredLargeValue> values = std::move(returned->values);
        for (auto& v : queue_) {
            values.push_back(std::move(v));
        }
        queue_ = std::move(values);
        queued_bytes_ = saturating_add(queued_bytes_, returned->bytes);
    }
    // Were busy_ left set, each poll would come back here and push the deadline forward again, and
    // no replacement would ever start.
    busy_ = false;
    retry_deadline_ = Clock::now() + kRetryDelay;
}

bool LargeDataRetirement::admits_exclusive_now() const {
    return !busy_ && queue_.empty();
}

bool LargeDataRetirement::admits_now(std::size_t n, std::uint64_t bytes) const {
    if (n > kItemLimit) {
        return false;
    }
    if (!busy_ && queue_.empty()) {
        return true;
    }
    // The batch in flight is not counted, only what waits behind it: with 60 queued, 4 more fit
    // and 5 do not. Values queued with no batch in flight, as after a lost worker, refuse
    // everything until they are submitted.
    return busy_ && queue_.size() + n <= kItemLimit && saturating_add(queued_bytes_, bytes) <= kByteBudget;
}

bool LargeDataRetirement::admits_exclusive() {
    poll();
    return admits_exclusive_now();
}

bool LargeDataRetirement::admits(std::size_t n, std::uint64_t bytes) {
    poll();
    return admits_now(n, bytes);
}

bool LargeDataRetirement::is_idle() {
    poll();
    return !busy_ && queue_.empty() && worker_ && !worker_finished();
}

void LargeDataRetirement::admit_or_stop(bool admitted, const char* message) const {
    base::invariant(admitted, message);
}

void LargeDataRetirement::enqueue(RetiredLargeValue value) {
    queued_bytes_ = saturating_add(queued_bytes_, value.bytes());
    queue_.push_back(std::move(value));
    // While a batch is in flight the value just waits; the poll that sees the completion submits
    // it.
    if (!busy_) {
        submit();
    }
}

void LargeDataRetirement::retire_many(std::vector<RetiredLargeValue> values) {
    enqueue_batch(std::move(values), true);
}

void LargeDataRetirement::retire_many_for_shutdown(std::vector<RetiredLargeValue> values) {
    enqueue_batch(std::move(values), false);
}

void LargeDataRetirement::enqueue_batch(std::vector<RetiredLargeValue> values, bool limited) {
    if (values.empty()) {
        return;
    }
    poll();
    std::uint64_t bytes = 0;
    for (const auto& v : values) {
        bytes = saturating_add(bytes, v.bytes());
    }
    // The shutdown path skips this check, so there the queue may grow past both limits.
    if (limited && !admits_now(values.size(), bytes)) {
        base::invariant(false, "large-data retirement batch must be admitted before displacing ownership: busy=" +
                                   std::string(busy_ ? "true" : "false") + ", queued_items=" +
                                   std::to_string(queue_.size()) + ", queued_bytes=" + std::to_string(queued_bytes_) +
                                   ", incoming_items=" + std::to_string(values.size()) +
                                   ", incoming_bytes=" + std::to_string(bytes));
    }
    for (auto& v : values) {
        queue_.push_back(std::move(v));
    }
    queued_bytes_ = saturating_add(queued_bytes_, bytes);
    if (!busy_) {
        submit();
    }
}

LargeDataRetirement::~LargeDataRetirement() {
    std::optional<LargeDataRetirementCommand> kept;
    if (!queue_.empty()) {
        // Sent even when a batch is in flight; it then waits in the channel behind that one.
        auto last =
            std::make_shared<LargeDataRetirementCommand>(LargeDataRetirementCommand{std::move(queue_), queued_bytes_});
        queue_.clear();
        if (!worker_ || !worker_->commands.send(last)) {
            // The send failed, so the values are still in the shared command and are taken back
            // for the finishing thread.
            kept = std::move(*last);
        }
    }
    if (!worker_ && !kept) {
        return;
    }
    auto worker = std::make_shared<std::optional<RetirementWorker>>(std::move(worker_));
    auto batch = std::make_shared<std::optional<LargeDataRetirementCommand>>(std::move(kept));
    background_cleanup::detach("quova-data-retirement-finish", [worker, batch] {
        if (*worker) {
            // Closing the command channel lets the worker finish the batches it has and end.
            (*worker)->commands.close();
            (void)(*worker)->thread.join();
        }
        // Released only after the join, so these values go after those the worker already had.
        batch->reset();
        worker->reset();
    });
}

}  // namespace quova_app_support::retirement
