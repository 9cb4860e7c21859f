// Application control frames ("TNLXAPP1"): opaque payloads of an application-chosen kind, numbered from 1 in each
// direction and bound to the session's nonce, so that a replayed, reordered or foreign frame is refused.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "tunla/session/negotiation.h"

namespace tunla::session {

inline constexpr size_t kControlHeaderBytes = 72;
/// A frame is one channel message of at most 65,536 bytes.
inline constexpr uint32_t kLargestControlPayload = 65'464;
/// Kinds below this are reserved to the library.
inline constexpr uint32_t kApplicationKindBase = 0x80000000;

enum class ControlError : uint8_t {
    Poisoned,
    Truncated,
    BadMagic,
    BadVersion,
    NonCanonical,
    WrongSession,
    ReservedKind,
    PayloadTooLarge,
    ReplayOrReorder,
    TransactionConflict,
    SequenceExhausted,
    LengthOverflow,
    AllocationFailed,
    DestinationTooSmall,
};

[[nodiscard]] std::string message(ControlError error);

/// One received application control payload.
struct ControlFrame {
    std::vector<uint8_t> payload;
    uint32_t kind = 0;
    bool operator==(const ControlFrame&) const = default;
};

/// Both directions of the control channel.
class ControlState {
  public:
    ControlState(const SessionNonce& nonce, uint32_t max_payload) : nonce_(nonce), max_payload_(max_payload) {}

    /// Checks a frame to send; the refusals here leave the state usable.
    [[nodiscard]] base::Result<void, ControlError> check_outgoing(uint32_t kind, size_t length) const;
    /// The next frame to send; its sequence number is used up whether or not it is then sent.
    [[nodiscard]] base::Result<std::vector<uint8_t>, ControlError> encode_next(uint32_t kind,
                                                                               std::span<const uint8_t> payload);
    /// Validates and strips one received frame; every failure poisons the state.
    [[nodiscard]] base::Result<ControlFrame, ControlError> decode_owned(std::vector<uint8_t> bytes);

    [[nodiscard]] bool poisoned() const { return poisoned_; }
    void poison() { poisoned_ = true; }
    [[nodiscard]] bool transaction_open() const { return transaction_open_; }
    void set_transaction_open(bool open) { transaction_open_ = open; }
    [[nodiscard]] uint32_t max_payload() const { return max_payload_; }

  private:
    SessionNonce nonce_;
    uint64_t next_send_ = 1;
    uint64_t next_receive_ = 1;
    uint32_t max_payload_;
    bool transaction_open_ = false;
    bool poisoned_ = false;
};

}  // namespace tunla::session
