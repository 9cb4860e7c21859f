#include "tunla/process/spawn.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include "tunla/process/pidfd.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "base/hex.h"
#include "base/utf8.h"
#include "tunla/core/bytes.h"
#include "tunla/regions/region.h"

namespace tunla::process {

namespace {

using session::AbsoluteDeadline;
using session::ChildCleanupFacts;
using K = BootstrapError::Kind;

constexpr std::array<uint8_t, 8> kBootstrapMagic = {'T', 'N', 'L', 'X', 'M', 'A', 'C', 'H'};
constexpr size_t kBootstrapNonceAt = 8;
constexpr size_t kBootstrapReserved = 1120;
constexpr size_t kBootstrapBytes = 8 + 32 + kBootstrapReserved;

// The child's reports on its way to the executable: at the gate, or failed with an error code.
constexpr uint8_t kAtGate = 'g';
constexpr uint8_t kFailed = 'f';
struct Report {
    uint8_t stage = 0;
    int32_t code = 0;
} __attribute__((packed));

BootstrapError bootstrap(K kind) {
    return BootstrapError{kind};
}
BootstrapError os_error(int code) {
    return BootstrapError{K::Os, "", code};
}
BootstrapError system_error(const char* operation, int code) {
    return BootstrapError{K::System, operation, code};
}

/// A close-on-exec copy numbered above the descriptors the child rearranges, so rearranging cannot clobber it.
base::UniqueFd lifted(int fd) {
    return base::UniqueFd(::fcntl(fd, F_DUPFD_CLOEXEC, 10));
}

[[noreturn]] void child_fails(int report, int code) {
    Report failed{kFailed, code};
    [[maybe_unused]] ssize_t ignored = ::write(report, &failed, sizeof failed);
    ::_exit(127);
}

/// The forked child, up to its executable. Only async-signal-safe calls: the parent may have other threads.
[[noreturn]] void run_child(int executable, int channel, int gate, int report, int null_device, char* const* argv,
                            char* const* envp) {
    if (::setsid() < 0) {
        child_fails(report, errno);
    }
    Report at_gate{kAtGate, 0};
    if (::write(report, &at_gate, sizeof at_gate) != sizeof at_gate) {
        ::_exit(127);
    }
    uint8_t go = 0;
    ssize_t got;
    do {
        got = ::read(gate, &go, 1);
    } while (got < 0 && errno == EINTR);
    if (got != 1) {
        ::_exit(127);  // the coordinator gave up on this child
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (::dup2(null_device, 0) < 0 || ::dup2(null_device, 1) < 0 || ::dup2(null_device, 2) < 0 ||
        ::dup2(channel, kBootstrapDescriptor) < 0) {
        child_fails(report, errno);
    }
    // Every other descriptor goes with the exec; the report pipe stays open until then, so that its end of file
    // tells the coordinator the exec happened.
    if (::close_range(kBootstrapDescriptor + 1, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
        child_fails(report, errno);
    }
    ::execveat(executable, "", argv, envp, AT_EMPTY_PATH);
    child_fails(report, errno);
}

/// Reads one report of the child within the deadline; nothing once the pipe reached its end.
base::Result<std::optional<Report>, BootstrapError> read_report(int report, const AbsoluteDeadline& deadline) {
    Report received;
    size_t done = 0;
    while (done < sizeof received) {
        if (deadline.is_expired()) {
            return base::fail(bootstrap(K::DeadlineExpired));
        }
        pollfd ready{report, POLLIN, 0};
        int polled = ::poll(&ready, 1, deadline.remaining_milliseconds());
        if (polled < 0 && errno != EINTR) {
            return base::fail(os_error(errno));
        }
        if (polled <= 0) {
            continue;
        }
        ssize_t got = ::read(report, reinterpret_cast<uint8_t*>(&received) + done, sizeof received - done);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return base::fail(os_error(errno));
        }
        if (got == 0) {
            if (done == 0) {
                return std::optional<Report>();
            }
            return base::fail(os_error(EPROTO));
        }
        done += static_cast<size_t>(got);
    }
    return std::optional<Report>(received);
}

bool parse_hex_nonce(const char* text, ChannelToken& nonce) {
    if (std::strlen(text) != 64) {
        return false;
    }
    for (size_t i = 0; i < 32; ++i) {
        const auto high = base::hex_digit_value(text[2 * i]);
        const auto low = base::hex_digit_value(text[2 * i + 1]);
        if (!high || !low) {
            return false;
        }
        nonce[i] = static_cast<uint8_t>(*high * 16 + *low);
    }
    return true;
}

/// A decimal number of at most `largest`, digits only.
std::optional<uint64_t> parse_decimal(const char* text, uint64_t largest) {
    if (*text == '\0') {
        return std::nullopt;
    }
    uint64_t value = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9' || value > (largest - static_cast<uint64_t>(*c - '0')) / 10) {
            return std::nullopt;
        }
        value = value * 10 + static_cast<uint64_t>(*c - '0');
    }
    return value;
}

std::vector<uint8_t> bootstrap_message(const ChannelToken& nonce) {
    std::vector<uint8_t> bytes(kBootstrapBytes, 0);
    std::copy(kBootstrapMagic.begin(), kBootstrapMagic.end(), bytes.begin());
    std::copy(nonce.begin(), nonce.end(), bytes.begin() + kBootstrapNonceAt);
    return bytes;
}

BootstrapError from_message_error(const MessageError& e, const char* operation) {
    switch (e.kind) {
        case MessageError::Kind::DeadlineExpired:
            return bootstrap(K::DeadlineExpired);
        case MessageError::Kind::Ambiguous:
            return bootstrap(K::Ambiguous);
        case MessageError::Kind::System:
            return system_error(operation, e.code);
        case MessageError::Kind::PeerDisconnected:
            return system_error(operation, EPIPE);
        default:
            return bootstrap(K::Malformed);
    }
}

}  // namespace

std::string BootstrapError::message() const {
    const std::string with_code = code ? " (error " + std::to_string(*code) + ")" : "";
    switch (kind) {
        case K::System:
            return std::string("The helper's channel failed in ") + operation + with_code + ".";
        case K::Os:
            return "The helper process could not be started" + with_code + ".";
        case K::Malformed:
            return "The helper's first message is missing or does not match its bootstrap.";
        case K::PidMismatch:
            return "The helper's first message came from process " + std::to_string(actual) + ", not from process " +
                   std::to_string(expected) + ".";
        case K::InvalidBootstrap:
            return "The helper's bootstrap environment or channel is invalid.";
        case K::MissingBootstrap:
            return "The helper was not started with a bootstrap environment.";
        case K::DeadlineExpired:
            return "The deadline passed while the helper was being started.";
        case K::Ambiguous:
            return "The helper's first message was sent only after its deadline had passed.";
        case K::TaskIdentity:
            return "The new helper process could not be identified" + with_code + ".";
    }
    return "The helper could not be started.";
}

std::string nonce_text(const ChannelToken& nonce) {
    constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t byte : nonce) {
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 0xF]);
    }
    return text;
}

namespace {

/// The descriptors of one start: the two ends of the helper's socket, the gate the child waits at, the pipe it
/// reports on and /dev/null, with the lifted copies the child keeps of the ones it needs.
struct StartDescriptors {
    base::UniqueFd parent_end, child_socket;
    base::UniqueFd gate_read, gate_write;
    base::UniqueFd report_read, report_write;
    base::UniqueFd null_device;
    base::UniqueFd child_executable, child_channel, child_gate, child_report, child_null;

    /// Closes, once the child is forked, everything but the parent's end of the socket, the gate's writing end
    /// and the report's reading end.
    void close_child_side() {
        for (base::UniqueFd* fd : {&child_executable, &child_channel, &child_gate, &child_report, &child_null,
                                   &child_socket, &gate_read, &report_write, &null_device}) {
            fd->reset();
        }
    }
};

base::Result<StartDescriptors, BootstrapError> open_start_descriptors(int executable) {
    StartDescriptors d;
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
        return base::fail(system_error("socketpair", errno));
    }
    d.parent_end = base::UniqueFd(pair[0]);
    d.child_socket = base::UniqueFd(pair[1]);
    // Both ends ask the kernel for the sender's credentials on every message.
    const int on = 1;
    if (::setsockopt(d.parent_end.get(), SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0 ||
        ::setsockopt(d.child_socket.get(), SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0) {
        return base::fail(system_error("setsockopt(SO_PASSCRED)", errno));
    }
    int gate_pipe[2];
    int report_pipe[2];
    if (::pipe2(gate_pipe, O_CLOEXEC) != 0) {
        return base::fail(os_error(errno));
    }
    d.gate_read = base::UniqueFd(gate_pipe[0]);
    d.gate_write = base::UniqueFd(gate_pipe[1]);
    if (::pipe2(report_pipe, O_CLOEXEC) != 0) {
        return base::fail(os_error(errno));
    }
    d.report_read = base::UniqueFd(report_pipe[0]);
    d.report_write = base::UniqueFd(report_pipe[1]);
    d.null_device = base::UniqueFd(::open("/dev/null", O_RDWR | O_CLOEXEC));
    if (!d.null_device) {
        return base::fail(os_error(errno));
    }
    d.child_executable = lifted(executable);
    d.child_channel = lifted(d.child_socket.get());
    d.child_gate = lifted(d.gate_read.get());
    d.child_report = lifted(d.report_write.get());
    d.child_null = lifted(d.null_device.get());
    if (!d.child_executable || !d.child_channel || !d.child_gate || !d.child_report || !d.child_null) {
        return base::fail(os_error(errno));
    }
    return d;
}

/// One NAME=value entry of an environment.
std::string environment_entry(std::string_view name, std::string_view value) {
    std::string entry(name);
    entry += '=';
    entry += value;
    return entry;
}

/// The child's argument and environment vectors with the bootstrap variables, built before the fork because the
/// child may not allocate. It stays where it is made: the vectors point into its own strings.
class ChildCommandLine {
  public:
    ChildCommandLine(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                     const ChannelToken& nonce)
        : arguments_(arguments), environment_(environment) {
        environment_.push_back(environment_entry(kNonceVariable, nonce_text(nonce)));
        environment_.push_back(environment_entry(kParentPidVariable, std::to_string(::getpid())));
        environment_.push_back(environment_entry(kBootstrapFdVariable, std::to_string(kBootstrapDescriptor)));
        argv_.reserve(arguments_.size());
        for (std::string& argument : arguments_) {
            argv_.push_back(argument.data());
        }
        argv_.push_back(nullptr);
        envp_.reserve(environment_.size());
        for (std::string& entry : environment_) {
            envp_.push_back(entry.data());
        }
        envp_.push_back(nullptr);
    }
    ChildCommandLine(const ChildCommandLine&) = delete;
    ChildCommandLine& operator=(const ChildCommandLine&) = delete;

    [[nodiscard]] char* const* argv() const { return argv_.data(); }
    [[nodiscard]] char* const* envp() const { return envp_.data(); }

  private:
    std::vector<std::string> arguments_;
    std::vector<std::string> environment_;
    std::vector<char*> argv_;
    std::vector<char*> envp_;
};

/// Waits for the child at its gate, lets it through and waits for its executable to start: the report pipe ends
/// without a report once the exec has happened.
base::Result<void, BootstrapError> pass_gate(ChildLifecycle& lifecycle, StartDescriptors& d, pid_t pid,
                                             AbsoluteDeadline deadline) {
    auto at_gate = read_report(d.report_read.get(), deadline);
    if (!at_gate) {
        return base::fail(at_gate.error());
    }
    if (!*at_gate || (*at_gate)->stage != kAtGate) {
        return base::fail(os_error(*at_gate ? (*at_gate)->code : ECHILD));
    }
    lifecycle.verify_fresh_group_while_suspended(pid);
    const uint8_t go = 1;
    if (::write(d.gate_write.get(), &go, 1) != 1) {
        return base::fail(os_error(errno));
    }
    d.gate_write.reset();
    auto executed = read_report(d.report_read.get(), deadline);
    if (!executed) {
        return base::fail(executed.error());
    }
    if (*executed) {
        return base::fail(os_error((*executed)->code));
    }
    return {};
}

}  // namespace

base::Result<SpawnedHelper, BootstrapError> SpawnedHelper::spawn_explicit(int executable,
                                                                          const std::vector<std::string>& arguments,
                                                                          const std::vector<std::string>& environment,
                                                                          AbsoluteDeadline deadline) {
    ChannelToken nonce{};
    if (!regions::fill_random(nonce) || std::all_of(nonce.begin(), nonce.end(), [](uint8_t b) { return b == 0; })) {
        return base::fail(bootstrap(K::InvalidBootstrap));
    }
    StartDescriptors d = TRY(open_start_descriptors(executable));
    const ChildCommandLine command_line(arguments, environment, nonce);

    auto prepared = ChildLifecycle::prepare();
    if (!prepared) {
        return base::fail(prepared.error() != 0 ? os_error(prepared.error()) : bootstrap(K::Malformed));
    }
    ChildLifecycle lifecycle = std::move(prepared).value();

    const pid_t pid = ::fork();
    if (pid < 0) {
        return base::fail(os_error(errno));
    }
    if (pid == 0) {
        run_child(d.child_executable.get(), d.child_channel.get(), d.child_gate.get(), d.child_report.get(),
                  d.child_null.get(), command_line.argv(), command_line.envp());
    }
    d.close_child_side();

    base::UniqueFd process(::pidfd_open(pid, 0));
    if (!process) {
        // The pid is not yet known to the reaper, so nobody else would ever end this child, which is still at
        // its gate: kill and reap it here.
        const int code = errno;
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        return base::fail(BootstrapError{K::TaskIdentity, "", code});
    }
    lifecycle.install_identity(std::move(process));
    lifecycle.publish_pid(pid);

    // From here on every failure is the reaper's to clean up: it kills and reaps the child once asked to.
    if (auto passed = pass_gate(lifecycle, d, pid, deadline); !passed) {
        lifecycle.request_termination();
        return base::fail(passed.error());
    }
    return SpawnedHelper(std::move(d.parent_end), std::move(lifecycle), nonce, pid);
}

SpawnedHelper::SpawnedHelper(SpawnedHelper&& other) noexcept
    : socket_(std::move(other.socket_)),
      lifecycle_(std::move(other.lifecycle_)),
      nonce_(other.nonce_),
      pid_(std::exchange(other.pid_, 0)) {
    other.lifecycle_.reset();
}

SpawnedHelper::~SpawnedHelper() {
    if (!lifecycle_ && pid_ > 0) {
        ::kill(pid_, SIGKILL);
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
}

base::UniqueFd SpawnedHelper::suspended_process_descriptor() const {
    return lifecycle_ ? lifecycle_->duplicate_process_descriptor() : base::UniqueFd();
}

std::expected<SpawnedHelper::Authenticated, SpawnedHelper::Refused> SpawnedHelper::authenticate_until(
    AbsoluteDeadline deadline) && {
    base::UniqueFd socket = std::move(socket_);
    std::optional<ChildLifecycle> lifecycle = std::move(lifecycle_);
    lifecycle_.reset();
    const pid_t pid = std::exchange(pid_, 0);
    if (!socket || !lifecycle) {
        socket_ = std::move(socket);
        lifecycle_ = std::move(lifecycle);
        pid_ = pid;
        return std::unexpected(Refused{bootstrap(K::Malformed), std::move(*this).cleanup_until(deadline)});
    }
    auto refuse = [&](BootstrapError e) -> std::expected<Authenticated, Refused> {
        socket.reset();
        return std::unexpected(Refused{e, lifecycle->terminate_and_reap_facts(deadline)});
    };

    auto received = receive_raw(socket.get(), kBootstrapBytes, deadline);
    if (!received) {
        return refuse(from_message_error(received.error(), "recvmsg"));
    }
    std::span<const uint8_t> in(received->bytes);
    // Any descriptor the message carried is closed with it.
    if (in.size() != kBootstrapBytes || !received->descriptors.empty() || !received->credentials ||
        !std::equal(kBootstrapMagic.begin(), kBootstrapMagic.end(), in.begin()) ||
        !std::equal(nonce_.begin(), nonce_.end(), in.begin() + kBootstrapNonceAt) ||
        !tunla_core::all_zero(in, kBootstrapNonceAt + nonce_.size())) {
        return refuse(bootstrap(K::Malformed));
    }
    if (received->sender != pid) {
        return refuse(BootstrapError{K::PidMismatch, "", std::nullopt, pid, received->sender});
    }
    // The pid matched; the process descriptor shows it was still the child that was spawned. The seal is installed
    // first, so that a helper found unreaped here is sealed before it is reaped.
    base::UniqueFd process = lifecycle->duplicate_process_descriptor();
    if (!process) {
        return refuse(os_error(errno));
    }
    auto seal = std::make_shared<ReceivingSeal>(socket.get());
    lifecycle->install_receiving_seal(seal);
    if (::pidfd_send_signal(process.get(), 0, nullptr, 0) != 0) {
        seal->forget();
        return refuse(errno == ESRCH ? bootstrap(K::Malformed) : os_error(errno));
    }
    Channel channel(std::move(socket), nonce_, pid, std::move(process), false, std::move(seal));
    return Authenticated(std::move(channel), std::move(*lifecycle));
}

ChildCleanupFacts SpawnedHelper::cleanup_until(AbsoluteDeadline deadline) && {
    socket_.reset();
    pid_ = 0;
    std::optional<ChildLifecycle> lifecycle = std::move(lifecycle_);
    lifecycle_.reset();
    if (!lifecycle) {
        return ChildCleanupFacts{};
    }
    return lifecycle->terminate_and_reap_facts(deadline);
}

base::Result<Channel, BootstrapError> connect_from_environment_until(AbsoluteDeadline deadline) {
    // Each entry in turn: absent or not UTF-8 is a missing bootstrap, present but unreadable an invalid one.
    auto entry = [](const char* name) -> const char* {
        const char* value = ::getenv(name);
        return value != nullptr && base::is_valid_utf8(value) ? value : nullptr;
    };
    ChannelToken nonce{};
    const char* nonce_value = entry(kNonceVariable);
    if (nonce_value == nullptr) {
        return base::fail(bootstrap(K::MissingBootstrap));
    }
    if (!parse_hex_nonce(nonce_value, nonce)) {
        return base::fail(bootstrap(K::InvalidBootstrap));
    }
    const char* parent_value = entry(kParentPidVariable);
    if (parent_value == nullptr) {
        return base::fail(bootstrap(K::MissingBootstrap));
    }
    const auto parent = parse_decimal(parent_value, UINT32_MAX);
    if (!parent || *parent == 0 || *parent > INT32_MAX) {
        return base::fail(bootstrap(K::InvalidBootstrap));
    }
    const char* fd_value = entry(kBootstrapFdVariable);
    if (fd_value == nullptr) {
        return base::fail(bootstrap(K::MissingBootstrap));
    }
    const auto descriptor = parse_decimal(fd_value, INT32_MAX);
    if (!descriptor) {
        return base::fail(bootstrap(K::InvalidBootstrap));
    }
    ::unsetenv(kNonceVariable);
    ::unsetenv(kParentPidVariable);
    ::unsetenv(kBootstrapFdVariable);

    // The descriptor must be one end of a sequenced-packet pair; it is closed on every refusal, and kept from any
    // process this helper starts.
    base::UniqueFd socket(static_cast<int>(*descriptor));
    int type = 0;
    int domain = 0;
    socklen_t length = sizeof type;
    struct stat status {};
    if (::fstat(socket.get(), &status) != 0 || !S_ISSOCK(status.st_mode) ||
        ::getsockopt(socket.get(), SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_SEQPACKET ||
        ::getsockopt(socket.get(), SOL_SOCKET, SO_DOMAIN, &domain, &length) != 0 || domain != AF_UNIX) {
        if (errno == EBADF) {
            (void)socket.release();  // no such descriptor to close
        }
        return base::fail(bootstrap(K::InvalidBootstrap));
    }
    const int on = 1;
    if (::fcntl(socket.get(), F_SETFD, FD_CLOEXEC) != 0 ||
        ::setsockopt(socket.get(), SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0) {
        return base::fail(os_error(errno));
    }

    const pid_t parent_pid = static_cast<pid_t>(*parent);
    if (::getppid() != parent_pid) {
        return base::fail(bootstrap(K::InvalidBootstrap));
    }
    base::UniqueFd parent_process(::pidfd_open(parent_pid, 0));
    if (!parent_process) {
        return base::fail(os_error(errno));
    }
    // Still our parent after the descriptor was opened, so the descriptor names the coordinator.
    if (::getppid() != parent_pid) {
        return base::fail(bootstrap(K::InvalidBootstrap));
    }

    auto sent = send_raw(socket.get(), bootstrap_message(nonce), {}, deadline);
    if (!sent) {
        return base::fail(from_message_error(sent.error(), "sendmsg"));
    }
    return Channel(std::move(socket), nonce, parent_pid, std::move(parent_process), true);
}

}  // namespace tunla::process
