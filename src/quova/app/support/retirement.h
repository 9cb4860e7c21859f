// Releasing large values (rendered stems, prepared documents, frozen audio, lane strips) on one long-lived
// worker thread, "quova-data-retirement", so that the UI thread only moves ownership. Values go to the worker
// in batches; while a batch is being released, at most 64 further values and 232 MiB of accounted bytes may
// wait. A worker that dies is replaced, retrying every 25 ms; at shutdown a detached thread finishes the work.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "base/channel.h"
#include "base/thread.h"

namespace quova_app_support::retirement {

constexpr std::size_t kItemLimit = 64;
constexpr std::uint64_t kByteBudget = 243'269'632;  // 232 MiB
/// What a value of unstated size is charged: more than the budget, so it only goes alone.
constexpr std::uint64_t kUnknownSizeCharge = 2'147'483'648;
constexpr std::chrono::milliseconds kRetryDelay{25};

/// One value waiting to be released, with its accounted size. Dropping it releases the value.
class RetiredLargeValue {
  public:
    template <class T>
    RetiredLargeValue(T value, std::uint64_t bytes)
        : value_(std::make_unique<Holder<T>>(std::move(value))), bytes_(bytes) {}
    template <class T>
    static RetiredLargeValue unknown(T value) {
        return RetiredLargeValue(std::move(value), kUnknownSizeCharge);
    }
    [[nodiscard]] std::uint64_t bytes() const { return bytes_; }

  private:
    struct Erased {
        virtual ~Erased() = default;
    };
    template <class T>
    struct Holder final : Erased {
        explicit Holder(T v) : value(std::move(v)) {}
        T value;
    };
    std::unique_ptr<Erased> value_;
    std::uint64_t bytes_ = 0;
};

/// A batch for the worker: the values and the saturating sum of their sizes.
struct LargeDataRetirementCommand {
    std::vector<RetiredLargeValue> values;
    std::uint64_t bytes = 0;
};

/// A started worker: its command sender, its completion receiver and its thread.
struct RetirementWorker {
    /// Batches travel shared, so that a send that fails leaves the batch with the sender.
    base::Sender<std::shared_ptr<LargeDataRetirementCommand>> commands;
    base::Receiver<std::monostate> completions;
    base::JoinHandle<void> thread;
    /// Set when the thread's body has returned or unwound.
    std::shared_ptr<std::atomic<bool>> finished;
};

/// Starts a worker; none when no thread can be started. Tests substitute their own.
using LargeDataRetirementSpawner = std::function<std::optional<RetirementWorker>()>;
[[nodiscard]] LargeDataRetirementSpawner default_spawner();

class LargeDataRetirement {
  public:
    /// A new service, with a worker when one can be started (else it retries 25 ms later).
    static std::unique_ptr<LargeDataRetirement> spawn(LargeDataRetirementSpawner spawner = default_spawner());
    LargeDataRetirement(const LargeDataRetirement&) = delete;
    LargeDataRetirement& operator=(const LargeDataRetirement&) = delete;
    /// Hands the remaining work to a detached finishing thread; never waits.
    ~LargeDataRetirement();

    /// The per-frame step: notices completions and dead workers, replaces a worker, submits what waits.
    void poll();

    // ---- admission: callers check before they give up a value
    /// No batch in flight and nothing queued.
    [[nodiscard]] bool admits_exclusive();
    /// n values of b bytes may be handed over now.
    [[nodiscard]] bool admits(std::size_t n, std::uint64_t bytes);
    /// Idle with a worker running: what a frame step waits for before it replaces large values.
    [[nodiscard]] bool is_idle();

    /// One value of unstated size; only while nothing is queued or in flight.
    template <class T>
    void retire(T value) {
        poll();
        admit_or_stop(admits_exclusive_now(),
                      "large-data retirement admission must be checked before displacing ownership");
        enqueue(RetiredLargeValue::unknown(std::move(value)));
    }
    template <class T>
    void retire_accounted(T value, std::uint64_t bytes) {
        poll();
        admit_or_stop(admits_now(1, bytes),
                      "large-data retirement admission must be checked before displacing ownership");
        enqueue(RetiredLargeValue(std::move(value), bytes));
    }
    void retire_many(std::vector<RetiredLargeValue> values);
    /// As `retire_many`, without any limit; the exit path only.
    void retire_many_for_shutdown(std::vector<RetiredLargeValue> values);

    [[nodiscard]] bool busy() const { return busy_; }
    [[nodiscard]] bool has_worker() const { return worker_.has_value(); }
    [[nodiscard]] std::size_t queued_items() const { return queue_.size(); }
    [[nodiscard]] std::uint64_t queued_bytes() const { return queued_bytes_; }
    /// Busy, or holding values: the frame loop keeps polling.
    [[nodiscard]] bool has_work() const { return busy_ || !queue_.empty(); }

  private:
    explicit LargeDataRetirement(LargeDataRetirementSpawner spawner);
    [[nodiscard]] bool admits_exclusive_now() const;
    [[nodiscard]] bool admits_now(std::size_t n, std::uint64_t bytes) const;
    void admit_or_stop(bool admitted, const char* message) const;
    void enqueue(RetiredLargeValue value);
    /// Queues a batch; `limited`, it must be admitted first, as `retire_many` requires.
    void enqueue_batch(std::vector<RetiredLargeValue> values, bool limited);
    void submit();
    void recover_dead_worker(std::optional<LargeDataRetirementCommand> returned);
    [[nodiscard]] bool worker_finished() const;
    void try_start_worker();

    LargeDataRetirementSpawner spawner_;
    std::optional<RetirementWorker> worker_;
    std::vector<RetiredLargeValue> queue_;
    std::optional<std::chrono::steady_clock::time_point> retry_deadline_;
    std::uint64_t queued_bytes_ = 0;
    bool busy_ = false;
};

}  // namespace quova_app_support::retirement
