// The per-session sequencer of frame records: it stamps every outgoing frame with the session generation and the
// next sequence number, and admits an incoming frame only with the expected generation and sequence. A frame
// refused for its generation or sequence poisons the channel for good, so a session whose order broke cannot
// recover and is torn down by its owner.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "base/result.h"
#include "kavlo/isolation/bootstrap_error.h"
#include "kavlo/isolation/records.h"
#include "tunla/session/values.h"

namespace kavlo_isolation::session {

struct EncodedFrame {
    std::uint64_t sequence = 0;
    std::vector<std::uint8_t> bytes;
};

class SessionChannel {
  public:
    /// The host's channel: its hello went out as the IPC hello's payload with sequence 1, so its next frame is 2.
    [[nodiscard]] static SessionChannel for_host(std::uint64_t generation) { return {1, generation, generation, 1}; }
    /// The worker's channel: its hello acknowledgement is its frame 1, and it admits the host's frames from 2.
    [[nodiscard]] static SessionChannel for_worker(std::uint64_t generation) { return {2, generation, generation, 0}; }

    SessionChannel(std::optional<std::uint64_t> recv_next, std::uint64_t recv_generation, std::uint64_t send_generation,
                   std::uint64_t send_sequence)
        : recv_next_(recv_next),
          recv_generation_(recv_generation),
          send_generation_(send_generation),
          send_sequence_(send_sequence) {}

    /// Stamps and encodes the next frame; a failed encoding still uses up its sequence number.
    [[nodiscard]] base::Result<EncodedFrame, SessionBootstrapError> encode_next_frame(const records::RecordBody& body);

    /// Admits one received control message as the next frame.
    [[nodiscard]] base::Result<records::DecodedFrame, SessionBootstrapError> accept_control_frame(
        std::uint32_t control_kind, std::span<const std::uint8_t> bytes);

    /// Encodes the next frame and sends it as one control message over `session`, which offers the IPC
    /// library's `send_control`.
    template <class ControlSession>
    [[nodiscard]] base::Result<void, SessionBootstrapError> send_frame(ControlSession& session,
                                                                       const records::RecordBody& body,
                                                                       tunla::session::AbsoluteDeadline deadline) {
        EncodedFrame frame = TRY(encode_next_frame(body));
        auto sent = session.send_control(records::kFrameControlKind, frame.bytes, deadline);
        if (!sent) {
            return base::fail(SessionBootstrapError(bootstrap::Session{std::move(sent.error())}));
        }
        return {};
    }

    /// Receives the next control message from `session` and admits it as a frame.
    template <class ControlSession>
    [[nodiscard]] base::Result<records::DecodedFrame, SessionBootstrapError> recv_frame(
        ControlSession& session, tunla::session::AbsoluteDeadline deadline) {
        auto received = session.receive_control(deadline);
        if (!received) {
            return base::fail(SessionBootstrapError(bootstrap::Session{std::move(received.error())}));
        }
        return accept_control_frame(received->kind, received->payload);
    }

    [[nodiscard]] bool poisoned() const { return poisoned_; }
    [[nodiscard]] std::optional<std::uint64_t> recv_next() const { return recv_next_; }
    [[nodiscard]] std::uint64_t send_sequence() const { return send_sequence_; }

  private:
    std::optional<std::uint64_t> recv_next_;  // empty once the peer used the largest sequence
    std::uint64_t recv_generation_;
    bool poisoned_ = false;
    std::uint64_t send_generation_;
    std::uint64_t send_sequence_;  // of the last frame sent
};

}  // namespace kavlo_isolation::session
