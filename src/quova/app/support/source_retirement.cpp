/*
 * Bounds and carries out the dropping of large values on a background thread. A caller reserves a
 * permit, which claims one bit of an atomic mask and books a charge in a ledger under a mutex;
 * publishing then puts the value and its permit into the slot with the permit's index. A nudge
 * wakes the supervisor, which starts a worker if needed and rings it, and the worker empties the
 * slots. Dropping the permit after the value returns first the charge and then the index. The
 * slots object is shared by the service, its threads and the permits, so it outlives whichever of
 * them goes first.
 */
#include "quova/app/support/source_retirement.h"

#include <bit>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <limits>
#include <string>

#include "base/checked.h"
#include "base/thread.h"

namespace quova_app_support::source_retirement {

namespace {

using Clock = std::chrono::steady_clock;
// Also the supervisor's longest sleep, so a dead worker is noticed after about this time even when
// nobody rings.
constexpr std::chrono::milliseconds kRetryDelay{25};
constexpr std::uint64_t kIndexBaseBytes = 2'097'152;  // 2 MiB
// With eight permits this is 255, the low eight bits; higher bits of the mask never count as free.
constexpr std::uint64_t kPermitBits = (std::uint64_t{1} << kPermitCount) - 1;

// A wake-up that carries no data and holds at most one: a burst of rings collapses into one. Once closed, a
// ring that was already waiting is still delivered before the close is.
class Doorbell {
  public:
    enum class Wake : std::uint8_t { Rung, TimedOut, Closed };

    void ring() {
        {
            std::lock_guard lock(mutex_);
            // Set under the mutex, so a waiter cannot test the flags, miss this change and then go
            // to sleep. One notification is enough because each bell has a single waiting thread.
            rung_ = true;
        }
        woken_.notify_one();
    }
    void close() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        woken_.notify_all();
    }
    Wake wait() {
        std::unique_lock lock(mutex_);
        woken_.wait(lock, [this] { return rung_ || closed_; });
        return take();
    }
    Wake wait_for(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        woken_.wait_for(lock, timeout, [this] { return rung_ || closed_; });
        return take();
    }

  private:
    // Call with mutex_ held. Rung is tested before closed: after ring and then close, the first
    // call returns Rung and the second Closed. TimedOut can only come out of wait_for, as wait
    // does not return until a flag is set.
    Wake take() {
        if (rung_) {
            rung_ = false;
            return Wake::Rung;
        }
        return closed_ ? Wake::Closed : Wake::TimedOut;
    }

    std::mutex mutex_;
    std::condition_variable woken_;
    bool rung_ = false;
    bool closed_ = false;
};

// Marks a thread finished however its body ends.
struct FinishedMark {
    std::shared_ptr<std::atomic<bool>> flag;
    ~FinishedMark() { flag->store(true); }
};

// Returns false on overflow; out then holds the wrapped sum and must not be used.
bool checked_add(std::uint64_t a, std::uint64_t b, std::uint64_t& out) {
    return !__builtin_add_overflow(a, b, &out);
}

constexpr auto saturating_sub = base::saturating_sub<std::uint64_t>;

// A ring that came before the close is delivered first, so a worker that is being stopped still
// drains once more.
void worker_body(const std::shared_ptr<Doorbell>& bell, const std::shared_ptr<SourceRetirementSlots>& slots) {
    while (bell->wait() != Doorbell::Wake::Closed) {
        slots->drain();
    }
}

struct Worker {
    // Made anew for each worker and separate from the supervisor's own bell, so a replacement
    // starts with no ring or close left over.
    std::shared_ptr<Doorbell> bell;
    base::JoinHandle<void> thread;
    std::shared_ptr<std::atomic<bool>> finished;
};

std::optional<Worker> start_worker(const std::shared_ptr<SourceRetirementSlots>& slots) {
    auto bell = std::make_shared<Doorbell>();
    auto finished = std::make_shared<std::atomic<bool>>(false);
    // The thread holds its own references to the bell, the slots and the flag, so none of them
    // depends on the supervisor's copies.
    auto thread = base::spawn("quova-source-index-retire", [bell, slots, finished] {
        FinishedMark mark{finished};
        worker_body(bell, slots);
    });
    if (!thread) {
        return std::nullopt;
    }
    return Worker{std::move(bell), std::move(*thread), std::move(finished)};
}

void stop_worker(Worker& worker) {
    // Without the close a living worker would stay in its wait and the join would never return.
    worker.bell->close();
    (void)worker.thread.join();  // a failure that ended the thread is of no further use
}

// Runs until the wake bell is closed. Each pass buries a dead worker, starts one if values wait
// and the retry time has come, rings it, and sleeps until a ring or the 25 ms timeout. No worker
// is started before the first value waits.
void supervise(const std::shared_ptr<Doorbell>& wake, const std::shared_ptr<SourceRetirementSlots>& slots,
               std::atomic<bool>& alive, std::atomic<bool>& worker_running) {
    alive.store(true);
    std::optional<Worker> worker;
    auto next_start = Clock::now();
    while (true) {
        // A worker only finishes by dying.
        if (worker && worker->finished->load()) {
            // Cleared first, so that supervisor_pending keeps frames coming while values wait with
            // no worker.
            worker_running.store(false);
            stop_worker(*worker);
            worker.reset();
            next_start = Clock::now() + kRetryDelay;
        }
        bool waiting = slots->any_waiting();
        if (!worker && waiting && Clock::now() >= next_start) {
            worker = start_worker(slots);
            if (worker) {
                worker_running.store(true);
            } else {
                next_start = Clock::now() + kRetryDelay;
            }
        }
        if (waiting && worker) {
            // Rung on every pass while a slot is full. This also covers a value published into a
            // slot that the worker's scan had already passed.
            worker->bell->ring();
        }
        if (wake->wait_for(kRetryDelay) == Doorbell::Wake::Closed) {
            break;
        }
    }
    if (worker) {
        worker_running.store(false);
        // The ring has to come before stop_worker closes the bell, since a pending ring is still
        // delivered and gives the worker a last drain. If no worker runs, the values are left to
        // the service's destructor.
        if (slots->any_waiting()) {
            worker->bell->ring();
        }
        stop_worker(*worker);
    }
    alive.store(false);
}

}  // namespace

// ---- permits

SourceRetirementPermit::SourceRetirementPermit(std::shared_ptr<SourceRetirementSlots> slots, std::size_t index,
                                               SourceRetirementCharge charge)
    : slots_(std::move(slots)), index_(index), charge_(charge) {}

// Moving empties the other permit's slots_, and a permit without slots_ releases nothing, so a
// charge is given back once however often its permit is moved.
SourceRetirementPermit::SourceRetirementPermit(SourceRetirementPermit&& other) noexcept
    : slots_(std::move(other.slots_)), index_(other.index_), charge_(other.charge_) {}

SourceRetirementPermit& SourceRetirementPermit::operator=(SourceRetirementPermit&& other) noexcept {
    if (this != &other) {
        // The place held so far is given back before the other one is taken over.
        release();
        slots_ = std::move(other.slots_);
        index_ = other.index_;
        charge_ = other.charge_;
    }
    return *this;
}

SourceRetirementPermit::~SourceRetirementPermit() {
    release();
}

void SourceRetirementPermit::release() {
    if (!slots_) {
        return;
    }
    {
        std::lock_guard lock(slots_->ledger_mutex);
        auto& ledger = slots_->ledger;
        // Two permits owning 1 and 2 MiB that share one 100 MiB text are booked as 103 MiB.
        // Dropping the first leaves 102; dropping the second takes off its 2 and, as the last
        // holder, the shared 100, which leaves 0.
        ledger.total_bytes = saturating_sub(ledger.total_bytes, charge_.owned_bytes);
        if (charge_.shared_key != 0) {
            SourceRetirementSlots::SharedCharge* entry = nullptr;
            for (auto& e : ledger.shared) {
                if (e.holders > 0 && e.key == charge_.shared_key) {
                    entry = &e;
                    break;
                }
            }
            if (entry == nullptr) {
                std::abort();  // a permit's key is counted from its reservation until here
            }
            if (--entry->holders == 0) {
                ledger.total_bytes = saturating_sub(ledger.total_bytes, entry->bytes);
                *entry = {};
            }
        }
    }
    // The index is freed only after its charge: it is never reused while the charge still counts.
    slots_->reserved.fetch_and(~(std::uint64_t{1} << index_));
    // Makes a second release do nothing. This may be the last reference and destroy the slots with
    // their mutex, which is why the lock's scope ends earlier.
    slots_.reset();
}

// ---- slots

std::optional<SourceRetirementPermit> SourceRetirementSlots::try_reserve(
    const std::shared_ptr<SourceRetirementSlots>& self, SourceRetirementCharge charge) {
    std::uint64_t bits = self->reserved.load();
    std::size_t index = 0;
    while (true) {
        // With bits 00000101 taken, the free mask is 11111010 and its lowest set bit gives index
        // 1.
        std::uint64_t free = ~bits & kPermitBits;
        if (free == 0) {
            return std::nullopt;
        }
        index = static_cast<std::size_t>(std::countr_zero(free));
        // A failed exchange, spurious or real, loads the current mask into bits, so the next pass
        // chooses from fresh state.
        if (self->reserved.compare_exchange_weak(bits, bits | (std::uint64_t{1} << index))) {
            break;
        }
    }
    // Each refusal in here returns before the ledger is changed, so the only thing to undo
    // afterwards is the claimed bit.
    bool admitted = [&] {
        std::lock_guard lock(self->ledger_mutex);
        auto& ledger = self->ledger;
        std::uint64_t whole = 0;
        if (charge.shared_bytes > kMaxSharedBytes || !checked_add(charge.owned_bytes, charge.shared_bytes, whole) ||
            whole > kMaxChargeBytes) {
            return false;
        }
        SharedCharge* entry = nullptr;
        if (charge.shared_key != 0) {
            for (auto& e : ledger.shared) {
                // Free entries are skipped by their holder count, so only a key that a live permit
                // counts can match.
                if (e.holders > 0 && e.key == charge.shared_key) {
                    entry = &e;
                    break;
                }
            }
        }
        // A shared allocation already counted for another permit is not counted again.
        std::uint64_t added = entry != nullptr ? charge.owned_bytes : whole;
        // With 15 GiB held, adding 1 GiB reaches the limit of 16 and passes, while 2 GiB is
        // refused. A charge of 20 GiB passes only when the ledger stands at 0.
        std::uint64_t total = 0;
        if (!checked_add(ledger.total_bytes, added, total)) {
            return false;
        }
        // With nothing held any single charge that passed the size checks is admitted, however large.
        if (ledger.total_bytes != 0 && total > kMaxHeldBytes) {
            return false;
        }
        if (charge.shared_key != 0) {
            if (entry == nullptr) {
                // There are as many entries as permits, a permit counts in at most one, and
                // release clears the entry before it frees the index, so a caller that has claimed
                // an index finds a free entry.
                for (auto& e : ledger.shared) {
                    if (e.holders == 0) {
                        entry = &e;
                        break;
                    }
                }
                if (entry == nullptr) {
                    return false;
                }
                entry->key = charge.shared_key;
                entry->bytes = charge.shared_bytes;
            } else if (entry->bytes != charge.shared_bytes) {
                // The same key with another size contradicts what is already booked, and release
                // could only subtract one of the two sizes.
                return false;
            }
            ++entry->holders;
        }
        ledger.total_bytes = total;
        return true;
    }();
    if (!admitted) {
        // No permit exists yet whose destructor would do this. From the return below on, dropping
        // the permit undoes both the bit and the charge.
        self->reserved.fetch_and(~(std::uint64_t{1} << index));
        return std::nullopt;
    }
    return SourceRetirementPermit(self, index, charge);
}

void SourceRetirementSlots::publish(SourceRetirementPermit permit,
                                    std::unique_ptr<RetiredSourceEnvelope::Erased> value) {
    std::size_t index = permit.index();
    auto* envelope = new RetiredSourceEnvelope{std::move(value), std::move(permit)};
    // The slot now owns the envelope through a raw pointer; whoever swaps out a non-null pointer
    // must delete it, which drain does. One atomic swap needs no lock, so the caller does not wait
    // for a drop in progress.
    RetiredSourceEnvelope* previous = slots[index].exchange(envelope);
    if (previous != nullptr) {
        std::abort();  // a permit's slot is its own
    }
}

// Says nothing of a value being dropped right now, because drain empties the slot before it
// destroys the value.
bool SourceRetirementSlots::any_waiting() const {
    for (const auto& slot : slots) {
        if (slot.load() != nullptr) {
            return true;
        }
    }
    return false;
}

SourceRetirementSlots::Ledger SourceRetirementSlots::ledger_snapshot() {
    std::lock_guard lock(ledger_mutex);
    return ledger;
}

void SourceRetirementSlots::drain() {
    // Lower slots are served first: every value dropped starts the scan again from slot 0.
    std::size_t i = 0;
    while (i < kPermitCount) {
        // The slot is emptied before the permit goes, so the next holder of this index finds it
        // null and publish does not abort.
        std::unique_ptr<RetiredSourceEnvelope> envelope(slots[i].exchange(nullptr));
        if (!envelope) {
            ++i;
            continue;
        }
        // The value goes before its permit, so its bytes stay booked and its index taken for as
        // long as its destructor runs.
        envelope->value.reset();
        { SourceRetirementPermit gone = std::move(envelope->permit); }
        envelope.reset();
        // With slots 2 and 5 full, slot 2 is dropped first; if slot 0 was filled meanwhile, it
        // goes before slot 5. The loop ends after one pass that finds every slot empty.
        i = 0;
    }
}

// ---- the service

struct SourceRetirementService::Control {
    std::shared_ptr<Doorbell> wake = std::make_shared<Doorbell>();
    std::mutex supervisor_mutex;
    // Stays empty when no supervisor was asked for or its thread could not be started; the
    // destructor then has nothing to join.
    std::optional<base::JoinHandle<void>> supervisor;
};

SourceRetirementService::SourceRetirementService(Supervision supervision)
    : slots_(std::make_shared<SourceRetirementSlots>()),
      supervisor_alive_(std::make_shared<std::atomic<bool>>(false)),
      worker_running_(std::make_shared<std::atomic<bool>>(false)),
      control_(std::make_unique<Control>()) {
    // supervisor_alive_ then stays false, so supervisor_pending answers true every time.
    if (supervision == Supervision::Absent) {
        return;
    }
    auto thread = base::spawn("quova-source-retire-supervisor",
                              [wake = control_->wake, slots = slots_, alive = supervisor_alive_,
                               running = worker_running_] { supervise(wake, slots, *alive, *running); });
    // Without a supervisor the service still works: values stay in their slots and callers keep waiting.
    if (thread) {
        std::lock_guard lock(control_->supervisor_mutex);
        control_->supervisor.emplace(std::move(*thread));
    }
}

SourceRetirementService::~SourceRetirementService() {
    // Must come before the join, as closing this bell is what ends the supervisor's loop.
    control_->wake->close();
    std::optional<base::JoinHandle<void>> supervisor;
    {
        std::lock_guard lock(control_->supervisor_mutex);
        supervisor = std::move(control_->supervisor);
    }
    if (supervisor) {
        (void)supervisor->join();
    }
    // Only a service that is itself dropped gets here (the process-wide one never is): what is still waiting
    // goes with it, so that the permits it holds do not keep the slots alive.
    slots_->drain();
}

std::optional<SourceRetirementPermit> SourceRetirementService::try_reserve(SourceRetirementCharge charge) {
    return SourceRetirementSlots::try_reserve(slots_, charge);
}

void SourceRetirementService::nudge() {
    control_->wake->ring();
}

bool SourceRetirementService::supervisor_pending() {
    nudge();
    // Also true for a moment after construction, until the new thread has set the flag.
    if (!supervisor_alive_->load()) {
        return true;
    }
    if (!slots_->any_waiting()) {
        return false;
    }
    // Once a worker runs, waiting values need no more frames, because the supervisor rings it by
    // itself.
    return !worker_running_->load();
}

// ---- the process-wide service

SourceRetirementService& source_retirement_service() {
    // Never destroyed: it lives until the process exits.
    static SourceRetirementService* service = new SourceRetirementService();
    return *service;
}

void prestart_source_retirement_service() {
    source_retirement_service().nudge();
}

std::optional<SourceRetirementPermit> try_reserve_source_retirement_with_charge(SourceRetirementCharge charge) {
    return source_retirement_service().try_reserve(charge);
}

bool source_retirement_supervisor_pending() {
    return source_retirement_service().supervisor_pending();
}

std::uint64_t index_charge_bytes(std::uint64_t source_len, std::uint64_t per_byte) {
    std::uint64_t scaled = 0;
    std::uint64_t total = 0;
    // For 1,000,000 source bytes at 8 each the result is 8,000,000 + 2,097,152 = 10,097,152. On
    // overflow the maximum is returned, which lies above the largest single charge, so try_reserve
    // refuses it.
    if (__builtin_mul_overflow(source_len, per_byte, &scaled) || !checked_add(scaled, kIndexBaseBytes, total)) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return total;
}

}  // namespace quova_app_support::source_retirement
