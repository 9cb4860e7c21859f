// Starting a helper and proving who it is.
//
// The coordinator forks a child that makes itself the leader of a new session and process group and then waits at
// a gate. While it waits, the coordinator captures a process descriptor of it, hands pid and descriptor to the
// child's lifecycle and reaper, and records whether it leads a fresh group; only then does it open the gate, and the
// child replaces itself with the held executable, with the null device on descriptors 0 to 2, its end of the
// channel on descriptor 3 and no other descriptor. The helper's first message must carry the spawn nonce and come,
// by the kernel's own account, from that very process.
//
// The helper reads and removes its bootstrap environment, takes the channel descriptor, and sends that message.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "base/unique_fd.h"
#include "tunla/process/channel.h"
#include "tunla/process/lifecycle.h"
#include "tunla/session/values.h"

namespace tunla::process {

/// Names of the environment entries the library sets for a helper.
inline constexpr const char* kNonceVariable = "TUNLA_MACH_NONCE";
inline constexpr const char* kParentPidVariable = "TUNLA_PARENT_PID";
inline constexpr const char* kBootstrapFdVariable = "TUNLA_VNEXT_BOOTSTRAP_FD";
/// The descriptor number of the helper's end of the channel.
inline constexpr int kBootstrapDescriptor = 3;

struct BootstrapError {
    enum class Kind : uint8_t {
        System,            // operation, code: a channel call failed
        Os,                // code: a process call failed, or the helper could not be started
        Malformed,         // the bootstrap message is missing, ill-formed or does not match
        PidMismatch,       // expected, actual
        InvalidBootstrap,  // a random nonce of zeros, an environment value that does not parse, a bad channel
        MissingBootstrap,  // a bootstrap environment entry is absent
        DeadlineExpired,
        Ambiguous,     // the bootstrap message was sent, but only after the deadline
        TaskIdentity,  // capturing the child's identity failed: optional code
    };
    Kind kind = Kind::Malformed;
    const char* operation = "";
    std::optional<int> code;
    pid_t expected = 0;
    pid_t actual = 0;
    [[nodiscard]] std::string message() const;
};

class SpawnedHelper {
  public:
    /// Starts `executable` (an open descriptor) with `arguments` (argument zero included) and `environment` (each
    /// "name=value"), the complete environment apart from the bootstrap entries appended here.
    [[nodiscard]] static base::Result<SpawnedHelper, BootstrapError> spawn_explicit(
        int executable, const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
        session::AbsoluteDeadline deadline);

    SpawnedHelper(SpawnedHelper&& other) noexcept;
    SpawnedHelper& operator=(SpawnedHelper&&) = delete;
    ~SpawnedHelper();

    /// The process descriptor captured while the helper waited at its gate; invalid when there is none.
    [[nodiscard]] base::UniqueFd suspended_process_descriptor() const;
    [[nodiscard]] pid_t pid() const { return pid_; }

    using Authenticated = std::pair<Channel, ChildLifecycle>;
    using Refused = std::pair<BootstrapError, session::ChildCleanupFacts>;
    /// The helper's end of the channel once its first message proved it; otherwise the helper is killed and reaped
    /// within the deadline.
    [[nodiscard]] std::expected<Authenticated, Refused> authenticate_until(session::AbsoluteDeadline deadline) &&;
    /// Kills and reaps the helper.
    [[nodiscard]] session::ChildCleanupFacts cleanup_until(session::AbsoluteDeadline deadline) &&;

  private:
    SpawnedHelper(base::UniqueFd socket, ChildLifecycle lifecycle, const ChannelToken& nonce, pid_t pid)
        : socket_(std::move(socket)), lifecycle_(std::move(lifecycle)), nonce_(nonce), pid_(pid) {}
    base::UniqueFd socket_;
    std::optional<ChildLifecycle> lifecycle_;
    ChannelToken nonce_{};
    pid_t pid_ = 0;
};

/// The helper's side: reads and removes the bootstrap entries, then announces itself to its parent.
[[nodiscard]] base::Result<Channel, BootstrapError> connect_from_environment_until(session::AbsoluteDeadline deadline);

/// The 32-byte nonce as 64 lowercase hexadecimal digits.
[[nodiscard]] std::string nonce_text(const ChannelToken& nonce);

}  // namespace tunla::process
