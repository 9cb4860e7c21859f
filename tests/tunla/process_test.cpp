/*
 * Runs real forked processes through the child lifecycle, the channel and the helper bootstrap,
 * and checks who gets killed, who gets reaped and what is reported. The lifecycle tests share one
 * fixture that forks a child and a grandchild, learns the grandchild's pid over a pipe and hands
 * the child to a lifecycle. The bootstrap tests set environment variables or start a worker binary
 * and expect refusals. Process ends are observed through pidfds, which keep naming the same
 * process even after its pid has been given to another. Waits on asynchronous reaping are bounded
 * polls, so a lost child shows up as a failure and not as a hang.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "tunla/process/channel.h"
#include "tunla/process/identity.h"
#include "tunla/process/lifecycle.h"
#include "tunla/process/pidfd.h"
#include "tunla/process/spawn.h"

namespace tunla::process {
namespace {

using session::AbsoluteDeadline;
using session::ChildExitStatus;
using session::DescendantCleanupStatus;

AbsoluteDeadline in_seconds(int seconds) {
    return AbsoluteDeadline::after(std::chrono::seconds(seconds)).value();
}

/// A supervised child leading its own group (unless `own_group` is false), with a grandchild that sleeps; the child
/// exits with `code`, or sleeps too when `code` is negative.
struct Family {
    // Initialised before the constructor body runs, so the lifecycle is prepared before the fork.
    ChildLifecycle lifecycle = ChildLifecycle::prepare().value();
    pid_t child = 0;
    // A pidfd and not a pid: the grandchild is not this process's child, so it cannot be waited
    // for, but its end can still be polled.
    base::UniqueFd grandchild;

    // The order matters: the child settles its group, forks the grandchild and only then writes
    // the pipe, so once the read returns the group is final and can be verified. A child that
    // exits at once is still found by pidfd_open, because it stays a zombie holding its pid until
    // the lifecycle reaps it.
    Family(int code, bool grandchild_leaves_group, bool own_group = true) {
        int report[2];
        EXPECT_EQ(::pipe(report), 0);
        child = ::fork();
        if (child == 0) {
            // The new session also makes the child leader of a new process group. Without it the
            // child stays in the test's own group.
            if (own_group) {
                ::setsid();
            }
            pid_t g = ::fork();
            if (g == 0) {
                if (grandchild_leaves_group) {
                    ::setpgid(0, 0);
                }
                while (true) {
                    ::pause();
                }
            }
            // Report only once the grandchild has settled into its group.
            while (grandchild_leaves_group && ::getpgid(g) != g) {
            }
            // The grandchild's pid goes through the pipe because only the child learns it from
            // fork. A write this small is atomic, so the parent reads the pid whole.
            [[maybe_unused]] ssize_t n = ::write(report[1], &g, sizeof g);
            if (code >= 0) {
                ::_exit(code);
            }
            while (true) {
                ::pause();
            }
        }
        ::close(report[1]);
        pid_t g = 0;
        EXPECT_EQ(::read(report[0], &g, sizeof g), static_cast<ssize_t>(sizeof g));
        ::close(report[0]);
        grandchild.reset(::pidfd_open(g, 0));
        // Identity first, then the group check, then the pid: all three are done before a test
        // waits on the lifecycle or terminates it.
        lifecycle.install_identity(base::UniqueFd(::pidfd_open(child, 0)));
        lifecycle.verify_fresh_group_while_suspended(child);
        lifecycle.publish_pid(child);
    }

    // A pidfd becomes readable when its process ends, whoever the parent is. With 0 seconds this
    // only looks at the present state, which is how tests show that a grandchild is still alive.
    bool grandchild_ended(int seconds) const {
        pollfd ended{grandchild.get(), POLLIN, 0};
        return ::poll(&ended, 1, seconds * 1000) == 1;
    }
};

// The grandchild sleeps forever and shares the child's group, so it can only end here because the
// group was killed after the child exited with 5.
TEST(ChildLifecycle, AChildThatExitsTakesItsGroupWithIt) {
    Family family(5, false);
    auto facts = family.lifecycle.wait_and_reap_facts(in_seconds(60));
    ASSERT_TRUE(facts.direct_child);
    EXPECT_EQ(facts.direct_child->kind, ChildExitStatus::Kind::Exited);
    EXPECT_EQ(facts.direct_child->code, 5);
    EXPECT_EQ(facts.descendants, DescendantCleanupStatus::FreshGroupTerminated);
    EXPECT_TRUE(family.grandchild_ended(60));
}

TEST(ChildLifecycle, AGrandchildThatLeftTheGroupIsNotKilled) {
    Family family(0, true);
    auto facts = family.lifecycle.wait_and_reap_facts(in_seconds(60));
    ASSERT_TRUE(facts.direct_child);
    // Checked after the wait has returned, when any kill of the group would already have been
    // sent. The test then kills the grandchild itself, since it would otherwise sleep on for good.
    EXPECT_FALSE(family.grandchild_ended(0));
    ::pidfd_send_signal(family.grandchild.get(), SIGKILL, nullptr, 0);
}

// The child never calls setsid, so its group is also the test runner's group. A group kill here
// would take down the test process, which is why the lifecycle must report the group as unverified
// and leave it alone.
TEST(ChildLifecycle, AChildInItsParentsGroupHasNoGroupKilled) {
    Family family(4, false, false);
    auto facts = family.lifecycle.wait_and_reap_facts(in_seconds(60));
    ASSERT_TRUE(facts.direct_child);
    EXPECT_EQ(facts.direct_child->code, 4);
    EXPECT_EQ(facts.descendants, DescendantCleanupStatus::FreshGroupUnverified);
    EXPECT_FALSE(family.grandchild_ended(0));
    ::pidfd_send_signal(family.grandchild.get(), SIGKILL, nullptr, 0);
}

TEST(ChildLifecycle, TheLastOwnerLettingGoKillsTheChild) {
    Family family(-1, false);
    // The test's own pidfd outlives both lifecycle owners, so the end of the child can still be
    // seen after they are gone.
    base::UniqueFd child(::pidfd_open(family.child, 0));
    ChildLifecycle second = family.lifecycle.clone();
    { ChildLifecycle dropped = std::move(family.lifecycle); }
    // One of two owners has been dropped and the child still runs: only the last one letting go
    // may kill it.
    EXPECT_EQ(second.try_poll().kind, PollOutcome::Kind::Running);
    // No one waits: the reaper still kills and reaps the child and its group.
    { ChildLifecycle last = std::move(second); }
    pollfd ended{child.get(), POLLIN, 0};
    EXPECT_EQ(::poll(&ended, 1, 60'000), 1);
    EXPECT_TRUE(family.grandchild_ended(60));
}

// The child would sleep forever, so the reported SIGKILL must come from the termination. The later
// poll answers Reaped from the same lifecycle, although the process itself is gone.
TEST(ChildLifecycle, TerminationReportsTheSignal) {
    Family family(-1, false);
    auto facts = family.lifecycle.terminate_and_reap_facts(in_seconds(60));
    ASSERT_TRUE(facts.direct_child);
    EXPECT_EQ(facts.direct_child->kind, ChildExitStatus::Kind::Signaled);
    EXPECT_EQ(facts.direct_child->signal, SIGKILL);
    EXPECT_EQ(family.lifecycle.try_poll().kind, PollOutcome::Kind::Reaped);
}

/// Makes the next process this one forks take `pid`, where the system lets it.
bool next_fork_takes(pid_t pid) {
    base::UniqueFd last(::open("/proc/sys/kernel/ns_last_pid", O_WRONLY | O_CLOEXEC));
    const std::string text = std::to_string(pid - 1);
    return last && ::write(last.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

// A pid can be reused once its process is reaped, so credentials that match the helper's pid prove
// nothing after that. The test reaps the helper while its record is still queued, lets a stranger
// take the pid and try to send, and then reads the channel: the queued record must arrive and
// nothing may follow it.
TEST(ChildLifecycle, ARecordQueuedBeforeTheReapIsHeardButNoProcessTakingThePidCanAddOne) {
    constexpr ChannelToken kToken = {9};
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair), 0);
    base::UniqueFd near(pair[0]);
    base::UniqueFd far(pair[1]);
    const int on = 1;
    // Makes the kernel attach the sender's credentials to received records. It is switched on
    // before the fork, so it already holds when the helper sends.
    ASSERT_EQ(::setsockopt(near.get(), SOL_SOCKET, SO_PASSCRED, &on, sizeof on), 0);
    // Three pipes order the steps: settled tells the helper that the keeper has left its group, go
    // tells the keeper that the helper is reaped, and outcome carries the one-letter result back.
    int go[2];
    int outcome[2];
    int settled[2];
    ASSERT_EQ(::pipe(go), 0);
    ASSERT_EQ(::pipe(outcome), 0);
    ASSERT_EQ(::pipe(settled), 0);

    // The helper sends one record and exits. Before that it leaves behind a keeper outside its session that holds the
    // helper's end; once the helper is reaped, the keeper starts a stranger that takes the helper's pid and tries to
    // send on that end. The stranger reports 'r' when it was refused, 'a' when its record was accepted for sending,
    // and the keeper 'n' when no process could be given the pid.
    ChildLifecycle lifecycle = ChildLifecycle::prepare().value();
    const pid_t helper = ::fork();
    if (helper == 0) {
        ::setsid();
        // Taken before the inner fork, so the keeper inherits the helper's pid as the number to
        // aim for.
        const pid_t me = ::getpid();
        if (::fork() == 0) {
            // A session of its own, so that nothing uses the helper's pid once the helper is reaped, and so that
            // the reap's kill of the helper's group does not reach it.
            ::setsid();
            [[maybe_unused]] ssize_t n = ::write(settled[1], "s", 1);
            char byte = 0;
            // Blocks until the parent has reaped the helper; before that the pid is still occupied
            // and no stranger could get it.
            n = ::read(go[0], &byte, 1);
            // Any other fork on the system can win the number, so a miss is retried up to 20
            // times.
            for (int attempt = 0; attempt < 20; ++attempt) {
                if (!next_fork_takes(me)) {
                    break;
                }
                const pid_t stranger = ::fork();
                if (stranger == 0) {
                    // A stranger with another pid proves nothing. It exits with 1 without sending,
                    // and the keeper tries again.
                    if (::getpid() != me) {
                        ::_exit(1);
                    }
                    const std::vector<uint8_t> forged = {'s'};
                    auto sent =
                        send_channel_message(far.get(), kToken, RecordKind::ZeroRights, forged, {}, in_seconds(5));
                    n = ::write(outcome[1], sent ? "a" : "r", 1);
                    ::_exit(0);
                }
                int status = 0;
                ::waitpid(stranger, &status, 0);
                // Status 0 means the stranger had the right pid and has already reported, so the
                // keeper must not add an 'n'.
                if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
                    ::_exit(0);
                }
            }
            n = ::write(outcome[1], "n", 1);
            ::_exit(0);
        }
        // The helper ends only once the keeper has left its group: a keeper still in it would die with it.
        char left = 0;
        // One byte means the keeper has its own session. End of file or an error returns something
        // else, and the helper then exits with 1, which the check of its exit code catches.
        if (::read(settled[0], &left, 1) != 1) {
            ::_exit(1);
        }
        const std::vector<uint8_t> own = {'h'};
        ::_exit(send_channel_message(far.get(), kToken, RecordKind::ZeroRights, own, {}, in_seconds(5)) ? 0 : 1);
    }
    ::close(go[0]);
    ::close(outcome[1]);
    ::close(settled[0]);
    ::close(settled[1]);
    // Drops the parent's copy, leaving the sending end open only in the helper and the processes
    // forked from it.
    far.reset();
    base::UniqueFd process(::pidfd_open(helper, 0));
    ASSERT_TRUE(process);
    // The lifecycle gets a duplicate because the original pidfd is moved into the channel below;
    // each then closes its own.
    lifecycle.install_identity(base::UniqueFd(::fcntl(process.get(), F_DUPFD_CLOEXEC, 3)));
    lifecycle.verify_fresh_group_while_suspended(helper);
    lifecycle.publish_pid(helper);
    // One seal is shared by the lifecycle and the channel. It is built from the raw descriptor
    // before that is moved into the channel, and installed before the wait, so it is in place when
    // the helper is reaped.
    auto seal = std::make_shared<ReceivingSeal>(near.get());
    lifecycle.install_receiving_seal(seal);
    Channel channel(std::move(near), kToken, helper, std::move(process), false, seal);

    auto facts = lifecycle.wait_and_reap_facts(in_seconds(60));
    ASSERT_TRUE(facts.direct_child);
    EXPECT_EQ(facts.direct_child->code, 0);
    // Sent only after the wait has returned, when the helper's pid is free to be given out again.
    ASSERT_EQ(::write(go[1], "g", 1), 1);
    ::close(go[1]);
    char reported = 0;
    ASSERT_EQ(::read(outcome[0], &reported, 1), 1);
    ::close(outcome[0]);
    EXPECT_NE(reported, 'a');

    // The helper is long reaped, yet its record was queued before that and must still be
    // delivered.
    auto heard = channel.receive_zero_rights(16, in_seconds(5));
    ASSERT_TRUE(heard) << heard.error().message();
    EXPECT_EQ(*heard, std::vector<uint8_t>{'h'});
    // A second record would mean the stranger got through; the channel must report the peer as
    // gone instead.
    auto after = channel.receive_zero_rights(16, in_seconds(5));
    ASSERT_FALSE(after);
    EXPECT_EQ(after.error().kind, MessageError::Kind::PeerDisconnected);
    // The skip comes last, so the checks on the queued record and the disconnect count even where
    // pids cannot be chosen.
    if (reported == 'n') {
        GTEST_SKIP() << "this system does not let a test choose the pid of a new process";
    }
    EXPECT_EQ(reported, 'r');
}

TEST(HelperBootstrap, EnvironmentMustBeCompleteAndWellFormed) {
    struct Case {
        const char* what;
        const char* nonce;
        const char* parent;
        BootstrapError::Kind expected;
    };
    const std::string good(64, 'a');
    const std::string short_nonce(63, 'a');
    std::string bad_pair(64, 'a');
    // The length stays 64, so only the last character, which is no hexadecimal digit, can cause
    // the refusal.
    bad_pair[63] = 'z';
    std::string not_utf8(64, 'a');
    // The byte 0xff never occurs in UTF-8. Such a value is expected to count as missing, not as
    // malformed.
    not_utf8[0] = '\xff';
    // The entries point into the strings above, which must stay alive and unchanged while the
    // cases run. The last case pins the order of checks: with a 63-digit nonce and no parent the
    // answer is InvalidBootstrap, so the nonce is judged before the parent is missed.
    const Case cases[] = {
        {"no nonce", nullptr, "1", BootstrapError::Kind::MissingBootstrap},
        {"63 digits", short_nonce.c_str(), "1", BootstrapError::Kind::InvalidBootstrap},
        {"not hexadecimal", bad_pair.c_str(), "1", BootstrapError::Kind::InvalidBootstrap},
        {"parent not a number", good.c_str(), "-1", BootstrapError::Kind::InvalidBootstrap},
        {"nonce not UTF-8", not_utf8.c_str(), "1", BootstrapError::Kind::MissingBootstrap},
        {"no parent", good.c_str(), nullptr, BootstrapError::Kind::MissingBootstrap},
        {"bad nonce and no parent", short_nonce.c_str(), nullptr, BootstrapError::Kind::InvalidBootstrap},
    };
    for (const Case& c : cases) {
        // A null pointer stands for an absent variable, so each case also clears what the one
        // before it had set.
        c.nonce ? ::setenv(kNonceVariable, c.nonce, 1) : ::unsetenv(kNonceVariable);
        c.parent ? ::setenv(kParentPidVariable, c.parent, 1) : ::unsetenv(kParentPidVariable);
        ::setenv(kBootstrapFdVariable, "99", 1);
        auto connected = connect_from_environment_until(in_seconds(5));
        ASSERT_FALSE(connected) << c.what;
        EXPECT_EQ(connected.error().kind, c.expected) << c.what;
        // A refusal before everything parsed leaves the entries in place.
        EXPECT_EQ(std::getenv(kParentPidVariable) != nullptr, c.parent != nullptr) << c.what;
        EXPECT_EQ(std::getenv(kNonceVariable) != nullptr, c.nonce != nullptr) << c.what;
    }
    ::unsetenv(kNonceVariable);
    ::unsetenv(kParentPidVariable);
    ::unsetenv(kBootstrapFdVariable);
}

// Passes `how` as the worker's last argument to pick its behaviour. The executable is handed over
// as an open descriptor, which this function closes on return.
base::Result<SpawnedHelper, BootstrapError> spawn_worker(const char* how) {
    base::UniqueFd executable(::open(TUNLA_TEST_WORKER, O_RDONLY | O_CLOEXEC));
    return SpawnedHelper::spawn_explicit(executable.get(), {"tunla_test_worker", "announce", how}, {}, in_seconds(60));
}

// The iterator's own descriptor is counted too, so 4 open descriptors give 5. The surplus is the
// same on each call, so counts can be compared with each other but not taken as absolute.
size_t open_descriptor_count() {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}

/// Whether the process behind `process` has been reaped by somebody else within `seconds`.
bool reaped_within(int process, int seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < until) {
        siginfo_t info{};
        // WNOWAIT leaves an ended child waitable, so this probe never does the reaping it looks
        // for. The call succeeds while the child runs or is a zombie and fails with ECHILD once
        // another thread has collected it. The process must have been a child of this one, or
        // ECHILD comes at once.
        if (::waitid(P_PIDFD, static_cast<id_t>(process), &info, WEXITED | WNOHANG | WNOWAIT) != 0 && errno == ECHILD) {
            return true;
        }
        ::usleep(1000);
    }
    return false;
}

TEST(HelperBootstrap, AHelperThatDoesNotProveItselfIsRefusedKilledAndReaped) {
    using K = BootstrapError::Kind;
    struct Case {
        const char* how;
        bool stopped;  // the helper is stopped before it can announce itself
        int seconds;
        K expected;
    };
    const Case cases[] = {
        {"nonce", false, 60, K::Malformed},        {"reserved", false, 60, K::Malformed},
        {"grandchild", false, 60, K::PidMismatch}, {"silent", false, 1, K::DeadlineExpired},
        {"silent", true, 1, K::DeadlineExpired},
    };
    // Taken before the first spawn, as the baseline for finding leaked descriptors at the end.
    const size_t open_before = open_descriptor_count();
    for (const Case& c : cases) {
        auto spawned = spawn_worker(c.how);
        ASSERT_TRUE(spawned) << c.how << ": " << spawned.error().message();
        const pid_t pid = spawned->pid();
        // Kept by the test because authentication consumes the spawned helper, and the reaping is
        // checked after that.
        base::UniqueFd process = spawned->suspended_process_descriptor();
        ASSERT_TRUE(process) << c.how;
        if (c.stopped) {
            // SIGKILL also ends a stopped process, so a helper frozen here must still be gone
            // after the refusal.
            ASSERT_EQ(::pidfd_send_signal(process.get(), SIGSTOP, nullptr, 0), 0);
        }
        auto authenticated = std::move(*spawned).authenticate_until(in_seconds(c.seconds));
        ASSERT_FALSE(authenticated) << c.how;
        const auto& [error, facts] = authenticated.error();
        EXPECT_EQ(error.kind, c.expected) << c.how << ": " << error.message();
        if (c.expected == K::PidMismatch) {
            EXPECT_EQ(error.expected, pid);
            EXPECT_NE(error.actual, pid);
        }
        // When the deadline has expired there may have been no time to learn how the child ended,
        // so the exit facts are only required for the other refusals.
        if (c.expected != K::DeadlineExpired) {
            ASSERT_TRUE(facts.direct_child) << c.how;
            EXPECT_EQ(facts.direct_child->kind, ChildExitStatus::Kind::Signaled) << c.how;
            EXPECT_EQ(facts.direct_child->signal, SIGKILL) << c.how;
        }
        // Even when the deadline left no time to wait, nothing of the helper outlives the refusal.
        EXPECT_TRUE(reaped_within(process.get(), 60)) << c.how << (c.stopped ? " (stopped)" : "");
    }
    // The reapers let go of their descriptors once they have reaped.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (open_descriptor_count() != open_before && std::chrono::steady_clock::now() < until) {
        ::usleep(1000);
    }
    EXPECT_EQ(open_descriptor_count(), open_before);
}

TEST(HelperBootstrap, AFileThatCannotBeExecutedIsRefusedAndLeavesNoChild) {
    char folder[] = "/tmp/tunla-spawn-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/plain";
    // Mode 0644 has no execute bit, and exec refuses such a file with EACCES even for root.
    base::UniqueFd file(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    ASSERT_TRUE(file);
    ASSERT_EQ(::write(file.get(), "data\n", 5), 5);
    auto spawned = SpawnedHelper::spawn_explicit(file.get(), {"plain"}, {}, in_seconds(60));
    ::unlink(path.c_str());
    ::rmdir(folder);
    // File and folder are already removed here, so a failed assertion leaves nothing behind in
    // /tmp.
    ASSERT_FALSE(spawned);
    EXPECT_EQ(spawned.error().kind, BootstrapError::Kind::Os);
    EXPECT_EQ(spawned.error().code, EACCES);
    // The child that failed to execute is reaped, so this process has none left to wait for.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    siginfo_t info{};
    // P_ALL covers every child of this process, so leftovers of earlier tests must be gone as
    // well. The loop ends when waitid fails, and the short circuit then skips the clock, so errno
    // below is still the one waitid set.
    while (::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && std::chrono::steady_clock::now() < until) {
        ::usleep(1000);
    }
    EXPECT_EQ(errno, ECHILD);
}

TEST(HeldExecutable, HoldsTheDigestOfTheFileItOpened) {
    auto held = HeldExecutable::open("/proc/self/exe");
    ASSERT_FALSE(held);  // a symbolic link
    EXPECT_EQ(held.error().kind, ImageIdentityError::Kind::Open);

    char own[4096] = {};
    // readlink adds no terminator; the zeroed buffer and the size reduced by one supply it.
    ASSERT_GT(::readlink("/proc/self/exe", own, sizeof own - 1), 0);
    auto self = HeldExecutable::open(own);
    ASSERT_TRUE(self) << self.error().message();
    EXPECT_EQ(self->digest(), file_digest(self->fd()).value());
    base::UniqueFd me(::pidfd_open(::getpid(), 0));
    EXPECT_TRUE(self->matches_running_image(::getpid(), me.get()).value());
    // Without a valid pidfd the pid alone does not settle which process is meant, so the answer is
    // an error and not false.
    EXPECT_EQ(self->matches_running_image(::getpid(), -1).error().kind, RunningImageError::Kind::Ambiguous);
    EXPECT_EQ(HeldExecutable::open("relative").error().kind, ImageIdentityError::Kind::RelativePath);
}

}  // namespace
}  // namespace tunla::process
