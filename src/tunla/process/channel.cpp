/*
 * Frames payloads into records, sends and receives them over a Unix socket with file descriptors
 * attached, and refuses records that did not come from the expected process. Channel adds its
 * token and peer identity and passes the work down: sending goes through send_channel_message to
 * send_raw, receiving through receive_channel_message to receive_raw and then check_sender. The
 * raw functions try a non-blocking socket call first and poll for the remaining time only when it
 * would block. A Channel may share a seal with the peer's reaper, and that seal has to be
 * forgotten before the socket closes.
 */
#include "tunla/process/channel.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include "tunla/process/pidfd.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "tunla/core/bytes.h"

namespace tunla::process {

namespace {

using session::AbsoluteDeadline;
using K = MessageError::Kind;
using tunla_core::load_le;
using tunla_core::store_le;

constexpr std::array<uint8_t, 8> kChannelMagic = {'T', 'N', 'L', 'X', 'V', 'N', 'X', 'T'};
// The header is laid out as magic in bytes 0 to 7, token in 8 to 39, kind in 40 to 43 and payload
// length in 44 to 47, so the payload starts at kChannelHeaderBytes, 48. Both ends must change
// together if an offset moves.
constexpr size_t kTokenAt = 8;
constexpr size_t kKindAt = 40;
constexpr size_t kLengthAt = 44;

std::atomic<uint64_t> next_channel_id{1};

MessageError error(K kind, int code = 0) {
    return MessageError{kind, code};
}

// Adding 3 and clearing the two low bits rounds up: 53 becomes 56, while 56 stays 56.
size_t rounded_to_four(size_t length) {
    return (length + 3) & ~size_t{3};
}

/// Waits until the socket is ready or the deadline passes; false once it has passed.
bool wait_ready(int socket, short events, const AbsoluteDeadline& deadline) {
    while (!deadline.is_expired()) {
        pollfd ready{socket, events, 0};
        int result = ::poll(&ready, 1, deadline.remaining_milliseconds());
        // A poll failure other than EINTR also counts as ready: the caller then repeats its socket
        // call and reports the errno of that call. A timeout or EINTR goes round again, with the
        // remaining time computed afresh.
        if (result > 0 || (result < 0 && errno != EINTR)) {
            return true;
        }
    }
    return false;
}

bool peer_gone(int code) {
    return code == EPIPE || code == ECONNRESET || code == ENOTCONN;
}

}  // namespace

std::string MessageError::message() const {
    switch (kind) {
        case K::TransportClosed:
            return "The channel to the other process is already closed.";
        case K::System:
            return "The channel to the other process failed with error " + std::to_string(code) + ".";
        case K::DeadlineExpired:
            return "The deadline passed before the message was sent or received.";
        case K::PeerDisconnected:
            return "The other process has gone away.";
        case K::Malformed:
            return "A message on the channel does not have the required form.";
        case K::TooLarge:
            return "A message on the channel is too large.";
        case K::SenderMismatch:
            return "A message on the channel came from another process than the peer.";
        case K::Ambiguous:
            return "A message was sent, but only after its deadline had passed.";
        case K::Poisoned:
            return "The channel is no longer usable after an earlier failure.";
    }
    return "The channel failed.";
}

uint64_t mint_channel_id() {
    // Relaxed ordering is enough because callers need only distinct numbers; the counter publishes
    // no other data.
    return next_channel_id.fetch_add(1, std::memory_order_relaxed);
}

base::Result<void, MessageError> send_raw(int socket, std::span<const uint8_t> bytes, std::span<const int> descriptors,
                                          AbsoluteDeadline deadline) {
    if (deadline.is_expired()) {
        return base::fail(error(K::DeadlineExpired));
    }
    // iovec has no const variant; sendmsg only reads through the pointer.
    iovec part{const_cast<uint8_t*>(bytes.data()), bytes.size()};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    // Holds at most kLargestChannelDescriptors descriptors, so a caller must not pass more;
    // send_channel_message checks this beforehand. The alignment lets the buffer be accessed as a
    // cmsghdr.
    alignas(cmsghdr) uint8_t control[CMSG_SPACE(sizeof(int) * kLargestChannelDescriptors)] = {};
    if (!descriptors.empty()) {
        message.msg_control = control;
        // The buffer length includes trailing padding but cmsg_len does not. On 64-bit Linux one
        // descriptor gives CMSG_SPACE 24 and CMSG_LEN 20; the receiver derives the descriptor
        // count from the latter.
        message.msg_controllen = CMSG_SPACE(sizeof(int) * descriptors.size());
        cmsghdr* rights = CMSG_FIRSTHDR(&message);
        rights->cmsg_level = SOL_SOCKET;
        rights->cmsg_type = SCM_RIGHTS;
        rights->cmsg_len = CMSG_LEN(sizeof(int) * descriptors.size());
        std::memcpy(CMSG_DATA(rights), descriptors.data(), sizeof(int) * descriptors.size());
    }
    while (true) {
        // MSG_DONTWAIT leaves all waiting to wait_ready, which knows the deadline. MSG_NOSIGNAL
        // turns a closed peer into EPIPE instead of a SIGPIPE that could end the process.
        if (::sendmsg(socket, &message, MSG_DONTWAIT | MSG_NOSIGNAL) >= 0) {
            // The message is already queued and cannot be recalled, so this is kept apart from
            // DeadlineExpired, which means nothing was sent.
            if (deadline.is_expired()) {
                return base::fail(error(K::Ambiguous));
            }
            return {};
        }
        const int code = errno;
        if (code == EINTR) {
            continue;
        }
        if (code == EAGAIN || code == EWOULDBLOCK) {
            if (!wait_ready(socket, POLLOUT, deadline)) {
                return base::fail(error(K::DeadlineExpired));
            }
            continue;
        }
        if (peer_gone(code)) {
            return base::fail(error(K::PeerDisconnected));
        }
        if (code == EMSGSIZE) {
            return base::fail(error(K::TooLarge));
        }
        return base::fail(error(K::System, code));
    }
}

base::Result<RawMessage, MessageError> receive_raw(int socket, size_t limit, AbsoluteDeadline deadline) {
    if (deadline.is_expired()) {
        return base::fail(error(K::DeadlineExpired));
    }
    RawMessage received;
    received.bytes.resize(limit);
    // Has room for one descriptor more than a record may carry, so that a message over the limit
    // can arrive and be refused by its count in receive_channel_message.
    alignas(cmsghdr)
        uint8_t control[CMSG_SPACE(sizeof(ucred)) + CMSG_SPACE(sizeof(int) * (kLargestChannelDescriptors + 1))];
    while (true) {
        std::fill(received.bytes.begin(), received.bytes.end(), uint8_t{0});
        iovec part{received.bytes.data(), received.bytes.size()};
        // Rebuilt for each attempt because recvmsg writes the received control length and flags
        // back into it.
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        // MSG_CMSG_CLOEXEC marks the descriptors close-on-exec as they are installed, leaving no
        // gap in which another thread could fork and exec with them open.
        ssize_t got = ::recvmsg(socket, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
        if (got < 0) {
            const int code = errno;
            if (code == EINTR) {
                continue;
            }
            if (code == EAGAIN || code == EWOULDBLOCK) {
                if (!wait_ready(socket, POLLIN, deadline)) {
                    return base::fail(error(K::DeadlineExpired));
                }
                continue;
            }
            if (peer_gone(code)) {
                return base::fail(error(K::PeerDisconnected));
            }
            return base::fail(error(K::System, code));
        }
        // Whatever the message carried is owned here first, so that every refusal below closes it.
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) {
                // Removing the header length leaves the descriptor bytes: on 64-bit Linux a
                // cmsg_len of 28 less 16 is 12 bytes, hence 3 descriptors.
                const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
                for (size_t i = 0; i < count; ++i) {
                    int fd = -1;
                    std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
                    received.descriptors.emplace_back(fd);
                }
            } else if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS &&
                       c->cmsg_len == CMSG_LEN(sizeof(ucred))) {
                // Linux delivers credentials to a receiver that has SO_PASSCRED enabled on its
                // socket. Without them the flag stays false and receive_channel_message refuses
                // the message.
                ucred credentials{};
                std::memcpy(&credentials, CMSG_DATA(c), sizeof credentials);
                received.sender = credentials.pid;
                received.credentials = true;
            }
        }
        // Zero bytes mark the end of the connection. An empty message would look the same, but
        // send_channel_message never sends one.
        if (got == 0) {
            return base::fail(error(K::PeerDisconnected));
        }
        if ((message.msg_flags & MSG_TRUNC) != 0) {
            return base::fail(error(K::TooLarge));
        }
        // The kernel had to drop control data, so descriptors may be lost; those that did arrive
        // are released with the local message.
        if ((message.msg_flags & MSG_CTRUNC) != 0) {
            return base::fail(error(K::Malformed));
        }
        // The message has already left the queue, so one that is read too late is lost to the
        // caller, not kept for a later call.
        if (deadline.is_expired()) {
            return base::fail(error(K::DeadlineExpired));
        }
        received.bytes.resize(static_cast<size_t>(got));
        return received;
    }
}

base::Result<void, MessageError> check_sender(const PeerIdentity& peer, pid_t sender) {
    if (sender != peer.pid) {
        return base::fail(error(K::SenderMismatch));
    }
    // The pid matched; it still names the peer while the peer itself lives on (an exited but unreaped helper
    // included), and the coordinator only while it is still this process's parent. Once a sealed peer has been
    // reaped, nothing can have been queued since the seal, when the pid still named the peer.
    if (peer.process < 0) {
        return base::fail(error(K::PeerDisconnected));
    }
    // Signal 0 delivers nothing and only tests whether the process can be signalled. An exited
    // process still passes until it is reaped; after that the call fails with ESRCH.
    if (::pidfd_send_signal(peer.process, 0, nullptr, 0) != 0) {
        if (errno == ESRCH && peer.sealed_before_reap && !peer.parent) {
            return {};
        }
        return base::fail(error(K::PeerDisconnected));
    }
    // An exited parent that is not yet reaped still passes the signal test, but its children have
    // by then been given another parent, so getppid no longer returns its pid.
    if (peer.parent && ::getppid() != peer.pid) {
        return base::fail(error(K::PeerDisconnected));
    }
    return {};
}

base::Result<void, MessageError> send_channel_message(int socket, const ChannelToken& token, RecordKind kind,
                                                      std::span<const uint8_t> payload,
                                                      std::span<const int> descriptors, AbsoluteDeadline deadline) {
    // An empty payload gets the same error as an oversized one; the receiver likewise refuses a
    // length of 0.
    if (payload.empty() || payload.size() > kLargestChannelPayload) {
        return base::fail(error(K::TooLarge));
    }
    const bool capability = kind == RecordKind::Capability;
    // The equality refuses both mismatches: a Capability record without descriptors (true == true)
    // and a ZeroRights record with some (false == false).
    if (descriptors.size() > kLargestChannelDescriptors || descriptors.empty() == capability ||
        std::any_of(descriptors.begin(), descriptors.end(), [](int fd) { return fd < 0; })) {
        return base::fail(error(K::Malformed));
    }
    // A 5-byte payload gives 48 + 5 = 53, rounded to 56. The length field still holds 5, and the
    // three padding bytes must stay zero because the receiver checks them.
    std::vector<uint8_t> bytes(rounded_to_four(kChannelHeaderBytes + payload.size()), 0);
    std::span<uint8_t> out(bytes);
    std::copy(kChannelMagic.begin(), kChannelMagic.end(), bytes.begin());
    std::copy(token.begin(), token.end(), bytes.begin() + kTokenAt);
    store_le<uint32_t>(out, kKindAt, static_cast<uint32_t>(kind));
    store_le<uint32_t>(out, kLengthAt, static_cast<uint32_t>(payload.size()));
    std::copy(payload.begin(), payload.end(), bytes.begin() + kChannelHeaderBytes);
    return send_raw(socket, bytes, descriptors, deadline);
}

base::Result<ReceivedRecord, MessageError> receive_channel_message(int socket, const ChannelToken& expected,
                                                                   const PeerIdentity& peer, size_t largest_payload,
                                                                   AbsoluteDeadline deadline) {
    if (largest_payload == 0 || largest_payload > kLargestChannelPayload) {
        return base::fail(error(K::TooLarge));
    }
    // Sized for the largest payload the channel allows, not for largest_payload: a record over the
    // caller's own limit is read whole and then refused as Malformed, not as TooLarge.
    const size_t limit = rounded_to_four(kChannelHeaderBytes + kLargestChannelPayload);
    RawMessage raw = TRY(receive_raw(socket, limit, deadline));
    std::span<const uint8_t> in(raw.bytes);
    // The size test must come before the comparisons, which read the first 40 bytes, and before
    // the kind and length are loaded.
    if (!raw.credentials || in.size() < kChannelHeaderBytes ||
        !std::equal(kChannelMagic.begin(), kChannelMagic.end(), in.begin()) ||
        !std::equal(expected.begin(), expected.end(), in.begin() + kTokenAt) ||
        raw.descriptors.size() > kLargestChannelDescriptors) {
        return base::fail(error(K::Malformed));
    }
    TRY(check_sender(peer, raw.sender));
    const uint32_t kind = load_le<uint32_t>(in, kKindAt);
    const uint32_t length = load_le<uint32_t>(in, kLengthAt);
    const bool known =
        kind == static_cast<uint32_t>(RecordKind::ZeroRights) || kind == static_cast<uint32_t>(RecordKind::Capability);
    // The length is bounded before it is used in sums. A length of 5 requires a message of exactly
    // 56 bytes with zeros from offset 53 on, which also keeps the payload copy below inside the
    // message.
    if (!known || length == 0 || length > largest_payload ||
        rounded_to_four(kChannelHeaderBytes + length) != in.size() ||
        !tunla_core::all_zero(in, kChannelHeaderBytes + length)) {
        return base::fail(error(K::Malformed));
    }
    ReceivedRecord record;
    record.payload.assign(in.begin() + kChannelHeaderBytes, in.begin() + kChannelHeaderBytes + length);
    record.descriptors = std::move(raw.descriptors);
    record.sender = raw.sender;
    record.kind = static_cast<RecordKind>(kind);
    return record;
}

// Each construction here takes a fresh id, whereas moving a channel carries its id along to the
// new owner.
Channel::Channel(base::UniqueFd socket, const ChannelToken& token, pid_t peer_pid, base::UniqueFd peer_process,
                 bool peer_is_parent, std::shared_ptr<ReceivingSeal> seal)
    : socket_(std::move(socket)),
      token_(token),
      id_(mint_channel_id()),
      peer_pid_(peer_pid),
      peer_process_(std::move(peer_process)),
      peer_is_parent_(peer_is_parent),
      seal_(std::move(seal)) {}

Channel& Channel::operator=(Channel&& other) noexcept {
    // Without this test, self-assignment would forget the channel's own seal.
    if (this != &other) {
        // Must come before socket_ is replaced, which gives up the old socket the seal refers to.
        // Moving seal_ at the end leaves the source without one, so its destructor cannot forget
        // the seal this channel now holds.
        forget_seal();
        socket_ = std::move(other.socket_);
        token_ = other.token_;
        id_ = other.id_;
        peer_pid_ = other.peer_pid_;
        peer_process_ = std::move(other.peer_process_);
        peer_is_parent_ = other.peer_is_parent_;
        seal_ = std::move(other.seal_);
    }
    return *this;
}

// The body runs before the members are destroyed, so the seal is forgotten while socket_ still
// holds its descriptor.
Channel::~Channel() {
    forget_seal();
}

void Channel::forget_seal() {
    // The reaper must never shut a descriptor number that has been closed and perhaps reused.
    if (seal_) {
        seal_->forget();
        seal_.reset();
    }
}

base::Result<void, MessageError> Channel::send(RecordKind kind, std::span<const uint8_t> payload,
                                               std::span<const int> descriptors, AbsoluteDeadline deadline) const {
    return send_channel_message(socket_.get(), token_, kind, payload, descriptors, deadline);
}

base::Result<std::vector<uint8_t>, MessageError> Channel::receive_zero_rights(size_t largest_payload,
                                                                              AbsoluteDeadline deadline) const {
    ReceivedRecord record = TRY(receive_channel_message(socket_.get(), token_, peer(), largest_payload, deadline));
    // The kind is only what the sender wrote in the header, so the descriptors are checked against
    // it here too. A refused record is already consumed and cannot be received again.
    if (record.kind != RecordKind::ZeroRights || !record.descriptors.empty()) {
        return base::fail(error(K::Malformed));
    }
    // A member of a local is not moved implicitly on return; without std::move the payload would
    // be copied.
    return std::move(record.payload);
}

base::Result<ReceivedRecord, MessageError> Channel::receive_capabilities(size_t largest_payload,
                                                                         AbsoluteDeadline deadline) const {
    ReceivedRecord record = TRY(receive_channel_message(socket_.get(), token_, peer(), largest_payload, deadline));
    if (record.kind != RecordKind::Capability || record.descriptors.empty()) {
        return base::fail(error(K::Malformed));
    }
    return record;
}

}  // namespace tunla::process
