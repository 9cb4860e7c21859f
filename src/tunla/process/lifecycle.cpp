/*
 * Runs one detached reaper thread per helper and lets any number of owners wait for it, poll it or
 * ask for its death. Owners and reaper meet in Shared: owners install the process descriptor, then
 * publish the pid, and the reaper sleeps until that pid appears. From then on it loops over
 * killing on request, looking for an exit and sleeping in poll. After an exit it kills the
 * verified process group, seals the channel, reaps the helper and records the result under
 * state_lock, where the waiting methods find it.
 */
#include "tunla/process/lifecycle.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include "tunla/process/pidfd.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "base/invariant.h"

namespace tunla::process {

using session::AbsoluteDeadline;
using session::ChildCleanupFacts;
using session::ChildExitStatus;
using session::DescendantCleanupStatus;

struct ChildLifecycle::Shared {
    // Owners; terminate is requested when the count drops to zero, and is never withdrawn.
    std::atomic<uint64_t> owners{1};
    std::atomic<bool> terminate_requested{false};

    std::mutex state_lock;
    std::condition_variable changed;
    // Guarded by state_lock.
    std::optional<int> reaper_error;
    // Set in the same locked section as reaped, so a waiter does not see one without the other.
    std::optional<ChildExitStatus> status;
    base::UniqueFd process;
    std::shared_ptr<ReceivingSeal> receiving;
    // Once true, the kernel may give the pid to another process.
    bool reaped = false;
    DescendantCleanupStatus descendants = DescendantCleanupStatus::FreshGroupUnverified;

    // 0 until publish_pid; it keeps its value after the reap.
    std::atomic<pid_t> pid{0};
    std::atomic<bool> fresh_group_verified{false};
    // Wakes the reaper while it waits for the helper to exit.
    base::UniqueFd wake;

    // The reaper sleeps on the condition variable before a pid is published and in poll
    // afterwards, so both are woken. A failed write can be ignored: the eventfd refuses one only
    // when its counter is full, and then it is readable anyway.
    void notify() {
        changed.notify_all();
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t ignored = ::write(wake.get(), &one, sizeof one);
    }
    // The flag is stored first, then the lock is taken and dropped, then waiters are notified. A
    // thread that tested the flag just before the store is thereby either asleep when the
    // notification comes or yet to test again; without the lock it could miss both. Callers must
    // not hold state_lock.
    void request_termination() {
        terminate_requested.store(true, std::memory_order_seq_cst);
        { std::lock_guard lock(state_lock); }
        notify();
    }
};

namespace {

using Shared = ChildLifecycle::Shared;

// Takes state_lock itself, so it cannot be called with the lock held; the reaping section in reap
// writes the field directly for that reason.
void set_reaper_error(Shared& shared, int error) {
    {
        std::lock_guard lock(shared.state_lock);
        shared.reaper_error = error;
    }
    shared.notify();
}

int process_descriptor(Shared& shared) {
    std::lock_guard lock(shared.state_lock);
    return shared.process.get();
}

/// Whether the exited helper still occupies its pid as a waitable zombie; never reaps it.
bool witnessed_pin(int process, pid_t pid) {
    // Each counted miss sleeps for at least a millisecond, so giving up takes 50 ms or more. The
    // caller has already seen the exit, so the first look normally succeeds.
    for (int attempt = 0; attempt < 50;) {
        siginfo_t info{};
        if (::waitid(P_PIDFD, static_cast<id_t>(process), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == pid) {
            return true;
        }
        if (errno == EINTR) {
            continue;
        }
        ++attempt;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

ChildExitStatus exit_status_of(const siginfo_t& info) {
    ChildExitStatus status;
    // si_status holds the exit code or the signal number, depending on si_code: exit(3) gives
    // Exited with code 3, a SIGKILL gives Signaled with signal 9.
    if (info.si_code == CLD_EXITED) {
        status.kind = ChildExitStatus::Kind::Exited;
        status.code = info.si_status;
    } else {
        status.kind = ChildExitStatus::Kind::Signaled;
        status.signal = info.si_status;
        status.dumped_core = info.si_code == CLD_DUMPED;
    }
    return status;
}

/// Blocks until the helper exits or somebody wakes the reaper.
void wait_for_exit_or_wake(Shared& shared, int process) {
    pollfd waits[2] = {{process, POLLIN, 0}, {shared.wake.get(), POLLIN, 0}};
    if (::poll(waits, 2, -1) > 0 && (waits[1].revents & POLLIN) != 0) {
        // Reading resets the eventfd counter however many notifications have piled up; left
        // unread, it would make every later poll return at once and the reaper spin.
        uint64_t count = 0;
        [[maybe_unused]] ssize_t ignored = ::read(shared.wake.get(), &count, sizeof count);
    }
}

void kill_group_while_pinned(Shared& shared, int process, pid_t pid) {
    // Without proof that the helper leads its own group, killpg could hit unrelated processes, so
    // the group is left alone and descendants stays unverified.
    if (!shared.fresh_group_verified.load(std::memory_order_acquire) || !witnessed_pin(process, pid)) {
        return;
    }
    // The zombie leader still holds the group id, so the group cannot have been replaced by another.
    if (::killpg(pid, SIGKILL) == 0 || errno == EPERM || errno == ESRCH) {
        // A second look shows that the pid was pinned during the whole killpg call; only then is
        // the group recorded as terminated.
        if (witnessed_pin(process, pid)) {
            std::lock_guard lock(shared.state_lock);
            shared.descendants = DescendantCleanupStatus::FreshGroupTerminated;
        }
    }
}

// Body of the reaper thread. The thread holds its own shared_ptr, so the record outlives the last
// owner until the helper has been dealt with.
void reap(const std::shared_ptr<Shared>& shared_ptr) {
    Shared& shared = *shared_ptr;
    bool signalled = false;
    while (true) {
        const pid_t pid = shared.pid.load(std::memory_order_acquire);
        if (pid == 0) {
            std::unique_lock lock(shared.state_lock);
            // A helper published while the lock was awaited is killed below when its last owner has gone.
            if (shared.pid.load(std::memory_order_acquire) != 0) {
                continue;
            }
            // No helper was published, so there is nothing to kill or reap and the thread ends. A
            // pid published after this would have no reaper, so an owner must stay, and not
            // request termination, until publish_pid has run.
            if (shared.terminate_requested.load(std::memory_order_acquire)) {
                return;
            }
            shared.changed.wait(lock, [&] {
                return shared.pid.load(std::memory_order_acquire) != 0 ||
                       shared.terminate_requested.load(std::memory_order_acquire);
            });
            continue;
        }
        const int process = process_descriptor(shared);
        if (shared.terminate_requested.load(std::memory_order_acquire) && !signalled) {
            // The request flag stays set for good, so this keeps later rounds from sending the
            // signal again.
            signalled = true;
            // A failure is recorded but the loop goes on, because a helper that is already gone
            // must still be reaped.
            if (::pidfd_send_signal(process, SIGKILL, nullptr, 0) != 0) {
                set_reaper_error(shared, errno);
            }
        }

        siginfo_t exited{};
        if (::waitid(P_PIDFD, static_cast<id_t>(process), &exited, WEXITED | WNOHANG | WNOWAIT) != 0) {
            if (errno == EINTR) {
                continue;
            }
            set_reaper_error(shared, errno);
            return;
        }
        if (exited.si_pid == 0) {
            // A termination request arriving after the check above is not lost: its write leaves
            // the eventfd readable, so poll returns at once and the next round sends the kill.
            wait_for_exit_or_wake(shared, process);
            continue;
        }

        // Must come before the reap, which frees the pid, and outside the lock below, which this
        // call takes itself.
        kill_group_while_pinned(shared, process, pid);

        // Sealing and reaping happen under the lock that installing a seal takes, so that a seal is either
        // installed before the reap (and sealed by it) or finds the helper already reaped.
        {
            std::lock_guard lock(shared.state_lock);
            if (shared.receiving) {
                shared.receiving->seal();
            }
            siginfo_t reaped{};
            bool collected = true;
            // Without WNOWAIT this call really collects the zombie and releases its pid.
            while (::waitid(P_PIDFD, static_cast<id_t>(process), &reaped, WEXITED | WNOHANG) != 0) {
                if (errno != EINTR) {
                    shared.reaper_error = errno;
                    collected = false;
                    break;
                }
            }
            if (collected) {
                shared.reaped = true;
                shared.status = exit_status_of(reaped);
            }
            shared.receiving.reset();
        }
        shared.notify();
        return;
    }
}

// A timeout fills in neither the exit status nor the error, only what is known about the
// descendants.
ChildCleanupFacts facts_from(const WaitOutcome& outcome, DescendantCleanupStatus descendants) {
    ChildCleanupFacts facts;
    facts.descendants = descendants;
    if (outcome.kind == WaitOutcome::Kind::Exited) {
        facts.direct_child = outcome.status;
    } else if (outcome.kind == WaitOutcome::Kind::ReaperError) {
        facts.native_error = outcome.error;
    }
    return facts;
}

}  // namespace

// The lock is held across the shutdown, so forget cannot return, and the owner cannot go on to
// close the socket, while the descriptor is in use here.
void ReceivingSeal::seal() {
    std::lock_guard lock(lock_);
    if (socket_ >= 0) {
        ::shutdown(socket_, SHUT_RD);
    }
}

// Has to run before the socket is closed; otherwise the number could be reused and a late seal
// would shut down an unrelated socket.
void ReceivingSeal::forget() {
    std::lock_guard lock(lock_);
    socket_ = -1;
}

base::Result<ChildLifecycle, int> ChildLifecycle::prepare() {
    auto shared = std::make_shared<Shared>();
    shared->wake.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!shared->wake) {
        return base::fail(errno);
    }
    // Made before the thread, so that each return below gives up the owner through the destructor.
    ChildLifecycle lifecycle(shared);
    try {
        std::thread reaper(reap, shared);
        ::pthread_setname_np(reaper.native_handle(), "tunla-reaper");
        reaper.detach();
    } catch (const std::system_error& e) {
        // This lifecycle's destructor releases the only owner, which asks the (absent) reaper to stop.
        return base::fail(e.code().value());
    }
    return lifecycle;
}

// Ownership moves without touching the count; clearing held_ keeps the source's destructor from
// giving it up a second time.
ChildLifecycle::ChildLifecycle(ChildLifecycle&& other) noexcept
    : shared_(std::move(other.shared_)), held_(std::exchange(other.held_, false)) {}

ChildLifecycle& ChildLifecycle::operator=(ChildLifecycle&& other) noexcept {
    if (this != &other) {
        // If this was the last owner of its former helper, that helper is killed here.
        release();
        shared_ = std::move(other.shared_);
        held_ = std::exchange(other.held_, false);
    }
    return *this;
}

ChildLifecycle::~ChildLifecycle() {
    release();
}

// Does nothing on a second call or on a moved-from object.
void ChildLifecycle::release() {
    if (!held_ || !shared_) {
        return;
    }
    held_ = false;
    uint64_t count = shared_->owners.load(std::memory_order_seq_cst);
    do {
        base::invariant(count != 0, "lifecycle owner count underflowed from " + std::to_string(count));
    } while (!shared_->owners.compare_exchange_weak(count, count - 1, std::memory_order_seq_cst));
    // count is the value before the decrement: of two owners, the first to leave sees 2 and only
    // notifies, the last sees 1 and requests termination.
    if (count == 1) {
        shared_->request_termination();
    } else {
        shared_->notify();
    }
}

// Only a held owner can be cloned, so the count is at least 1 and cannot climb back from 0 after
// termination was requested.
ChildLifecycle ChildLifecycle::clone() const {
    base::invariant(held_ && shared_ != nullptr, "cannot clone a released lifecycle owner");
    uint64_t count = shared_->owners.load(std::memory_order_seq_cst);
    do {
        base::invariant(count != UINT64_MAX, "lifecycle owner count overflowed from " + std::to_string(count));
    } while (!shared_->owners.compare_exchange_weak(count, count + 1, std::memory_order_seq_cst));
    return ChildLifecycle(shared_);
}

void ChildLifecycle::install_identity(base::UniqueFd process) {
    {
        std::lock_guard lock(shared_->state_lock);
        shared_->process = std::move(process);
    }
    shared_->notify();
}

void ChildLifecycle::install_receiving_seal(std::shared_ptr<ReceivingSeal> seal) {
    std::lock_guard lock(shared_->state_lock);
    // The reaper has passed its sealing step and will not look at receiving again, so the seal is
    // applied here.
    if (shared_->reaped) {
        seal->seal();
        return;
    }
    shared_->receiving = std::move(seal);
}

// The pid is what sets the reaper going: it fetches the process descriptor as soon as it sees one.
// Storing it under the lock keeps the reaper from missing it between its test and its sleep.
void ChildLifecycle::publish_pid(pid_t pid) {
    {
        std::lock_guard lock(shared_->state_lock);
        shared_->pid.exchange(pid, std::memory_order_seq_cst);
    }
    shared_->notify();
}

void ChildLifecycle::verify_fresh_group_while_suspended(pid_t pid) {
    // For pid 4321 both calls must return 4321. An error returns -1, which does not match, so the
    // group then stays unverified and is not killed.
    if (::getpgid(pid) == pid && ::getsid(pid) == pid) {
        shared_->fresh_group_verified.store(true, std::memory_order_release);
    }
}

// Applies to every owner of the helper, whatever the count, and returns without waiting for the
// exit.
void ChildLifecycle::request_termination() const {
    shared_->request_termination();
}

WaitOutcome ChildLifecycle::wait_for_status(AbsoluteDeadline deadline, bool terminate) const {
    // Done before state_lock is taken, since request_termination locks it too.
    if (terminate) {
        shared_->request_termination();
    }
    std::unique_lock lock(shared_->state_lock);
    while (true) {
        // Tested before errors and the deadline, so a reaped helper is reported even if the
        // deadline has passed or an earlier signal failed.
        if (shared_->reaped) {
            if (shared_->status) {
                return WaitOutcome{WaitOutcome::Kind::Exited, *shared_->status, 0};
            }
            return WaitOutcome{WaitOutcome::Kind::ReapedWithoutStatus};
        }
        // A helper that was already gone when it was signalled is still reaped in due course.
        if (shared_->reaper_error && *shared_->reaper_error != ESRCH) {
            return WaitOutcome{WaitOutcome::Kind::ReaperError, {}, *shared_->reaper_error};
        }
        // An ESRCH held back above is reported only now, in place of a plain timeout.
        if (deadline.is_expired()) {
            if (shared_->reaper_error) {
                return WaitOutcome{WaitOutcome::Kind::ReaperError, {}, *shared_->reaper_error};
            }
            return WaitOutcome{WaitOutcome::Kind::TimedOut};
        }
        // Why the wait ended does not matter, as the loop tests everything again.
        shared_->changed.wait_until(lock, deadline.instant());
    }
}

ChildCleanupFacts ChildLifecycle::wait_and_reap_facts(AbsoluteDeadline deadline) const {
    WaitOutcome outcome = wait_for_status(deadline, false);
    // The reaper settles descendants before it sets reaped, so after an Exited outcome the value
    // read here is final; after a timeout it is only the state so far.
    std::lock_guard lock(shared_->state_lock);
    return facts_from(outcome, shared_->descendants);
}

ChildCleanupFacts ChildLifecycle::terminate_and_reap_facts(AbsoluteDeadline deadline) const {
    // The kill is requested even when the deadline has already passed; the deadline limits only
    // the wait.
    WaitOutcome outcome = wait_for_status(deadline, true);
    std::lock_guard lock(shared_->state_lock);
    return facts_from(outcome, shared_->descendants);
}

PollOutcome ChildLifecycle::try_poll() const {
    std::lock_guard lock(shared_->state_lock);
    if (shared_->reaped) {
        return PollOutcome{PollOutcome::Kind::Reaped};
    }
    // Unlike wait_for_status, this reports ESRCH at once, though the helper may still be reaped
    // later.
    if (shared_->reaper_error) {
        return PollOutcome{PollOutcome::Kind::ReaperError, *shared_->reaper_error};
    }
    return PollOutcome{PollOutcome::Kind::Running};
}

// Returns 0 before the pid is published. After the reap the number may name another process, so
// signals belong on the process descriptor.
pid_t ChildLifecycle::pid() const {
    return shared_->pid.load(std::memory_order_acquire);
}

base::UniqueFd ChildLifecycle::duplicate_process_descriptor() const {
    std::lock_guard lock(shared_->state_lock);
    if (!shared_->process) {
        return base::UniqueFd();
    }
    // The copy is numbered 3 or higher, clear of the standard streams, and belongs to the caller,
    // so it remains usable after the lifecycle is gone.
    return base::UniqueFd(::fcntl(shared_->process.get(), F_DUPFD_CLOEXEC, 3));
}

}  // namespace tunla::process
