// Supervision of one helper process: a shared record of what is known about it, one reaper thread that watches,
// kills and reaps it, and a count of owners.
//
// The reaper never reaps the helper before it has killed the helper's process group, so the group id (the helper's
// pid) cannot be reused while the group is being killed: it learns of the exit without reaping (the helper stays a
// zombie that pins its pid), kills the group, and only then reaps. Signals for the helper itself go through its
// process descriptor, never through a pid that might name another process. The helper is killed as soon as the
// last owner lets go, whether or not anybody waits for it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

#include "base/result.h"
#include "base/unique_fd.h"
#include "tunla/session/values.h"

namespace tunla::process {

/// The coordinator's end of the helper's channel, as the reaper sees it. The reaper shuts it for receiving while the
/// exited helper still pins its pid, before it reaps: nothing can be queued on it afterwards, so everything a reader
/// still finds there was sent while the pid named the helper. The channel forgets it before closing the socket.
class ReceivingSeal {
  public:
    explicit ReceivingSeal(int socket) : socket_(socket) {}
    void seal();
    void forget();

  private:
    std::mutex lock_;
    int socket_;  // guarded by lock_; -1 once forgotten
};

/// What a wait for the helper ended with.
struct WaitOutcome {
    enum class Kind : uint8_t { Exited, ReaperError, ReapedWithoutStatus, TimedOut };
    Kind kind = Kind::TimedOut;
    session::ChildExitStatus status;  // Exited
    int error = 0;                    // ReaperError
};

/// A look at the helper that never waits.
struct PollOutcome {
    enum class Kind : uint8_t { Reaped, ReaperError, Running };
    Kind kind = Kind::Running;
    int error = 0;
};

class ChildLifecycle {
  public:
    /// A lifecycle with one owner whose reaper thread already runs; the thread-creation error otherwise (0 when it
    /// carries no code).
    [[nodiscard]] static base::Result<ChildLifecycle, int> prepare();

    ChildLifecycle(ChildLifecycle&& other) noexcept;
    ChildLifecycle& operator=(ChildLifecycle&& other) noexcept;
    ChildLifecycle(const ChildLifecycle&) = delete;
    ChildLifecycle& operator=(const ChildLifecycle&) = delete;
    ~ChildLifecycle();

    /// Another owner of the same helper.
    [[nodiscard]] ChildLifecycle clone() const;

    /// Takes ownership of the helper's process descriptor; replaces one installed earlier.
    void install_identity(base::UniqueFd process);
    /// Has the reaper seal the coordinator's end of the channel before it reaps the helper. Whether the helper had
    /// not been reaped yet is checked by the caller afterwards, with the helper's process descriptor.
    void install_receiving_seal(std::shared_ptr<ReceivingSeal> seal);
    /// Hands the pid to the reaper; the identity must be installed first.
    void publish_pid(pid_t pid);
    /// Records, while the helper still waits at its gate, whether it leads its own session and process group.
    void verify_fresh_group_while_suspended(pid_t pid);
    void request_termination() const;

    [[nodiscard]] WaitOutcome wait_for_status(session::AbsoluteDeadline deadline, bool terminate) const;
    [[nodiscard]] session::ChildCleanupFacts wait_and_reap_facts(session::AbsoluteDeadline deadline) const;
    [[nodiscard]] session::ChildCleanupFacts terminate_and_reap_facts(session::AbsoluteDeadline deadline) const;
    [[nodiscard]] PollOutcome try_poll() const;

    [[nodiscard]] pid_t pid() const;
    /// A second descriptor of the helper process, for checks made outside the lifecycle; invalid before the
    /// identity is installed.
    [[nodiscard]] base::UniqueFd duplicate_process_descriptor() const;

    struct Shared;

  private:
    explicit ChildLifecycle(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    void release();
    std::shared_ptr<Shared> shared_;
    bool held_ = true;
};

}  // namespace tunla::process
