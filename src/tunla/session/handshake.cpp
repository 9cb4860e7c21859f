/*
 * Provides the steps that come before and around the exchange of negotiation frames, and reports
 * their errors as `Failure`. Options are checked and their limits clamped, while the page and
 * cache line sizes are read from the system. `hello_of` combines the options, the clamped limits,
 * an atomic offer and the session nonce into a hello. `send_frame` and `receive_frame` then carry
 * one frame per channel record, with the channel's token serving as the nonce that an incoming
 * frame must bear.
 */
#include "tunla/session/handshake.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>

namespace tunla::session::internal {

namespace {

using process::Channel;
using process::RecordKind;

// Names that `encode_environment` refuses from callers. The last one repeats
// `kPublicBootstrapVariable` as a literal, so the two must stay equal, or a caller could supply
// that entry as well.
constexpr const char* kReservedNames[] = {"TUNLA_MACH_NONCE",         "TUNLA_PARENT_PID",
                                          "TUNLA_WINDOWS_PIPE",       "TUNLA_WINDOWS_NONCE",
                                          "TUNLA_VNEXT_BOOTSTRAP_FD", "TUNLA_VNEXT_PUBLIC_BOOTSTRAP"};
// Upper bound for one received record, header and payload together. The payload has its own bound,
// which `decode_frame` applies.
constexpr size_t kLargestNegotiationMessage = 65'536;

// The test for a positive value comes first because 0 would pass the bit test. For 64, 64 & 63 is
// 0 and it passes; for 96, 96 & 95 is 64 and it fails.
bool power_of_two(long value) {
    return value > 0 && (value & (value - 1)) == 0;
}

// An oversized hello payload is caught before the buffer is allocated and is the caller's
// `InvalidInput`. Other refusals by `encode_into` all become `NegotiationFailed`, and the
// particular frame error is dropped.
base::Result<std::vector<uint8_t>, Failure> encode_frame(const NegotiationFrame& frame) {
    if (const auto* hello = std::get_if<HelloFrame>(&frame);
        hello != nullptr && hello->application_payload.size() > kLargestHelloPayload) {
        return base::fail(failure(EK::InvalidInput));
    }
    std::vector<uint8_t> bytes(encoded_length(frame), 0);
    if (!encode_into(frame, bytes)) {
        return base::fail(failure(EK::NegotiationFailed));
    }
    return bytes;
}

}  // namespace

/// The option checks both roles share.
std::optional<Failure> validate_options(const SessionOptions& options) {
    // Tested first, so an expired deadline is reported even when other options are wrong too.
    if (options.deadline.is_expired()) {
        return failure(EK::DeadlineExpired);
    }
    if (options.application_payload.size() > options.limits.max_application_payload_bytes) {
        return failure(options.deadline.is_expired() ? EK::DeadlineExpired : EK::InvalidInput);
    }
    // Leaving a limit unset is accepted, but one that is set must not be zero.
    if ((options.memory_bytes && *options.memory_bytes == 0) ||
        (options.user_cpu_time && options.user_cpu_time->count() == 0) ||
        (options.active_processes && *options.active_processes == 0) ||
        (options.open_descriptors && *options.open_descriptors == 0)) {
        return failure(EK::InvalidInput);
    }
    if (auto valid = options.limits.validate(); !valid) {
        return negotiation_failure(valid.error());
    }
    return std::nullopt;
}

/// The limits offered over the channel: small enough that a HELLO and a control frame each fit one message.
base::Result<SessionLimits, Failure> offered_limits(const SessionOptions& options) {
    // Tested against the channel's ceiling before the limits are touched, so that a payload no
    // hello can carry is refused whatever limit the caller chose.
    if (options.application_payload.size() > kLargestHelloPayload) {
        return base::fail(failure(EK::InvalidInput));
    }
    SessionLimits limits = options.limits;
    limits.max_application_payload_bytes = std::min(limits.max_application_payload_bytes, kLargestHelloPayload);
    limits.max_control_payload_bytes = std::min(limits.max_control_payload_bytes, kLargestControlPayload);
    // Validated after clamping, since the clamped values are the ones the peer will see.
    if (auto valid = limits.validate(); !valid) {
        return base::fail(negotiation_failure(valid.error()));
    }
    // The hello states this clamped limit, and `HelloFrame::validate` refuses a payload above it.
    if (options.application_payload.size() > limits.max_application_payload_bytes) {
        return base::fail(failure(EK::InvalidInput));
    }
    return limits;
}

base::Result<LocalAtomicCapabilities, Failure> discover_atomic_capabilities() {
    const long page = ::sysconf(_SC_PAGESIZE);
    if (!power_of_two(page)) {
        return base::fail(failure(EK::Native));
    }
    // Cleared so that the code reported below cannot be left over from an earlier call. `sysconf`
    // may find no value without setting `errno`, in which case `ENOENT` stands in.
    errno = 0;
    long line = ::sysconf(_SC_LEVEL1_DCACHE_LINESIZE);
    if (line <= 0) {
        // Some machines leave the cache geometry to the kernel's description of the first CPU.
        std::ifstream described("/sys/devices/system/cpu/cpu0/cache/index0/coherency_line_size");
        if (!(described >> line)) {
            return base::fail(failure(EK::Native, errno != 0 ? errno : ENOENT));
        }
    }
    if (!power_of_two(line)) {
        return base::fail(failure(EK::Native));
    }
    // A 64-bit atomic takes 8 bytes, so a smaller page or line could not hold one. A line size of
    // 4 passes the power-of-two test and is stopped here.
    if (page < 8 || line < 8) {
        return base::fail(negotiation_failure(NegotiationError::AtomicUnsupported));
    }
    // The page and line sizes are measured; the atomic widths and support flags stay as the struct
    // initializes them.
    LocalAtomicCapabilities local;
    local.page_size = static_cast<uint64_t>(page);
    local.cache_line_size = static_cast<uint64_t>(line);
    return local;
}

bool reserved_name(const std::string& name) {
    return std::any_of(std::begin(kReservedNames), std::end(kReservedNames),
                       [&](const char* reserved) { return name == reserved; });
}

std::string public_bootstrap_entry() {
    std::string entry(kPublicBootstrapVariable);
    entry += "=1";
    return entry;
}

// Joins pairs into `NAME=value` strings and fails the whole list at the first bad pair. Duplicate
// names are not checked and stay in order.
base::Result<std::vector<std::string>, Failure> encode_environment(
    const std::vector<std::pair<std::string, std::string>>& entries) {
    std::vector<std::string> encoded;
    for (const auto& [name, value] : entries) {
        // An `=` in a name would move the split: name `A=B` with value `c` would read back as `A`
        // set to `B=c`. A NUL would cut the entry short. An `=` in the value is harmless, because
        // the split is at the first one.
        if (name.empty() || name.find('=') != std::string::npos || name.find('\0') != std::string::npos ||
            value.find('\0') != std::string::npos || reserved_name(name)) {
            return base::fail(failure(EK::InvalidInput));
        }
        std::string entry = name;
        entry += '=';
        entry += value;
        encoded.push_back(std::move(entry));
    }
    return encoded;
}

HelloFrame hello_of(const SessionOptions& options, const SessionLimits& limits, const AtomicOffer& offer,
                    const SessionNonce& nonce, Endpoint endpoint) {
    HelloFrame hello;
    hello.application_payload = options.application_payload;
    hello.atomics = offer;
    hello.session_nonce = nonce;
    // Bits 0 and 1 of the first word. Negotiation later masks them with the 32-bit and 64-bit
    // atomic support flags, so offering a feature here does not mean it will be accepted.
    // Requiring both gives 1 | 2 = 3.
    hello.supported_features = {3, 0};
    hello.required_features = {(options.require_feature_0 ? 1u : 0u) | (options.require_feature_1 ? 2u : 0u), 0};
    hello.limits = limits;
    hello.target = TargetDescriptor::local();
    hello.endpoint = endpoint;
    return hello;
}

// Encoding finishes before the channel is used, so a frame that cannot be encoded sends nothing.
base::Result<void, Failure> send_frame(const Channel& channel, const NegotiationFrame& frame,
                                       AbsoluteDeadline deadline) {
    std::vector<uint8_t> bytes = TRY(encode_frame(frame));
    if (auto sent = channel.send(RecordKind::ZeroRights, bytes, {}, deadline); !sent) {
        return base::fail(from_transport_error(sent.error()));
    }
    return {};
}

base::Result<NegotiationFrame, Failure> receive_frame(const Channel& channel, Endpoint from,
                                                      AbsoluteDeadline deadline) {
    auto bytes = channel.receive_zero_rights(kLargestNegotiationMessage, deadline);
    if (!bytes) {
        return base::fail(from_transport_error(bytes.error()));
    }
    // The sender must have put this channel's token in the frame as its nonce, or decoding fails.
    // Whatever the decoder objects to is reported as `NegotiationFailed`.
    auto frame = decode_frame(*bytes, from, channel.token(), kLargestHelloPayload);
    if (!frame) {
        return base::fail(failure(EK::NegotiationFailed));
    }
    return std::move(frame).value();
}

/// The public rule for rejections: library reasons 1 to 3, or application reasons with bit 31 set.
bool acceptable_rejection_reason(uint32_t reason) {
    return reason <= 3 || (reason & kRejectionReasonBase) != 0;
}

}  // namespace tunla::session::internal
