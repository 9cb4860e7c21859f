// The channel between coordinator and helper: one connected pair of sequenced-packet sockets, over which every
// record travels as one "TNLXVNXT" message carrying the session token, and, for capability records, descriptors.
//
// The kernel attaches the sender's credentials to every message, and a record is accepted only from the one peer
// process the channel belongs to, still alive as the same process: a process that merely inherited the socket, a
// forked child of the peer for example, is refused. A helper's records stay readable after it has been reaped: its
// reaper shuts the coordinator's end for receiving first, so whatever is still queued was sent while the helper's
// pid named the helper, and no process that takes the pid later can add to it. Descriptors of a refused message are
// closed at once.
#pragma once

#include <sys/types.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "base/unique_fd.h"
#include "tunla/process/lifecycle.h"
#include "tunla/session/values.h"

namespace tunla::process {

using ChannelToken = std::array<uint8_t, 32>;

inline constexpr size_t kLargestChannelPayload = 65'536;
inline constexpr size_t kLargestChannelDescriptors = 16;
/// Magic, token, kind and payload length in front of every channel payload.
inline constexpr size_t kChannelHeaderBytes = 48;

enum class RecordKind : uint8_t { ZeroRights = 1, Capability = 2 };

struct MessageError {
    enum class Kind : uint8_t {
        TransportClosed,  // a native failure without a code
        System,           // code
        DeadlineExpired,
        PeerDisconnected,
        Malformed,
        TooLarge,
        SenderMismatch,
        Ambiguous,
        Poisoned,
    };
    Kind kind = Kind::Malformed;
    int code = 0;
    bool operator==(const MessageError&) const = default;
    [[nodiscard]] std::string message() const;
};

/// The one process a channel accepts records from.
struct PeerIdentity {
    pid_t pid = 0;
    /// A process descriptor of the peer: a record is accepted only while it still names a live process.
    int process = -1;
    /// The peer is this process's parent: it must still be.
    bool parent = false;
    /// The peer's reaper shuts this end for receiving before it reaps the peer: a record from the peer's pid is
    /// then the peer's own, alive or not.
    bool sealed_before_reap = false;
};

struct ReceivedRecord {
    std::vector<uint8_t> payload;
    std::vector<base::UniqueFd> descriptors;
    pid_t sender = 0;
    RecordKind kind = RecordKind::ZeroRights;
};

/// One whole message as received, with the sender's credentials.
struct RawMessage {
    std::vector<uint8_t> bytes;
    std::vector<base::UniqueFd> descriptors;
    pid_t sender = 0;
    bool credentials = false;
};

/// Sends one message within the deadline; a send that completes only after the deadline is `Ambiguous`.
[[nodiscard]] base::Result<void, MessageError> send_raw(int socket, std::span<const uint8_t> bytes,
                                                        std::span<const int> descriptors,
                                                        session::AbsoluteDeadline deadline);
/// Receives one message of at most `limit` bytes within the deadline; a longer one is `TooLarge`.
[[nodiscard]] base::Result<RawMessage, MessageError> receive_raw(int socket, size_t limit,
                                                                 session::AbsoluteDeadline deadline);
/// Whether `sender` is the peer, and the peer is still the same live process.
[[nodiscard]] base::Result<void, MessageError> check_sender(const PeerIdentity& peer, pid_t sender);

[[nodiscard]] base::Result<void, MessageError> send_channel_message(int socket, const ChannelToken& token,
                                                                    RecordKind kind, std::span<const uint8_t> payload,
                                                                    std::span<const int> descriptors,
                                                                    session::AbsoluteDeadline deadline);
[[nodiscard]] base::Result<ReceivedRecord, MessageError> receive_channel_message(int socket,
                                                                                 const ChannelToken& expected,
                                                                                 const PeerIdentity& peer,
                                                                                 size_t largest_payload,
                                                                                 session::AbsoluteDeadline deadline);

/// The next value of the process-wide channel counter, from 1.
[[nodiscard]] uint64_t mint_channel_id();

/// One end of an authenticated channel. The coordinator's end names the helper as its peer; the helper's end names
/// the coordinator, its parent.
class Channel {
  public:
    /// `seal`, when given, is the one installed for `socket` in the peer's lifecycle.
    Channel(base::UniqueFd socket, const ChannelToken& token, pid_t peer_pid, base::UniqueFd peer_process,
            bool peer_is_parent, std::shared_ptr<ReceivingSeal> seal = nullptr);
    Channel(Channel&& other) noexcept = default;
    Channel& operator=(Channel&& other) noexcept;
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;
    ~Channel();

    [[nodiscard]] base::Result<void, MessageError> send(RecordKind kind, std::span<const uint8_t> payload,
                                                        std::span<const int> descriptors,
                                                        session::AbsoluteDeadline deadline) const;
    /// One zero-rights record, without descriptors.
    [[nodiscard]] base::Result<std::vector<uint8_t>, MessageError> receive_zero_rights(
        size_t largest_payload, session::AbsoluteDeadline deadline) const;
    /// One capability record, with at least one descriptor.
    [[nodiscard]] base::Result<ReceivedRecord, MessageError> receive_capabilities(
        size_t largest_payload, session::AbsoluteDeadline deadline) const;

    [[nodiscard]] const ChannelToken& token() const { return token_; }
    [[nodiscard]] uint64_t id() const { return id_; }
    [[nodiscard]] pid_t peer_pid() const { return peer_pid_; }
    [[nodiscard]] int socket() const { return socket_.get(); }

  private:
    [[nodiscard]] PeerIdentity peer() const {
        return PeerIdentity{peer_pid_, peer_process_.get(), peer_is_parent_, seal_ != nullptr};
    }
    void forget_seal();
    base::UniqueFd socket_;
    ChannelToken token_;
    uint64_t id_;
    pid_t peer_pid_;
    base::UniqueFd peer_process_;
    bool peer_is_parent_;
    std::shared_ptr<ReceivingSeal> seal_;
};

}  // namespace tunla::process
