/*
 * Checks the control records that host and worker exchange, first as bytes and then as a numbered
 * stream. The record tests encode a valid body, overwrite fields in the bytes and compare the
 * exact error, so they pin field offsets as well as the order of the decoder's checks. The session
 * tests feed such frames to a SessionChannel, which remembers the next expected sequence and
 * whether it is poisoned, so the order of calls within a test matters. The last test joins two
 * channels through an in-memory queue in place of a real transport.
 */
#include "kavlo/isolation/records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "kavlo/isolation/session_channel.h"

namespace kavlo_isolation::records {
namespace {

using Bytes = std::vector<std::uint8_t>;
using K = RecordError::Kind;

// Gives a Hello body the decoder accepts, so a damaged copy fails only for what was changed. New
// values must stay valid: the frame limit and the nonce are nonzero, and sample_formats 3 is
// accepted where 4 is an unknown bit.
HelloBody hello() {
    HelloBody h;
    h.schema_hash = 11, h.abi_revision = 12, h.build_id = 13;
    h.package_major = 1, h.package_minor = 2, h.package_patch = 3;
    h.source_revision.fill(0xAB);
    h.os = 2, h.arch = 1;
    h.feature_hash = 14;
    h.sample_formats = 3;
    h.max_frames = 512, h.max_channels = 256, h.max_buses = 16, h.max_events = 4096, h.max_param_points = 64;
    h.audio_in_slots = h.audio_out_slots = h.command_slots = h.status_slots = 2;
    h.command_payload = 131096, h.status_payload = 4456576;
    h.nonce.fill(7);
    return h;
}

// The header takes generation before sequence, the reverse of these parameters. The result is cut
// from the largest frame size to the length encode_frame reports, so size checks and truncation
// errors see the real frame.
Bytes encode(const RecordBody& body, std::uint64_t sequence = 1, std::uint64_t generation = 9) {
    std::array<std::uint8_t, kLargestFrame> buffer{};
    const std::size_t length = encode_frame(FrameHeader{generation, sequence, 0}, body, buffer);
    return Bytes(buffer.begin(), buffer.begin() + length);
}

// Overwrites sizeof(T) bytes at an offset counted from the start of the frame; the body begins at
// 32. T must have the width of the field, and at + sizeof(T) must stay within b. The bytes go in
// host order, which has to match the wire for the expected values to come back.
template <class T>
void put(Bytes& b, std::size_t at, T value) {
    std::memcpy(b.data() + at, &value, sizeof(T));
}

TEST(FrameRecords, EveryBodyRoundTrips) {
    const std::vector<RecordBody> bodies = {
        Hello{hello()},
        HelloAck{hello()},
        RegionOffer{3, 262592, 2, 131200, 131096, 1, 512, 2},
        RegionReady{4, 1},
        Prepare{48000.0, 512, 2, 1},
        PrepareAck{1, 64, 4800},
        OfflineProcess{1, 256},
        RealtimeStart{},
        RealtimeStop{},
        Shutdown{},
        FaultBody{5, 7, 0xFFFFFFFFFFFFFFFF, 3},
        Marker{42},
    };
    for (const RecordBody& body : bodies) {
        // Sequence 77 and the default generation 9 differ, so swapping the two header fields would
        // show up below.
        const Bytes bytes = encode(body, 77);
        EXPECT_EQ(bytes.size(), 32 + kBodyLengths[body.index()]);
        auto decoded = decode_frame(bytes);
        ASSERT_TRUE(decoded) << body.index() << ": " << debug_text_of(decoded.error());
        const auto& frame = std::get<DecodedFrame>(*decoded);
        EXPECT_EQ(frame.body, body);
        // The wire kind is the variant index plus one, for example 4 for RegionReady and 8 for
        // RealtimeStart. Reordering the alternatives of RecordBody would therefore renumber the
        // protocol.
        EXPECT_EQ(frame.kind, body.index() + 1);
        EXPECT_EQ(frame.sequence, 77u);
        EXPECT_EQ(frame.generation, 9u);
    }
    // Literal sizes catch a change that kBodyLengths would hide by changing along with the
    // encoder: a bare header is 32 bytes, and Hello adds 148.
    EXPECT_EQ(encode(Shutdown{}).size(), 32u);
    EXPECT_EQ(encode(Hello{hello()}).size(), 180u);
}

// One way to spoil a valid frame. The damage function edits the encoded bytes in place and may
// also shorten them; as a plain function pointer it takes only lambdas without captures.
struct Damage {
    const char* name;
    RecordBody body;
    void (*damage)(Bytes&);
    RecordError expected;
};

// Some cases also fix the order of checks. A Shutdown claiming 257 body bytes gives FrameTooLarge,
// so the size cap comes before the length set for its kind. A RegionReady claiming 12 bytes in a
// 40-byte buffer gives BodyLengthMismatch although 32 + 12 = 44 bytes are not there, so that check
// comes before truncation.
TEST(FrameRecords, DamagedFramesAreRefusedWithTheirError) {
    // Truncated carries the needed length and then the present one: an offer takes 32 + 36 bytes,
    // so cutting it to 40 yields 68 and 40. ZeroValue also covers negative rates, while NaN has
    // its own error.
    const Damage cases[] = {
        {"magic", Shutdown{}, [](Bytes& b) { b[0] = 'X'; }, RecordError::of(K::BadMagic, 0x43525658)},
        {"version 1.1", Shutdown{}, [](Bytes& b) { put<std::uint16_t>(b, 6, 1); },
         RecordError::of(K::UnsupportedVersion, 1, 1)},
        {"flags 2 on a known kind", Shutdown{}, [](Bytes& b) { put<std::uint16_t>(b, 10, 2); },
         RecordError::of(K::UnknownFlags, 2)},
        {"body above 256", Shutdown{}, [](Bytes& b) { put<std::uint32_t>(b, 12, 257); },
         RecordError::of(K::FrameTooLarge, 257)},
        {"generation 0", Shutdown{}, [](Bytes& b) { put<std::uint64_t>(b, 16, 0); },
         RecordError::of(K::ZeroGeneration)},
        {"ready with a 12-byte body", RegionReady{1, 1}, [](Bytes& b) { put<std::uint32_t>(b, 12, 12); },
         RecordError::of(K::BodyLengthMismatch, 4, 8, 12)},
        {"offer cut short", RegionOffer{1, 1, 1, 1, 1, 1, 1, 1}, [](Bytes& b) { b.resize(40); },
         RecordError::of(K::Truncated, 68, 40)},
        {"unknown required kind", Shutdown{},
         [](Bytes& b) {
             // The decoder does not know kind 13. Flag bit 1 marks the record as required, which
             // turns a skip into a refusal.
             put<std::uint16_t>(b, 8, 13);
             put<std::uint16_t>(b, 10, 1);
         },
         RecordError::of(K::UnknownRequiredRecord, 13)},
        {"offer role 5", RegionOffer{1, 1, 1, 1, 1, 1, 1, 1}, [](Bytes& b) { put<std::uint32_t>(b, 32, 5); },
         RecordError::named(K::InvalidDiscriminant, "region_offer.role", 5)},
        {"offer stride 0", RegionOffer{1, 1, 1, 1, 1, 1, 1, 1}, [](Bytes& b) { put<std::uint32_t>(b, 48, 0); },
         RecordError::named(K::ZeroValue, "region_offer.slot_stride")},
        {"ready without a guard", RegionReady{1, 1}, [](Bytes& b) { put<std::uint32_t>(b, 36, 0); },
         RecordError::named(K::NotAccepted, "region_ready.guard_installed", 0)},
        {"prepare at NaN", Prepare{48000, 1, 1, 1}, [](Bytes& b) { put<double>(b, 32, NAN); },
         RecordError::named(K::NonFinite, "prepare.sample_rate")},
        {"prepare at -48000", Prepare{48000, 1, 1, 1}, [](Bytes& b) { put<double>(b, 32, -48000.0); },
         RecordError::named(K::ZeroValue, "prepare.sample_rate")},
        {"prepare in mode 3", Prepare{48000, 1, 1, 1}, [](Bytes& b) { put<std::uint32_t>(b, 48, 3); },
         RecordError::named(K::InvalidDiscriminant, "prepare.process_mode", 3)},
        {"refused preparation", PrepareAck{1, 0, 0}, [](Bytes& b) { put<std::uint32_t>(b, 32, 0); },
         RecordError::named(K::NotAccepted, "prepare_ack.accepted", 0)},
        {"offline lap of no frames", OfflineProcess{0, 1}, [](Bytes& b) { put<std::uint32_t>(b, 36, 0); },
         RecordError::named(K::ZeroValue, "offline_process.frame_count")},
        {"fault operation 8", FaultBody{1, 1, 0, 0}, [](Bytes& b) { put<std::uint32_t>(b, 36, 8); },
         RecordError::named(K::InvalidDiscriminant, "fault.operation", 8)},
        {"hello reserved before all else", Hello{hello()},
         [](Bytes& b) {
             // Two fields are damaged at once, the reserved one at byte 62 and another at byte 86.
             // The reserved error must win whatever else is wrong in the body.
             put<std::uint16_t>(b, 62, 1);
             b[32 + 54] = 9;
         },
         RecordError::named(K::ReservedNonZero, "hello.reserved")},
        {"hello sample formats 4", Hello{hello()}, [](Bytes& b) { put<std::uint32_t>(b, 96, 4); },
         RecordError::named(K::UnknownBits, "hello.sample_formats", 4)},
        {"hello without frames", Hello{hello()}, [](Bytes& b) { put<std::uint32_t>(b, 100, 0); },
         RecordError::named(K::ZeroValue, "hello.max_frames")},
        {"hello atomics 2", Hello{hello()}, [](Bytes& b) { put<std::uint32_t>(b, 144, 2); },
         RecordError::named(K::UnknownBits, "hello.required_atomics", 2)},
        {"hello zero nonce", Hello{hello()}, [](Bytes& b) { std::fill(b.begin() + 148, b.end(), 0); },
         RecordError::of(K::ZeroNonce)},
    };
    for (const Damage& c : cases) {
        Bytes bytes = encode(c.body);
        c.damage(bytes);
        auto decoded = decode_frame(bytes);
        ASSERT_FALSE(decoded) << c.name;
        EXPECT_EQ(decoded.error(), c.expected) << c.name << ": " << debug_text_of(decoded.error());
    }
    // These 31 zero bytes have no valid magic either, so the header length must be checked before
    // the magic is read.
    EXPECT_EQ(decode_frame(Bytes(31)).error(), RecordError::of(K::Truncated, 32, 31));
}

TEST(FrameRecords, AnOptionalUnknownKindIsSkipped) {
    Bytes bytes = encode(Marker{1});
    // Only the kind changes and the required bit stays clear, so the decoder reports a
    // SkippedRecord with the kind it met instead of an error.
    put<std::uint16_t>(bytes, 8, 13);
    auto decoded = decode_frame(bytes);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(std::get<SkippedRecord>(*decoded).kind, 13);
}

TEST(FrameRecords, OffersAreComparedFieldByField) {
    const RegionOffer ours{3, 262592, 2, 131200, 131096, 1, 512, 2};
    RegionOffer theirs = ours;
    theirs.max_frames = 1;  // not compared here
    EXPECT_TRUE(check_offer(theirs, ours));
    theirs.slot_stride = 1;
    // Two compared fields now differ, and the error names slot_stride, the one checked first.
    theirs.payload_capacity = 1;
    EXPECT_EQ(check_offer(theirs, ours).error(), RecordError::named(K::OfferLayoutMismatch, "slot_stride"));
}

}  // namespace
}  // namespace kavlo_isolation::records

namespace kavlo_isolation::session {
namespace {

using records::RecordError;
using K = RecordError::Kind;

// Encodes a bodiless frame whose default generation matches the channels in the admission tests,
// leaving the sequence as the usual variable.
std::vector<std::uint8_t> frame(std::uint64_t sequence, std::uint64_t generation = 5) {
    std::array<std::uint8_t, records::kLargestFrame> buffer{};
    const std::size_t n = records::encode_frame({generation, sequence, 0}, records::Shutdown{}, buffer);
    return {buffer.begin(), buffer.begin() + n};
}

// Gives null when the error is not a record error. The pointer refers into e, so it must not
// outlive it.
const RecordError* record_error(const SessionBootstrapError& e) {
    const auto* r = e.as<bootstrap::Record>();
    return r ? &r->error : nullptr;
}

// The first constructor argument is the sequence the channel expects next. After 1 and 2 it wants
// 3, so a repeated 2 counts as a gap with wanted 3 and received 2. The correct frame 3 is then
// refused too, because a poisoned channel does not recover.
TEST(SessionChannelAdmission, AGapPoisonsTheChannelForGood) {
    SessionChannel channel(1, 5, 5, 0);
    ASSERT_TRUE(channel.accept_control_frame(records::kFrameControlKind, frame(1)));
    ASSERT_TRUE(channel.accept_control_frame(records::kFrameControlKind, frame(2)));
    auto gap = channel.accept_control_frame(records::kFrameControlKind, frame(2));
    ASSERT_FALSE(gap);
    EXPECT_EQ(*record_error(gap.error()), RecordError::of(K::SequenceGap, 3, 2));
    auto later = channel.accept_control_frame(records::kFrameControlKind, frame(3));
    EXPECT_EQ(*record_error(later.error()), RecordError::of(K::ChannelPoisoned));
}

// A worker channel expects sequence 2 first. The three refused frames do not use that number up,
// so a good frame 2 still passes afterwards.
TEST(SessionChannelAdmission, RefusalsBeforeTheSequenceCheckLeaveTheChannelUsable) {
    SessionChannel channel = SessionChannel::for_worker(5);
    auto kind = channel.accept_control_frame(0x80000503, frame(2));
    EXPECT_EQ(kind.error().as<bootstrap::UnexpectedControlKind>()->kind, 0x80000503u);
    auto bad = frame(2);
    bad[0] = 0;
    EXPECT_TRUE(record_error(channel.accept_control_frame(records::kFrameControlKind, bad).error()));
    auto skipped = frame(2);
    // Byte 8 is the low byte of the kind. The decoder would skip this optional record, but the
    // channel does not tolerate skips and answers with a Compose error.
    skipped[8] = 13;
    auto compose = channel.accept_control_frame(records::kFrameControlKind, skipped);
    ASSERT_TRUE(compose.error().as<bootstrap::Compose>());
    EXPECT_EQ(compose.error().as<bootstrap::Compose>()->error.first, 13u);
    EXPECT_FALSE(channel.poisoned());
    EXPECT_TRUE(channel.accept_control_frame(records::kFrameControlKind, frame(2)));
    // The sequence is right here and only the generation is wrong, which is enough to poison the
    // channel.
    auto other = channel.accept_control_frame(records::kFrameControlKind, frame(3, 6));
    EXPECT_EQ(*record_error(other.error()), RecordError::of(K::GenerationMismatch, 5, 6));
    EXPECT_TRUE(channel.poisoned());
}

// Sequence numbers do not wrap round. Once the largest value is admitted nothing can follow it, so
// even frame 1 gets SequenceWrap rather than a gap.
TEST(SessionChannelAdmission, TheLastSequenceLeavesNoneToAdmit) {
    SessionChannel channel(UINT64_MAX, 5, 5, 0);
    ASSERT_TRUE(channel.accept_control_frame(records::kFrameControlKind, frame(UINT64_MAX)));
    auto wrap = channel.accept_control_frame(records::kFrameControlKind, frame(1));
    EXPECT_EQ(*record_error(wrap.error()), RecordError::of(K::SequenceWrap));
}

/// A control channel that hands what one side sends to the other.
struct Loopback {
    // Holds frames oldest first. Both directions would share it, so a test should send one way at
    // a time.
    std::vector<tunla::session::ControlFrame> queue;
    base::Result<void, tunla::session::SessionFailure> send_control(std::uint32_t kind,
                                                                    std::span<const std::uint8_t> payload,
                                                                    tunla::session::AbsoluteDeadline) {
        queue.push_back({{payload.begin(), payload.end()}, kind});
        return {};
    }
    // An empty queue reports an expired deadline at once instead of waiting, which keeps the tests
    // free of real time.
    base::Result<tunla::session::ControlFrame, tunla::session::SessionFailure> receive_control(
        tunla::session::AbsoluteDeadline) {
        if (queue.empty()) {
            tunla::session::SessionFailure failure;
            failure.reason.kind = tunla::session::SessionError::Kind::DeadlineExpired;
            return base::fail(failure);
        }
        auto front = queue.front();
        queue.erase(queue.begin());
        return front;
    }
};

TEST(SessionChannelTransport, HostFramesReachTheWorkerInOrder) {
    SessionChannel host = SessionChannel::for_host(9);
    SessionChannel worker = SessionChannel::for_worker(9);
    Loopback wire;
    const tunla::session::AbsoluteDeadline deadline;
    ASSERT_TRUE(host.send_frame(wire, records::Prepare{48000, 256, 1, 2}, deadline));
    ASSERT_TRUE(host.send_frame(wire, records::RealtimeStart{}, deadline));
    auto prepare = worker.recv_frame(wire, deadline);
    ASSERT_TRUE(prepare);
    EXPECT_EQ(prepare->sequence, 2u);
    EXPECT_EQ(worker.recv_frame(wire, deadline)->kind, 8);
    // The queue is empty by now. The transport's failure must arrive as a Session error, distinct
    // from the Record errors for bad frames.
    auto none = worker.recv_frame(wire, deadline);
    ASSERT_TRUE(none.error().as<bootstrap::Session>());
    EXPECT_EQ(debug_text_of(SessionBootstrapError(bootstrap::RealtimePrepare{"x"})),
              "RealtimePrepare { reason: \"x\" }");
}

}  // namespace
}  // namespace kavlo_isolation::session
