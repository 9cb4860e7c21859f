// Dropping large source values (a shared source text of many megabytes, a line index, a cache of highlighted
// lines, a page render request that holds a source) away from the UI thread. A caller first reserves one of
// eight permits with a byte charge; only with a permit in hand may it later hand the value over, which never
// blocks and never fails. A permit stays taken until the background thread has dropped the value it carried, so
// the permits bound how many large values are promised or in flight and the byte ledger bounds their size. A
// caller that gets no permit keeps its value and tries again on a later frame.
//
// One process-wide service runs a supervisor thread, "quova-source-retire-supervisor", and at most one worker,
// "quova-source-index-retire", that does the dropping; the supervisor replaces a worker that died.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace quova_app_support::source_retirement {

constexpr std::size_t kPermitCount = 8;
/// The largest shared allocation one charge may name.
constexpr std::uint64_t kMaxSharedBytes = 209'715'200;  // 200 MiB
/// The largest single charge, owned and shared together.
constexpr std::uint64_t kMaxChargeBytes = 34'359'738'368;  // 32 GiB
/// The most that may be held at once, unless nothing else is held.
constexpr std::uint64_t kMaxHeldBytes = 17'179'869'184;  // 16 GiB

/// What one retired value accounts for.
struct SourceRetirementCharge {
    /// Bytes this value alone accounts for.
    std::uint64_t owned_bytes = 0;
    /// The identity of a large allocation several values may share (the address of a shared text's
    /// characters); 0 for none, and then `shared_bytes` is 0 too.
    std::uint64_t shared_key = 0;
    /// The size of that shared allocation, counted once for every permit that names the key.
    std::uint64_t shared_bytes = 0;
    bool operator==(const SourceRetirementCharge&) const = default;
};

struct SourceRetirementSlots;

/// A reserved place for one value. Dropping it releases its charge and its index; a permit handed over with
/// a value is dropped by the worker after the value.
class SourceRetirementPermit {
  public:
    SourceRetirementPermit(SourceRetirementPermit&& other) noexcept;
    SourceRetirementPermit& operator=(SourceRetirementPermit&& other) noexcept;
    SourceRetirementPermit(const SourceRetirementPermit&) = delete;
    SourceRetirementPermit& operator=(const SourceRetirementPermit&) = delete;
    ~SourceRetirementPermit();

    [[nodiscard]] std::size_t index() const { return index_; }
    [[nodiscard]] const SourceRetirementCharge& charge() const { return charge_; }

  private:
    friend struct SourceRetirementSlots;
    SourceRetirementPermit(std::shared_ptr<SourceRetirementSlots> slots, std::size_t index,
                           SourceRetirementCharge charge);
    void release();

    std::shared_ptr<SourceRetirementSlots> slots_;
    std::size_t index_ = 0;
    SourceRetirementCharge charge_;
};

/// A retired value, type-erased, with the permit it was published with.
struct RetiredSourceEnvelope {
    struct Erased {
        virtual ~Erased() = default;
    };
    template <class T>
    struct Holder final : Erased {
        explicit Holder(T v) : value(std::move(v)) {}
        T value;
    };
    std::unique_ptr<Erased> value;
    SourceRetirementPermit permit;
};

/// The state the service, every permit and the worker share.
struct SourceRetirementSlots {
    struct SharedCharge {
        std::uint64_t key = 0;
        std::uint64_t bytes = 0;
        /// 0: the entry is free.
        std::uint64_t holders = 0;
    };
    struct Ledger {
        std::array<SharedCharge, kPermitCount> shared{};
        std::uint64_t total_bytes = 0;
    };

    std::array<std::atomic<RetiredSourceEnvelope*>, kPermitCount> slots{};
    /// Bit i set: permit i is taken.
    std::atomic<std::uint64_t> reserved{0};
    std::mutex ledger_mutex;
    Ledger ledger;

    /// Claims the lowest free permit and admits the charge; nothing when all are taken or it does not fit.
    static std::optional<SourceRetirementPermit> try_reserve(const std::shared_ptr<SourceRetirementSlots>& self,
                                                             SourceRetirementCharge charge);
    /// Stores the value in the permit's slot. A slot that is already occupied aborts the process: a permit's
    /// index is exclusive, so it cannot happen in a correct program.
    void publish(SourceRetirementPermit permit, std::unique_ptr<RetiredSourceEnvelope::Erased> value);
    [[nodiscard]] bool any_waiting() const;
    /// A copy of the ledger, for inspection.
    [[nodiscard]] Ledger ledger_snapshot();
    /// Drops the waiting values from slot 0 upwards until all are empty; the worker's job.
    void drain();
};

/// Whether a service runs its supervisor; a service without one keeps its values for good (tests use it).
enum class Supervision : std::uint8_t { Started, Absent };

class SourceRetirementService {
  public:
    explicit SourceRetirementService(Supervision supervision = Supervision::Started);
    /// Stops the supervisor, which lets its worker finish and joins it.
    ~SourceRetirementService();
    SourceRetirementService(const SourceRetirementService&) = delete;
    SourceRetirementService& operator=(const SourceRetirementService&) = delete;

    [[nodiscard]] std::optional<SourceRetirementPermit> try_reserve(SourceRetirementCharge charge);

    /// Hands the value over with its permit; never blocks, never fails.
    template <class T>
    void retire(SourceRetirementPermit permit, T value) {
        slots_->publish(std::move(permit), std::make_unique<RetiredSourceEnvelope::Holder<T>>(std::move(value)));
        nudge();
    }

    /// Wakes the supervisor; a nudge already waiting absorbs this one.
    void nudge();
    /// Nudges, then answers whether the frame loop must keep running: the supervisor is not running, or values
    /// wait and no worker runs to take them.
    [[nodiscard]] bool supervisor_pending();

    [[nodiscard]] const std::shared_ptr<SourceRetirementSlots>& slots() const { return slots_; }
    [[nodiscard]] bool supervisor_alive() const { return supervisor_alive_->load(); }
    [[nodiscard]] bool worker_running() const { return worker_running_->load(); }

  private:
    struct Control;
    std::shared_ptr<SourceRetirementSlots> slots_;
    std::shared_ptr<std::atomic<bool>> supervisor_alive_;
    std::shared_ptr<std::atomic<bool>> worker_running_;
    std::unique_ptr<Control> control_;
};

/// The process-wide service, created on first use; it lives until the process exits.
[[nodiscard]] SourceRetirementService& source_retirement_service();
/// Reaches the service, creating it when needed, and nudges it.
void prestart_source_retirement_service();
[[nodiscard]] std::optional<SourceRetirementPermit> try_reserve_source_retirement_with_charge(
    SourceRetirementCharge charge);
template <class T>
void retire_source_value(SourceRetirementPermit permit, T value) {
    source_retirement_service().retire(std::move(permit), std::move(value));
}
/// What the event loop asks before it waits; while true it keeps frames coming.
[[nodiscard]] bool source_retirement_supervisor_pending();

/// What a line index over a text of `source_len` bytes is charged: `per_byte` bytes for each source byte and
/// 2 MiB besides, saturating.
[[nodiscard]] std::uint64_t index_charge_bytes(std::uint64_t source_len, std::uint64_t per_byte);

}  // namespace quova_app_support::source_retirement
