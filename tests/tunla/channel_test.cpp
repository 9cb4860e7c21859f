/*
 * Checks which records a channel accepts and what becomes of the descriptors they carry. A test
 * sends a pipe's write end over a socket pair and drops its own copy, so the read end shows
 * whether the receiver still holds it. Peers are named by pid and pidfd: this process plays the
 * genuine sender, and a forked child supplies the identity of a different live one. Refusals are
 * told apart by their error kind.
 */
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>

#include "tunla/process/channel.h"
#include "tunla/process/pidfd.h"

namespace tunla::process {
namespace {

using session::AbsoluteDeadline;
using K = MessageError::Kind;

AbsoluteDeadline in_seconds(int seconds) {
    return AbsoluteDeadline::after(std::chrono::seconds(seconds)).value();
}

constexpr ChannelToken kToken = {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
                                 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7};

/// A socket pair that asks for the sender's credentials, and a pipe whose write end travels over it: once every copy
/// of that end is closed, the read end reports a hang-up.
struct Wire {
    base::UniqueFd near;
    base::UniqueFd far;
    base::UniqueFd pipe_read;
    base::UniqueFd pipe_write;

    Wire() {
        int pair[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair), 0);
        near.reset(pair[0]);
        far.reset(pair[1]);
        const int on = 1;
        // Set on the receiving end before anything is sent, so that the kernel attaches the
        // sender's pid to the records read there.
        EXPECT_EQ(::setsockopt(near.get(), SOL_SOCKET, SO_PASSCRED, &on, sizeof on), 0);
        int ends[2];
        EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        pipe_read.reset(ends[0]);
        pipe_write.reset(ends[1]);
    }

    /// Sends the write end from this process and closes this process's own copy.
    void send_pipe_end(RecordKind kind) {
        const std::vector<uint8_t> payload = {1, 2, 3};
        const int carried[] = {pipe_write.get()};
        ASSERT_TRUE(send_channel_message(far.get(), kToken, kind, payload, carried, in_seconds(5)));
        // From here on the record in flight holds the only write end, so a later hang-up can only
        // mean that the receiving side has let go of it.
        pipe_write.reset();
    }

    [[nodiscard]] bool carried_end_closed() const {
        // A timeout of 0 asks for the state at this moment without waiting. POLLHUP is reported
        // whether or not it was requested.
        pollfd hung_up{pipe_read.get(), POLLIN, 0};
        return ::poll(&hung_up, 1, 0) == 1 && (hung_up.revents & POLLHUP) != 0;
    }
};

/// A child that only waits, so that its pid names a live process other than this one.
struct Bystander {
    // The fork happens while the members are initialised, so both processes run the constructor
    // body; the child sees 0 here and must stay in the branch that never returns to the test.
    pid_t pid = ::fork();
    base::UniqueFd process;

    Bystander() {
        if (pid == 0) {
            ::pause();
            ::_exit(0);
        }
        process.reset(::pidfd_open(pid, 0));
    }
    // Killing alone would leave a zombie; the wait reaps the child before the next test.
    ~Bystander() {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
};

TEST(Channel, RefusedRecordsCloseTheDescriptorsTheyCarried) {
    Bystander other;
    base::UniqueFd self(::pidfd_open(::getpid(), 0));
    struct Case {
        const char* what;
        PeerIdentity peer;
        RecordKind sent;
        bool expect_zero_rights;
        K expected;
    };
    // All records really come from this process. The first case names the child as the peer, and
    // the last names this process, which cannot be its own parent.
    const Case cases[] = {
        {"from a process that is not the peer",
         {other.pid, other.process.get(), false},
         RecordKind::Capability,
         false,
         K::SenderMismatch},
        {"descriptors where none may come",
         {::getpid(), self.get(), false},
         RecordKind::Capability,
         true,
         K::Malformed},
        {"from the peer, but it must be this process's parent",
         {::getpid(), self.get(), true},
         RecordKind::Capability,
         false,
         K::PeerDisconnected},
    };
    for (const Case& c : cases) {
        Wire wire;
        wire.send_pipe_end(c.sent);
        // Starts as a kind that no case expects, so a value left unset could not pass.
        K got = K::Poisoned;
        if (c.expect_zero_rights) {
            // The channel takes ownership of the descriptors it is given, so it gets a duplicate
            // of the peer's pidfd, which the case table still refers to.
            Channel channel(std::move(wire.near), kToken, c.peer.pid, base::UniqueFd(::dup(c.peer.process)),
                            c.peer.parent);
            auto received = channel.receive_zero_rights(64, in_seconds(5));
            ASSERT_FALSE(received) << c.what;
            got = received.error().kind;
        } else {
            auto received = receive_channel_message(wire.near.get(), kToken, c.peer, 64, in_seconds(5));
            ASSERT_FALSE(received) << c.what;
            got = received.error().kind;
        }
        EXPECT_EQ(got, c.expected) << c.what;
        EXPECT_TRUE(wire.carried_end_closed()) << c.what;
    }
}

TEST(Channel, TheLivePeerIsHeardWithItsDescriptors) {
    Wire wire;
    base::UniqueFd self(::pidfd_open(::getpid(), 0));
    wire.send_pipe_end(RecordKind::Capability);
    auto received =
        receive_channel_message(wire.near.get(), kToken, {::getpid(), self.get(), false}, 64, in_seconds(5));
    ASSERT_TRUE(received) << received.error().message();
    EXPECT_EQ(received->sender, ::getpid());
    EXPECT_EQ(received->payload, (std::vector<uint8_t>{1, 2, 3}));
    ASSERT_EQ(received->descriptors.size(), 1u);
    // The received message owns the descriptor, so the pipe stays open until its list is cleared.
    EXPECT_FALSE(wire.carried_end_closed());
    received->descriptors.clear();
    EXPECT_TRUE(wire.carried_end_closed());
}

TEST(Channel, ARecordOfAnotherSessionIsRefused) {
    Wire wire;
    base::UniqueFd self(::pidfd_open(::getpid(), 0));
    ChannelToken other = kToken;
    // Flips a single bit in the last of the 32 bytes, so a comparison that stopped early would
    // wrongly accept the record.
    other[31] ^= 1;
    const std::vector<uint8_t> payload = {1};
    ASSERT_TRUE(send_channel_message(wire.far.get(), other, RecordKind::ZeroRights, payload, {}, in_seconds(5)));
    auto received =
        receive_channel_message(wire.near.get(), kToken, {::getpid(), self.get(), false}, 64, in_seconds(5));
    ASSERT_FALSE(received);
    EXPECT_EQ(received.error().kind, K::Malformed);
}

}  // namespace
}  // namespace tunla::process
