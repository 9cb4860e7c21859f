/*
 * Turns control records into framed bytes and back, checking values on the way in. encode_frame
 * writes a header and lets encode_body fill the body; decode_frame checks the header, then passes
 * the body through decode_body to the reader for its kind. Offsets are written out by hand on both
 * sides, so a layout change must be made in the encoder and the decoder together, along with
 * kBodyLengths. Decoding stops at the first violation and describes it in a RecordError, which
 * debug_text_of renders. The functions keep no state between calls: generation and sequence are
 * returned for the caller to judge.
 */
#include "kavlo/isolation/records.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/debug_text.h"
#include "base/overloaded.h"
#include "kavlo/isolation/wire_bytes.h"

namespace kavlo_isolation::records {

namespace {

using wire::load;
using wire::store;
using K = RecordError::Kind;

// Indexed by the numeric value of RecordError::Kind in debug_text_of, so the order must follow the
// enumerators. A kind inserted in the middle needs its name at the same position, or the later
// kinds print under the wrong name.
constexpr std::array<const char*, 28> kKindNames = {
    "Truncated",           "BadMagic",
    "UnsupportedVersion",  "BodyLengthMismatch",
    "FrameTooLarge",       "UnknownRequiredRecord",
    "UnknownFlags",        "EncodeBufferTooSmall",
    "ZeroGeneration",      "GenerationMismatch",
    "SequenceGap",         "SequenceWrap",
    "ChannelPoisoned",     "InvalidDiscriminant",
    "UnknownBits",         "ZeroValue",
    "NonFinite",           "OutOfRange",
    "ReservedNonZero",     "ZeroNonce",
    "NotAccepted",         "SchemaHashMismatch",
    "IdentityMismatch",    "NonceMismatch",
    "CapacityMismatch",    "DuplicateRegionOffer",
    "IncompleteRegionSet", "OfferLayoutMismatch",
};

// Fills the body shared by Hello and HelloAck. The 20 bytes of source revision occupy 32 to 51,
// the 13 words start at 64 and end at 64 + 4 * 13 = 116, and the 32 nonce bytes follow up to 148.
// The width of a stored value comes from its type, which is why the reserved zero at offset 30
// names std::uint16_t explicitly.
void encode_hello(const HelloBody& h, std::span<std::uint8_t> b) {
    store(b, 0, h.schema_hash);
    store(b, 8, h.abi_revision);
    store(b, 16, h.build_id);
    store(b, 24, h.package_major);
    store(b, 26, h.package_minor);
    store(b, 28, h.package_patch);
    store<std::uint16_t>(b, 30, 0);
    std::copy(h.source_revision.begin(), h.source_revision.end(), b.begin() + 32);
    b[52] = h.dirty;
    b[53] = h.pointer_width;
    b[54] = h.os;
    b[55] = h.arch;
    store(b, 56, h.feature_hash);
    const std::uint32_t words[] = {h.sample_formats,  h.max_frames,       h.max_channels,    h.max_buses,
                                   h.max_events,      h.max_param_points, h.audio_in_slots,  h.audio_out_slots,
                                   h.command_slots,   h.status_slots,     h.command_payload, h.status_payload,
                                   h.required_atomics};
    for (std::size_t i = 0; i < std::size(words); ++i) {
        store(b, 64 + 4 * i, words[i]);
    }
    std::copy(h.nonce.begin(), h.nonce.end(), b.begin() + 116);
}

// Writes the fields at packed offsets that ignore natural alignment: the eight-byte total_size of
// a RegionOffer sits at offset 4, so slot_count follows at 12. Nothing is validated here. A value
// the decoder refuses, such as a zero slot_count, is still encoded and fails only at the receiver.
void encode_body(const RecordBody& body, std::span<std::uint8_t> b) {
    std::visit(base::overloaded{
                   [&](const Hello& h) { encode_hello(h.body, b); },
                   [&](const HelloAck& h) { encode_hello(h.body, b); },
                   [&](const RegionOffer& o) {
                       store(b, 0, o.role);
                       store(b, 4, o.total_size);
                       store(b, 12, o.slot_count);
                       store(b, 16, o.slot_stride);
                       store(b, 20, o.payload_capacity);
                       store(b, 24, o.sample_format);
                       store(b, 28, o.max_frames);
                       store(b, 32, o.max_channels);
                   },
                   [&](const RegionReady& r) {
                       store(b, 0, r.role);
                       store(b, 4, r.guard_installed);
                   },
                   [&](const Prepare& p) {
                       store(b, 0, p.sample_rate);
                       store(b, 8, p.max_block_frames);
                       store(b, 12, p.sample_format);
                       store(b, 16, p.process_mode);
                   },
                   [&](const PrepareAck& p) {
                       store(b, 0, p.accepted);
                       store(b, 4, p.latency_samples);
                       store(b, 8, p.tail_samples);
                   },
                   [&](const OfflineProcess& p) {
                       store(b, 0, p.parity);
                       store(b, 4, p.frame_count);
                   },
                   [&](const RealtimeStart&) {},
                   [&](const RealtimeStop&) {},
                   [&](const Shutdown&) {},
                   [&](const FaultBody& f) {
                       store(b, 0, f.fault_code);
                       store(b, 4, f.operation);
                       store(b, 8, f.detail);
                       store(b, 16, f.platform_error);
                   },
                   [&](const Marker& m) { store(b, 0, m.value); },
               },
               body);
}

// Takes 64 bits so that both the 32-bit and 64-bit fields can be passed without narrowing.
[[nodiscard]] base::Result<void, RecordError> nonzero(std::uint64_t value, const char* field) {
    if (value == 0) {
        return base::fail(RecordError::named(K::ZeroValue, field));
    }
    return {};
}

[[nodiscard]] base::Result<void, RecordError> role_in_range(std::uint32_t role, const char* field) {
    if (role < 1 || role > 4) {
        return base::fail(RecordError::named(K::InvalidDiscriminant, field, role));
    }
    return {};
}

// Reads the fields without a length check, relying on decode_body for that. They are then tested
// one by one in wire order, so an offer with several bad fields reports the earliest. Agreement
// with the layout the receiver expects is a separate step in check_offer.
[[nodiscard]] base::Result<RegionOffer, RecordError> decode_offer(std::span<const std::uint8_t> b) {
    RegionOffer o{load<std::uint32_t>(b, 0),  load<std::uint64_t>(b, 4),  load<std::uint32_t>(b, 12),
                  load<std::uint32_t>(b, 16), load<std::uint32_t>(b, 20), load<std::uint32_t>(b, 24),
                  load<std::uint32_t>(b, 28), load<std::uint32_t>(b, 32)};
    TRY(role_in_range(o.role, "region_offer.role"));
    TRY(nonzero(o.total_size, "region_offer.total_size"));
    TRY(nonzero(o.slot_count, "region_offer.slot_count"));
    TRY(nonzero(o.slot_stride, "region_offer.slot_stride"));
    TRY(nonzero(o.payload_capacity, "region_offer.payload_capacity"));
    if (o.sample_format != kSamples32 && o.sample_format != kSamples64) {
        return base::fail(RecordError::named(K::InvalidDiscriminant, "region_offer.sample_format", o.sample_format));
    }
    TRY(nonzero(o.max_frames, "region_offer.max_frames"));
    TRY(nonzero(o.max_channels, "region_offer.max_channels"));
    return o;
}

// Requires a kind within kBodyLengths and a body at least as long as its entry; decode_body
// establishes both before calling. Each case reads the fields at the offsets encode_body uses and
// returns a record only after its checks pass.
[[nodiscard]] base::Result<RecordBody, RecordError> decode_known(std::uint16_t kind, std::span<const std::uint8_t> b) {
    switch (kind) {
        case kRecordKind<Hello>:
            return Hello{TRY(decode_hello(b))};
        case kRecordKind<HelloAck>:
            return HelloAck{TRY(decode_hello(b))};
        case kRecordKind<RegionOffer>:
            return TRY(decode_offer(b));
        case kRecordKind<RegionReady>: {
            RegionReady r{load<std::uint32_t>(b, 0), load<std::uint32_t>(b, 4)};
            TRY(role_in_range(r.role, "region_ready.role"));
            // Readiness has no negative form on the wire: a value other than 1 becomes a
            // NotAccepted error, so code holding a decoded RegionReady need not test the field
            // again.
            if (r.guard_installed != 1) {
                return base::fail(
                    RecordError::named(K::NotAccepted, "region_ready.guard_installed", r.guard_installed));
            }
            return r;
        }
        case kRecordKind<Prepare>: {
            Prepare p{load<double>(b, 0), load<std::uint32_t>(b, 8), load<std::uint32_t>(b, 12),
                      load<std::uint32_t>(b, 16)};
            // Finiteness is tested first because positive infinity would pass the comparison with
            // zero. The next check also covers negative rates, so -48000.0 is reported as
            // ZeroValue, just as 0.0 is.
            if (!std::isfinite(p.sample_rate)) {
                return base::fail(RecordError::named(K::NonFinite, "prepare.sample_rate"));
            }
            if (!(p.sample_rate > 0.0)) {
                return base::fail(RecordError::named(K::ZeroValue, "prepare.sample_rate"));
            }
            TRY(nonzero(p.max_block_frames, "prepare.max_block_frames"));
            if (p.sample_format != kSamples32 && p.sample_format != kSamples64) {
                return base::fail(RecordError::named(K::InvalidDiscriminant, "prepare.sample_format", p.sample_format));
            }
            if (p.process_mode != kOfflineProcessMode && p.process_mode != kRealtimeProcessMode) {
                return base::fail(RecordError::named(K::InvalidDiscriminant, "prepare.process_mode", p.process_mode));
            }
            return p;
        }
        case kRecordKind<PrepareAck>: {
            PrepareAck a{load<std::uint32_t>(b, 0), load<std::uint32_t>(b, 4), load<std::uint32_t>(b, 8)};
            // A refusal surfaces as an error instead of a record, so a decoded PrepareAck means
            // that the worker accepted.
            if (a.accepted != 1) {
                return base::fail(RecordError::named(K::NotAccepted, "prepare_ack.accepted", a.accepted));
            }
            return a;
        }
        case kRecordKind<OfflineProcess>: {
            OfflineProcess p{load<std::uint32_t>(b, 0), load<std::uint32_t>(b, 4)};
            TRY(nonzero(p.frame_count, "offline_process.frame_count"));
            return p;
        }
        case kRecordKind<RealtimeStart>:
            return RealtimeStart{};
        case kRecordKind<RealtimeStop>:
            return RealtimeStop{};
        case kRecordKind<Shutdown>:
            return Shutdown{};
        case kRecordKind<FaultBody>: {
            FaultBody f{load<std::uint32_t>(b, 0), load<std::uint32_t>(b, 4), load<std::uint64_t>(b, 8),
                        load<std::uint64_t>(b, 16)};
            // Code and operation must both lie within their named bounds, inclusive at each end,
            // while detail and platform_error are passed on as received.
            if (f.fault_code < fault_code::kFailed || f.fault_code > fault_code::kLargest) {
                return base::fail(RecordError::named(K::InvalidDiscriminant, "fault.fault_code", f.fault_code));
            }
            if (f.operation < fault_operation::kHello || f.operation > fault_operation::kLargest) {
                return base::fail(RecordError::named(K::InvalidDiscriminant, "fault.operation", f.operation));
            }
            return f;
        }
        // Takes the kinds inside the table that have no case above, and reads them as a single
        // eight-byte value without restricting it. A new kind added to kBodyLengths without its
        // own case would therefore decode as a Marker.
        default:
            return Marker{load<std::uint64_t>(b, 0)};
    }
}

}  // namespace

// Field names are compared by content, since equal string literals in different places need not
// share an address. Both pointers must refer to terminated strings.
bool operator==(const RecordError& a, const RecordError& b) {
    return a.kind == b.kind && std::strcmp(a.field, b.field) == 0 && a.first == b.first && a.second == b.second &&
           a.third == b.third;
}

// The error carries three untyped numbers whose meaning depends on the kind, and this switch gives
// them their labels. Code that raises an error must fill them in the same order: Truncated takes
// the needed size first and the actual size second, so a 10-byte input against a need of 32 prints
// needed 32, actual 10.
std::string debug_text_of(const RecordError& e) {
    const char* name = kKindNames[static_cast<std::size_t>(e.kind)];
    base::DebugRecord record(name);
    switch (e.kind) {
        case K::Truncated:
        case K::EncodeBufferTooSmall:
            return record.field("needed", e.first).field("actual", e.second).finish();
        case K::BadMagic:
        case K::FrameTooLarge:
        case K::UnknownRequiredRecord:
        case K::UnknownFlags:
        case K::DuplicateRegionOffer:
        case K::IncompleteRegionSet:
            return base::debug_tuple(name, e.first);
        case K::UnsupportedVersion:
            return record.field("major", e.first).field("minor", e.second).finish();
        case K::BodyLengthMismatch:
            return record.field("kind", e.first).field("expected", e.second).field("actual", e.third).finish();
        case K::GenerationMismatch:
        case K::SequenceGap:
            return record.field("expected", e.first).field("actual", e.second).finish();
        case K::SchemaHashMismatch:
            return record.field("ours", e.first).field("theirs", e.second).finish();
        case K::InvalidDiscriminant:
        case K::UnknownBits:
        case K::NotAccepted:
            return record.field("field", std::string_view(e.field)).field("value", e.first).finish();
        case K::OutOfRange:
            return record.field("field", std::string_view(e.field))
                .field("value", e.first)
                .field("maximum", e.second)
                .finish();
        case K::ZeroValue:
        case K::NonFinite:
        case K::ReservedNonZero:
        case K::IdentityMismatch:
        case K::CapacityMismatch:
        case K::OfferLayoutMismatch:
            return base::debug_tuple(name, std::string_view(e.field));
        case K::ZeroGeneration:
        case K::SequenceWrap:
        case K::ChannelPoisoned:
        case K::ZeroNonce:
        case K::NonceMismatch:
            return name;
    }
    return name;
}

std::string debug_text_of(const FaultBody& f) {
    return base::DebugRecord("FaultBody")
        .field("fault_code", f.fault_code)
        .field("operation", f.operation)
        .field("detail", f.detail)
        .field("platform_error", f.platform_error)
        .finish();
}

// Cannot fail for lack of space, because the buffer's fixed extent is that of the largest frame.
// The body length comes from the table by kind, not from the caller. Only the returned number of
// leading bytes belongs to the frame, and the header's generation should be nonzero, as
// decode_frame refuses zero.
std::size_t encode_frame(const FrameHeader& header, const RecordBody& body,
                         std::span<std::uint8_t, kLargestFrame> buffer) {
    const std::uint16_t kind = kind_of(body);
    const std::uint32_t length = kBodyLengths[kind - 1];
    std::span<std::uint8_t> b(buffer);
    // Clears what an earlier frame left in a reused buffer, so body bytes that encode_body does
    // not write go out as zero.
    std::fill(b.begin(), b.end(), std::uint8_t{0});
    store(b, 0, kMagic);
    store(b, 4, kMajor);
    store(b, 6, kMinor);
    store(b, 8, kind);
    store(b, 10, header.flags);
    store(b, 12, length);
    store(b, 16, header.generation);
    store(b, 24, header.sequence);
    encode_body(body, b.subspan(kHeaderBytes, length));
    return kHeaderBytes + length;
}

// Decodes the one frame at the start of `bytes`; longer input is accepted, and the returned total
// tells the caller where the next frame begins. A Truncated error names the size needed so far:
// the header alone at first, the whole frame once the length has been read.
base::Result<FrameDecoding, RecordError> decode_frame(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kHeaderBytes) {
        return base::fail(RecordError::of(K::Truncated, kHeaderBytes, bytes.size()));
    }
    if (const auto magic = load<std::uint32_t>(bytes, 0); magic != kMagic) {
        return base::fail(RecordError::of(K::BadMagic, magic));
    }
    const auto major = load<std::uint16_t>(bytes, 4);
    const auto minor = load<std::uint16_t>(bytes, 6);
    if (major != kMajor || minor != kMinor) {
        return base::fail(RecordError::of(K::UnsupportedVersion, major, minor));
    }
    const auto kind = load<std::uint16_t>(bytes, 8);
    const auto flags = load<std::uint16_t>(bytes, 10);
    if (flags > kRequiredFlag) {
        return base::fail(RecordError::of(K::UnknownFlags, flags));
    }
    const auto body_len = load<std::uint32_t>(bytes, 12);
    // The limit holds for unknown kinds as well, and it bounds the length before the total is
    // computed from it.
    if (body_len > kLargestBody) {
        return base::fail(RecordError::of(K::FrameTooLarge, body_len));
    }
    const auto generation = load<std::uint64_t>(bytes, 16);
    if (generation == 0) {
        return base::fail(RecordError::of(K::ZeroGeneration));
    }
    const auto sequence = load<std::uint64_t>(bytes, 24);
    const std::size_t total = kHeaderBytes + body_len;
    if (kind >= 1 && kind <= kBodyLengths.size()) {
        // The length is compared before the arrival of the body is tested, so a wrong length is
        // reported as such even on short input. A frame of kind 1 claiming 100 bytes yields kind
        // 1, the table's length and 100, in the order debug_text_of expects.
        if (body_len != kBodyLengths[kind - 1]) {
            return base::fail(RecordError::of(K::BodyLengthMismatch, kind, kBodyLengths[kind - 1], body_len));
        }
        if (bytes.size() < total) {
            return base::fail(RecordError::of(K::Truncated, total, bytes.size()));
        }
        RecordBody body = TRY(decode_body(kind, bytes.subspan(kHeaderBytes, body_len)));
        return DecodedFrame{body, generation, sequence, body_len, kind, flags, total};
    }
    // Kind 0 and kinds above the table end up here. The sender's flag decides: a required record
    // that is not understood is an error, while an optional one is skipped once it has fully
    // arrived, with its total so the caller can step over it.
    if (flags == kRequiredFlag) {
        return base::fail(RecordError::of(K::UnknownRequiredRecord, kind));
    }
    if (bytes.size() < total) {
        return base::fail(RecordError::of(K::Truncated, total, bytes.size()));
    }
    return SkippedRecord{kind, total};
}

// May be called without decode_frame, so it repeats the range and length checks. A longer body is
// accepted and its tail ignored. An out-of-range kind has no table entry to quote, which is why
// kind 0 with 12 bytes gives Truncated with needed 0 and actual 12.
base::Result<RecordBody, RecordError> decode_body(std::uint16_t kind, std::span<const std::uint8_t> body) {
    if (kind < 1 || kind > kBodyLengths.size() || body.size() < kBodyLengths[kind - 1]) {
        return base::fail(RecordError::of(
            K::Truncated, kind >= 1 && kind <= kBodyLengths.size() ? kBodyLengths[kind - 1] : 0, body.size()));
    }
    return decode_known(kind, body);
}

// Checks the length itself because it is callable directly with raw bytes. On success the limits
// are nonzero and the enumerated fields are in range; whether the peer's identity and hashes match
// is left to the caller.
base::Result<HelloBody, RecordError> decode_hello(std::span<const std::uint8_t> b) {
    if (b.size() < kBodyLengths[0]) {
        return base::fail(RecordError::of(K::Truncated, kBodyLengths[0], b.size()));
    }
    HelloBody h;
    h.schema_hash = load<std::uint64_t>(b, 0);
    h.abi_revision = load<std::uint64_t>(b, 8);
    h.build_id = load<std::uint64_t>(b, 16);
    h.package_major = load<std::uint16_t>(b, 24);
    h.package_minor = load<std::uint16_t>(b, 26);
    h.package_patch = load<std::uint16_t>(b, 28);
    if (load<std::uint16_t>(b, 30) != 0) {
        return base::fail(RecordError::named(K::ReservedNonZero, "hello.reserved"));
    }
    std::copy_n(b.begin() + 32, 20, h.source_revision.begin());
    h.dirty = b[52];
    h.pointer_width = b[53];
    h.os = b[54];
    h.arch = b[55];
    if (h.dirty > 1) {
        return base::fail(RecordError::named(K::InvalidDiscriminant, "hello.dirty", h.dirty));
    }
    if (h.pointer_width != 32 && h.pointer_width != 64) {
        return base::fail(RecordError::named(K::InvalidDiscriminant, "hello.pointer_width", h.pointer_width));
    }
    if (h.os < 1 || h.os > 3) {
        return base::fail(RecordError::named(K::InvalidDiscriminant, "hello.os", h.os));
    }
    if (h.arch < 1 || h.arch > 2) {
        return base::fail(RecordError::named(K::InvalidDiscriminant, "hello.arch", h.arch));
    }
    h.feature_hash = load<std::uint64_t>(b, 56);
    h.sample_formats = load<std::uint32_t>(b, 64);
    if (h.sample_formats == 0) {
        return base::fail(RecordError::named(K::ZeroValue, "hello.sample_formats"));
    }
    // Only the two lowest bits are defined, so 1, 2 and 3 pass, while 4 is reported as unknown
    // bits.
    if (h.sample_formats > 3) {
        return base::fail(RecordError::named(K::UnknownBits, "hello.sample_formats", h.sample_formats));
    }
    // Pairs a member with the name used in errors, so that one loop can read and check the run of
    // nonzero limits.
    struct Limit {
        std::uint32_t HelloBody::*field;
        const char* name;
    };
    // The order is the wire order. Entry i is read from 68 + 4 * i: max_frames from 68 and
    // status_payload, entry 10, from 108, just before required_atomics at 112. It mirrors the
    // words in encode_hello after sample_formats, so an entry moved in one list must move in the
    // other.
    static constexpr Limit kLimits[] = {
        {&HelloBody::max_frames, "hello.max_frames"},
        {&HelloBody::max_channels, "hello.max_channels"},
        {&HelloBody::max_buses, "hello.max_buses"},
        {&HelloBody::max_events, "hello.max_events"},
        {&HelloBody::max_param_points, "hello.max_param_points"},
        {&HelloBody::audio_in_slots, "hello.audio_in_slots"},
        {&HelloBody::audio_out_slots, "hello.audio_out_slots"},
        {&HelloBody::command_slots, "hello.command_slots"},
        {&HelloBody::status_slots, "hello.status_slots"},
        {&HelloBody::command_payload, "hello.command_payload"},
        {&HelloBody::status_payload, "hello.status_payload"},
    };
    for (std::size_t i = 0; i < std::size(kLimits); ++i) {
        h.*kLimits[i].field = load<std::uint32_t>(b, 68 + 4 * i);
        TRY(nonzero(h.*kLimits[i].field, kLimits[i].name));
    }
    h.required_atomics = load<std::uint32_t>(b, 112);
    if (h.required_atomics == 0) {
        return base::fail(RecordError::named(K::ZeroValue, "hello.required_atomics"));
    }
    if (h.required_atomics != 1) {
        return base::fail(RecordError::named(K::UnknownBits, "hello.required_atomics", h.required_atomics));
    }
    std::copy_n(b.begin() + 116, 32, h.nonce.begin());
    // A nonce of 32 zero bytes is refused, so a returned body has at least one nonzero nonce byte.
    if (std::all_of(h.nonce.begin(), h.nonce.end(), [](std::uint8_t x) { return x == 0; })) {
        return base::fail(RecordError::of(K::ZeroNonce));
    }
    return h;
}

// Compares an offer with the layout the receiver computed, and reports the first difference: a
// slot_stride of 4096 against an expected 8192 gives "slot_stride" if the fields before it agree.
// Equality is required, so a larger region or capacity is refused just like a smaller one.
base::Result<void, RecordError> check_offer(const RegionOffer& offer, const RegionOffer& expected) {
    const auto mismatch = [](const char* field) {
        return base::fail(RecordError::named(K::OfferLayoutMismatch, field));
    };
    if (offer.role != expected.role) {
        return mismatch("role");
    }
    if (offer.total_size != expected.total_size) {
        return mismatch("total_size");
    }
    if (offer.slot_count != expected.slot_count) {
        return mismatch("slot_count");
    }
    if (offer.slot_stride != expected.slot_stride) {
        return mismatch("slot_stride");
    }
    if (offer.payload_capacity != expected.payload_capacity) {
        return mismatch("payload_capacity");
    }
    return {};
}

}  // namespace kavlo_isolation::records
