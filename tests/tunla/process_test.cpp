#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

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

/// A supervised child leading its own group, with a grandchild that sleeps; the child exits with `code`, or sleeps
/// too when `code` is negative.
struct Family {
    ChildLifecycle lifecycle = ChildLifecycle::prepare().value();
    pid_t child = 0;
    base::UniqueFd grandchild;

    Family(int code, bool grandchild_leaves_group) {
        int report[2];
        EXPECT_EQ(::pipe(report), 0);
        child = ::fork();
        if (child == 0) {
            ::setsid();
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
        lifecycle.install_identity(base::UniqueFd(::pidfd_open(child, 0)));
        lifecycle.verify_fresh_group_while_suspended(child);
        lifecycle.publish_pid(child);
    }

    bool grandchild_ended(int seconds) const {
        pollfd ended{grandchild.get(), POLLIN, 0};
        return ::poll(&ended, 1, seconds * 1000) == 1;
    }
};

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
    EXPECT_FALSE(family.grandchild_ended(0));
    ::pidfd_send_signal(family.grandchild.get(), SIGKILL, nullptr, 0);
}

TEST(ChildLifecycle, TheLastOwnerLettingGoKillsTheChild) {
    Family family(-1, false);
    base::UniqueFd child(::pidfd_open(family.child, 0));
    ChildLifecycle second = family.lifecycle.clone();
    { ChildLifecycle dropped = std::move(family.lifecycle); }
    EXPECT_EQ(second.try_poll().kind, PollOutcome::Kind::Running);
    // No one waits: the reaper still kills and reaps the child and its group.
    { ChildLifecycle last = std::move(second); }
    pollfd ended{child.get(), POLLIN, 0};
    EXPECT_EQ(::poll(&ended, 1, 60'000), 1);
    EXPECT_TRUE(family.grandchild_ended(60));
}

TEST(ChildLifecycle, TerminationReportsTheSignal) {
    Family family(-1, false);
    auto facts = family.lifecycle.terminate_and_reap_facts(in_seconds(60));
    ASSERT_TRUE(facts.direct_child);
    EXPECT_EQ(facts.direct_child->kind, ChildExitStatus::Kind::Signaled);
    EXPECT_EQ(facts.direct_child->signal, SIGKILL);
    EXPECT_EQ(family.lifecycle.try_poll().kind, PollOutcome::Kind::Reaped);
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
    bad_pair[63] = 'z';
    const Case cases[] = {
        {"no nonce", nullptr, "1", BootstrapError::Kind::MissingBootstrap},
        {"63 digits", short_nonce.c_str(), "1", BootstrapError::Kind::InvalidBootstrap},
        {"not hexadecimal", bad_pair.c_str(), "1", BootstrapError::Kind::InvalidBootstrap},
        {"parent not a number", good.c_str(), "-1", BootstrapError::Kind::InvalidBootstrap},
    };
    for (const Case& c : cases) {
        c.nonce ? ::setenv(kNonceVariable, c.nonce, 1) : ::unsetenv(kNonceVariable);
        ::setenv(kParentPidVariable, c.parent, 1);
        ::setenv(kBootstrapFdVariable, "99", 1);
        auto connected = connect_from_environment_until(in_seconds(5));
        ASSERT_FALSE(connected) << c.what;
        EXPECT_EQ(connected.error().kind, c.expected) << c.what;
        // A refusal before everything parsed leaves the entries in place.
        EXPECT_NE(std::getenv(kParentPidVariable), nullptr) << c.what;
    }
    ::unsetenv(kNonceVariable);
    ::unsetenv(kParentPidVariable);
    ::unsetenv(kBootstrapFdVariable);
}

TEST(HeldExecutable, HoldsTheDigestOfTheFileItOpened) {
    auto held = HeldExecutable::open("/proc/self/exe");
    ASSERT_FALSE(held);  // a symbolic link
    EXPECT_EQ(held.error().kind, ImageIdentityError::Kind::Open);

    char own[4096] = {};
    ASSERT_GT(::readlink("/proc/self/exe", own, sizeof own - 1), 0);
    auto self = HeldExecutable::open(own);
    ASSERT_TRUE(self) << self.error().message();
    EXPECT_EQ(self->digest(), file_digest(self->fd()).value());
    base::UniqueFd me(::pidfd_open(::getpid(), 0));
    EXPECT_TRUE(self->matches_running_image(::getpid(), me.get()).value());
    EXPECT_EQ(self->matches_running_image(::getpid(), -1).error().kind, RunningImageError::Kind::Ambiguous);
    EXPECT_EQ(HeldExecutable::open("relative").error().kind, ImageIdentityError::Kind::RelativePath);
}

}  // namespace
}  // namespace tunla::process
