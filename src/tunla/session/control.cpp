/*
 * Frames application payloads behind a 72-byte header and checks that header on arrival. A sender
 * runs check_outgoing and then encode_next, which stamps the session nonce and the next send
 * number; decode_owned tests the same fields and hands back the payload alone. The send and
 * receive counters advance separately, and a frame is accepted only when its number equals the one
 * due. After one refused frame, decoding refuses all that follow.
 */
#include "tunla/session/control.h"

#include <algorithm>
#include <new>

#include "tunla/core/bytes.h"

namespace tunla::session {

namespace {

using tunla_core::load_le;
using tunla_core::store_le;

constexpr std::array<uint8_t, 8> kControlMagic = {'T', 'N', 'L', 'X', 'A', 'P', 'P', '1'};
constexpr uint16_t kMajor = 1;
constexpr uint16_t kMinor = 0;
// An outer bound whatever max_payload_ says: 16,777,216 bytes. With the 72-byte header added, the
// total still fits the 32-bit length fields.
constexpr uint64_t kLargestFramePayload = uint64_t{16} * 1024 * 1024;

}  // namespace

std::string message(ControlError error) {
    switch (error) {
        case ControlError::Poisoned:
            return "The session's control channel is no longer usable after an earlier failure.";
        case ControlError::Truncated:
            return "A control frame is shorter than its header.";
        case ControlError::BadMagic:
            return "A control frame does not start with its magic.";
        case ControlError::BadVersion:
            return "A control frame has an unsupported version.";
        case ControlError::NonCanonical:
            return "A control or transfer record has inconsistent lengths or reserved bytes set.";
        case ControlError::WrongSession:
            return "A control frame belongs to another session.";
        case ControlError::ReservedKind:
            return "Control frame kinds below 0x80000000 are reserved to the library.";
        case ControlError::PayloadTooLarge:
            return "A control frame or transfer is larger than the session allows.";
        case ControlError::ReplayOrReorder:
            return "A control frame or transfer step was repeated or came out of order.";
        case ControlError::TransactionConflict:
            return "Control frames and region transfers were interleaved.";
        case ControlError::SequenceExhausted:
            return "The session has used up its sequence or transaction numbers.";
        case ControlError::LengthOverflow:
            return "A control payload is too long to count.";
        case ControlError::AllocationFailed:
            return "There was not enough memory for a control frame.";
        case ControlError::DestinationTooSmall:
            return "The destination is too small for the control payload.";
    }
    return "The control channel failed.";
}

base::Result<void, ControlError> ControlState::check_outgoing(uint32_t kind, size_t length) const {
    if (kind < kApplicationKindBase) {
        return base::fail(ControlError::ReservedKind);
    }
    // encode_next narrows payload.size() to uint32_t for its length fields, so this check has to
    // pass before a frame is built.
    if (length > UINT32_MAX) {
        return base::fail(ControlError::LengthOverflow);
    }
    if (length > kLargestFramePayload || length > max_payload_) {
        return base::fail(ControlError::PayloadTooLarge);
    }
    return {};
}

base::Result<std::vector<uint8_t>, ControlError> ControlState::encode_next(uint32_t kind,
                                                                           std::span<const uint8_t> payload) {
    // Numbers start at 1 and UINT64_MAX is never sent, so the increment below cannot wrap to a
    // number already used.
    if (next_send_ == UINT64_MAX) {
        poisoned_ = true;
        return base::fail(ControlError::SequenceExhausted);
    }
    std::vector<uint8_t> frame;
    try {
        frame.assign(kControlHeaderBytes + payload.size(), 0);
    } catch (const std::bad_alloc&) {
        // Nothing has changed yet: the number is not used up and the state is not poisoned, so the
        // call can be tried again.
        return base::fail(ControlError::AllocationFailed);
    }
    std::span<uint8_t> out(frame);
    std::copy(kControlMagic.begin(), kControlMagic.end(), frame.begin());
    // A 5-byte payload gives 72 at offset 12, 77 at 16 and 5 at 20. Offset 28 keeps the zero
    // written by assign, which decode_owned requires.
    store_le<uint16_t>(out, 8, kMajor);
    store_le<uint16_t>(out, 10, kMinor);
    store_le<uint32_t>(out, 12, kControlHeaderBytes);
    store_le<uint32_t>(out, 16, static_cast<uint32_t>(kControlHeaderBytes + payload.size()));
    store_le<uint32_t>(out, 20, static_cast<uint32_t>(payload.size()));
    store_le<uint32_t>(out, 24, kind);
    std::copy(nonce_.begin(), nonce_.end(), frame.begin() + 32);
    store_le<uint64_t>(out, 64, next_send_);
    std::copy(payload.begin(), payload.end(), frame.begin() + kControlHeaderBytes);
    ++next_send_;
    return frame;
}

base::Result<ControlFrame, ControlError> ControlState::decode_owned(std::vector<uint8_t> bytes) {
    auto refuse = [&](ControlError error) -> base::Result<ControlFrame, ControlError> {
        poisoned_ = true;
        return base::fail(error);
    };
    std::span<const uint8_t> in(bytes);
    // The header must be whole before the fixed-offset reads below, which reach byte 71. This runs
    // ahead of the poison check, so a short frame reports Truncated even on a poisoned state.
    if (in.size() < kControlHeaderBytes) {
        return refuse(ControlError::Truncated);
    }
    if (poisoned_) {
        return refuse(ControlError::Poisoned);
    }
    if (transaction_open_) {
        return refuse(ControlError::TransactionConflict);
    }
    if (!std::equal(kControlMagic.begin(), kControlMagic.end(), in.begin())) {
        return refuse(ControlError::BadMagic);
    }
    if (load_le<uint16_t>(in, 8) != kMajor || load_le<uint16_t>(in, 10) != kMinor) {
        return refuse(ControlError::BadVersion);
    }
    const uint32_t payload_length = load_le<uint32_t>(in, 20);
    // The sum is taken in 64 bits: in 32 bits a payload length of 0xFFFFFFFF plus 72 would wrap to
    // 71 and could match a small total.
    if (load_le<uint32_t>(in, 12) != kControlHeaderBytes || load_le<uint32_t>(in, 28) != 0 ||
        uint64_t{load_le<uint32_t>(in, 16)} != uint64_t{payload_length} + kControlHeaderBytes) {
        return refuse(ControlError::NonCanonical);
    }
    if (payload_length > kLargestFramePayload || payload_length > max_payload_) {
        return refuse(ControlError::PayloadTooLarge);
    }
    const uint32_t kind = load_le<uint32_t>(in, 24);
    if (kind < kApplicationKindBase) {
        return refuse(ControlError::ReservedKind);
    }
    if (!std::equal(nonce_.begin(), nonce_.end(), in.begin() + 32)) {
        return refuse(ControlError::WrongSession);
    }
    if (load_le<uint64_t>(in, 64) != next_receive_) {
        return refuse(ControlError::ReplayOrReorder);
    }
    if (next_receive_ == UINT64_MAX) {
        return refuse(ControlError::SequenceExhausted);
    }
    // The lengths tested above were only compared with each other; this ties them to the bytes
    // really received.
    if (in.size() != uint64_t{payload_length} + kControlHeaderBytes) {
        return refuse(ControlError::NonCanonical);
    }
    // Stripping in place keeps the received buffer. The span over it must not be read after the
    // erase.
    bytes.erase(bytes.begin(), bytes.begin() + kControlHeaderBytes);
    ++next_receive_;
    return ControlFrame{std::move(bytes), kind};
}

}  // namespace tunla::session
