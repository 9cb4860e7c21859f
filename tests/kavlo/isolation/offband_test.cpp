/*
 * Fixes the byte layout and refusal messages of several records by encoding values, altering
 * chosen bytes and decoding the result. A value must survive the round trip, and a damaged copy
 * must give one exact message, which also pins the order of the checks. The state transfer tests
 * send a blob as chunk frames followed by an end record, keep the frames, and feed them, whole or
 * altered, to an assembly. The offsets used here are wire positions, so a change of layout means
 * reworking them.
 */
#include "kavlo/isolation/offband.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <vector>

namespace kavlo_isolation::offband {
namespace {

using Bytes = std::vector<std::uint8_t>;

BusLayout bus(std::uint32_t channels, std::string name = {}) {
    return BusLayout{channels, true, true, kavlo::routing::BusRole::Main, true, std::move(name), std::nullopt};
}

TEST(BusLayoutRecord, TheFullTransportBoundCrossesAndOneMoreDoesNot) {
    std::vector<BusLayout> buses(256, bus(1));
    buses[3].name = "Sidechain";
    buses[3].role = kavlo::routing::BusRole::AuxInput;
    auto bytes = encode_bus_layout(buses);
    ASSERT_TRUE(bytes);
    // A 12-byte header, 256 entries of 10 fixed bytes (2560), and the 9 letters of the one name.
    EXPECT_EQ(bytes->size(), 12u + 2560 + 9);
    EXPECT_EQ(*decode_bus_layout(*bytes), buses);

    // The 256 buses already carry 256 channels, the channel limit, so the extra bus has none and
    // the bus count is the limit that breaks.
    buses.push_back(bus(0));
    EXPECT_STREQ(encode_bus_layout(buses).error(), "offline bus layout to send exceeds the transport bus bound");
    Bytes too_many = *bytes;
    // The count starts at byte 8, low byte first, so 0x0101 replaces the encoder's 0x0100.
    too_many[8] = 1, too_many[9] = 1;  // 257 buses
    EXPECT_STREQ(decode_bus_layout(too_many).error(), "received offline bus layout exceeds the transport bus bound");
}

TEST(BusLayoutRecord, ChannelBoundIsCheckedAfterTheEntrysName) {
    const std::vector<BusLayout> wide = {bus(200), bus(57, "x")};
    EXPECT_STREQ(encode_bus_layout(wide).error(), "offline bus layout to send exceeds the transport channel bound");
    Bytes bytes = *encode_bus_layout(std::vector<BusLayout>{bus(200), bus(56, "x")});
    // The first entry starts at byte 12 and has no name, so it ends after 10 bytes and the second
    // one starts at 22.
    bytes[22] = 57;  // the second entry's channel count: 257 in all
    EXPECT_STREQ(decode_bus_layout(bytes).error(), "received offline bus layout exceeds the transport channel bound");
    bytes.pop_back();  // now the name runs past the end, which is found first
    EXPECT_STREQ(decode_bus_layout(bytes).error(), "offline bus layout frame is short for a bus name");
}

TEST(BusLayoutRecord, DamagedEntriesAreRefused) {
    // The entry starts at byte 12: the channel count takes 12 to 15, flags and role 16 to 19, the
    // name length 20 and 21, and the name starts at 22. A field added to the entry moves the
    // offsets in the table.
    const Bytes good = *encode_bus_layout(std::vector<BusLayout>{bus(2, "Main")});
    struct Case {
        std::size_t at;
        std::uint8_t value;
        const char* text;
    } cases[] = {
        {16, 2, "offline bus layout main flag is not a boolean"},
        {17, 2, "offline bus layout default-active flag is not a boolean"},
        {18, 4, "offline bus layout role is invalid"},
        {19, 9, "offline bus layout active flag is not a boolean"},
        {22, 0xFF, "offline bus layout name is not UTF-8"},
        {0, 'X', "offline bus layout magic does not match"},
    };
    for (const Case& c : cases) {
        Bytes bytes = good;
        bytes[c.at] = c.value;
        EXPECT_STREQ(decode_bus_layout(bytes).error(), c.text);
    }
    Bytes trailing = good;
    trailing.push_back(0);
    EXPECT_STREQ(decode_bus_layout(trailing).error(), "offline bus layout frame has trailing bytes");
    // Eleven bytes is one short of the header, so the length must be checked before the bus count
    // is read.
    EXPECT_STREQ(decode_bus_layout(Bytes(good.begin(), good.begin() + 11)).error(),
                 "offline bus layout frame is too short for its header");
}

TEST(SpeakerArrangementRecord, RoundTripsAndKeepsAbsentEntriesCanonical) {
    const std::vector<std::optional<std::uint64_t>> in = {std::nullopt, 3};
    const std::vector<std::optional<std::uint64_t>> out = {0x3F};
    Bytes bytes = *encode_speaker_arrangements(in, out);
    // Three entries of 9 bytes, a presence flag and an 8-byte value, follow a 16-byte header.
    EXPECT_EQ(bytes.size(), 16u + 27);
    auto decoded = decode_speaker_arrangements(bytes);
    EXPECT_EQ(decoded->inputs, in);
    EXPECT_EQ(decoded->outputs, out);
    // Byte 16 is the first entry's flag, 0 for absent, and its value starts at 17. An absent entry
    // must hold a zero value, which leaves one encoding for it.
    bytes[17] = 1;
    EXPECT_STREQ(decode_speaker_arrangements(bytes).error(), "absent speaker arrangement is not canonical");
    bytes[17] = 0, bytes[16] = 2;
    EXPECT_STREQ(decode_speaker_arrangements(bytes).error(), "speaker arrangement presence flag is not a boolean");
    // The flag is still 2, yet the length is reported: the counts are checked against the frame
    // size before the entries are read.
    bytes.pop_back();
    EXPECT_STREQ(decode_speaker_arrangements(bytes).error(),
                 "speaker arrangement frame length disagrees with its counts");
}

TEST(PluginMetadataRecord, RoundTripsAndRefusesTrailingBytes) {
    PluginMetadata m;
    m.audio_inputs = {bus(2, "In")};
    m.event_inputs = {BusLayout{16, true, true, kavlo::routing::BusRole::Other, true, "MIDI Input", std::nullopt}};
    m.event_outputs = {audio_unit_midi_output("Out", true)};
    m.routes = {RouteLayout{0, 0, 1, 0, 0, 1}, RouteLayout{1, 0, 0, 0, 0, 0}};
    Bytes bytes = *encode_plugin_metadata(m);
    EXPECT_EQ(*decode_plugin_metadata(bytes), m);
    Bytes trailing = bytes;
    trailing.push_back(0);
    EXPECT_STREQ(decode_plugin_metadata(trailing).error(),
                 "plugin metadata frame length disagrees with its route count");
    EXPECT_STREQ(decode_plugin_metadata(std::span(bytes).first(23)).error(),
                 "plugin metadata frame is too short for its header");
    // After the 24-byte header, 30 bytes leave six for the first bus entry, fewer than its ten
    // fixed bytes.
    EXPECT_STREQ(decode_plugin_metadata(std::span(bytes).first(30)).error(),
                 "plugin metadata frame is short for a bus entry");
    Bytes role = bytes;
    // The role is at offset 6 of a bus entry, as in the bus layout record, where 12 + 6 gives byte
    // 18.
    role[24 + 6] = 4;
    EXPECT_STREQ(decode_plugin_metadata(role).error(), "offline bus layout role is invalid");
    m.routes.resize(4097);
    EXPECT_STREQ(encode_plugin_metadata(m).error(), "plugin metadata exceeds the item-count bound");
    PluginMetadata large;
    // Two names of 40000 bytes pass the limit on a single name but add up to 80000, which is over
    // the frame bound.
    large.audio_inputs.assign(2, bus(1, std::string(40000, 'n')));
    EXPECT_STREQ(encode_plugin_metadata(large).error(), "plugin metadata exceeds the sideband frame bound");
    // The record's size is judged once it is written, so a name past the wire bound is named even behind buses
    // that already fill the frame.
    large.audio_inputs.push_back(bus(1, std::string(65536, 'n')));
    EXPECT_STREQ(encode_plugin_metadata(large).error(), "plugin metadata bus name exceeds the wire bound");
}

TEST(PluginMetadataRecord, InputChannelsBeyondTheTransportBoundAreRefused) {
    // The host sizes its input staging from these counts, so a worker may not claim more than a session carries.
    PluginMetadata m;
    m.audio_inputs = {bus(200, "Main"), bus(56, "Side")};
    EXPECT_TRUE(decode_plugin_metadata(*encode_plugin_metadata(m)));
    // The encoder still accepts 200 + 57 = 257 channels; it is the decoder that applies this
    // bound.
    m.audio_inputs[1].channel_count = 57;
    EXPECT_STREQ(decode_plugin_metadata(*encode_plugin_metadata(m)).error(),
                 "received plugin metadata exceeds the transport channel bound");
    m.audio_inputs = {bus(UINT32_MAX, "Huge")};
    EXPECT_STREQ(decode_plugin_metadata(*encode_plugin_metadata(m)).error(),
                 "received plugin metadata exceeds the transport channel bound");
}

TEST(RealtimeConfigRecord, TheFirstFieldInRecordOrderDecides) {
    kavlo::realtime::RealtimeCapacities c;
    Bytes bytes = *encode_realtime_config(c);
    EXPECT_EQ(bytes.size(), 36u);
    EXPECT_EQ(*decode_realtime_config(bytes), c);
    // 2^32 is one past the largest 32-bit value. Both fields are now bad and the message is about
    // this one, so it is checked before param_point_capacity.
    c.pending_capacity = std::uint64_t{1} << 32;
    c.param_point_capacity = 0;
    EXPECT_STREQ(encode_realtime_config(c).error(), "realtime config to send exceeds the wire bound");
    bytes[20] = bytes[21] = 0;
    EXPECT_STREQ(decode_realtime_config(bytes).error(), "received realtime config carries a zero capacity");
    bytes.push_back(0);
    // A zero capacity is still in the frame, so the length check must come first.
    EXPECT_STREQ(decode_realtime_config(bytes).error(), "realtime config frame is not the documented length");
}

TEST(EditorReadyRecord, AcceptedFactsBelongToAcceptedRecords) {
    const EditorReady vst3{true, true, kavlo::id::ClassId{{1, 2, 3, 4}}};
    EXPECT_EQ(*decode_editor_ready(encode_editor_ready(vst3)), vst3);
    const EditorReady au{true, false, AudioUnitTarget{}};
    EXPECT_EQ(*decode_editor_ready(encode_editor_ready(au)), au);
    const EditorReady refused{false, false, NoTarget{}};
    EXPECT_EQ(*decode_editor_ready(encode_editor_ready(refused)), refused);

    const auto whole = encode_editor_ready(refused);
    EXPECT_STREQ(decode_editor_ready(std::span(whole).first(31)).error(), "editor ready frame length is wrong");
    auto bytes = encode_editor_ready(refused);
    // Byte 8, the accepted flag, stays 0, so a set byte 9 claims something a refused record may
    // not carry.
    bytes[9] = 1;
    EXPECT_STREQ(decode_editor_ready(bytes).error(), "rejected editor ready frame carries accepted-only facts");
    bytes = encode_editor_ready(au);
    bytes[20] = 1;
    EXPECT_STREQ(decode_editor_ready(bytes).error(), "AUv2 editor ready frame carries VST3 class bytes");
    // From here the damage builds up in one buffer. Each new message replaces the one before,
    // which shows the order: padding first, then the target kind, then whether an accepted record
    // has a target.
    bytes = encode_editor_ready(refused);
    bytes[8] = 1;
    EXPECT_STREQ(decode_editor_ready(bytes).error(), "accepted editor ready frame has no target");
    bytes[10] = 3;
    EXPECT_STREQ(decode_editor_ready(bytes).error(), "editor ready target kind is unknown");
    bytes[12] = 1;
    EXPECT_STREQ(decode_editor_ready(bytes).error(), "editor ready padding is not zero");
}

/// Records what a sender sends, as the peer would receive it.
struct Recorder {
    std::deque<tunla::session::ControlFrame> sent;
    base::Result<void, tunla::session::SessionFailure> send_control(std::uint32_t kind,
                                                                    std::span<const std::uint8_t> payload,
                                                                    tunla::session::AbsoluteDeadline) {
        // The payload is just a view, so it is copied; the sender may reuse its buffer for the
        // next chunk.
        sent.push_back({{payload.begin(), payload.end()}, kind});
        return {};
    }
};

// Plays frames into a new assembly up to the first end record and returns what accept_end gives. A
// frame of another kind is taken as a chunk, and the first refused chunk ends the run through TRY.
base::Result<Bytes, Refusal> receive(std::deque<tunla::session::ControlFrame> frames) {
    StateAssembly assembly;
    for (const auto& frame : frames) {
        if (frame.kind == kStateEndKind) {
            return assembly.accept_end(frame.payload);
        }
        TRY(assembly.accept_chunk(frame.payload));
    }
    return base::fail("no end record");
}

TEST(StateTransfer, ChunksAreContiguousAndTheEndRecordClosesThem) {
    for (std::size_t size : {std::size_t{0}, kStateChunkPayload, kStateChunkPayload + 1, std::size_t{200000}}) {
        Bytes state(size);
        for (std::size_t i = 0; i < size; ++i) {
            state[i] = static_cast<std::uint8_t>(i * 7);
        }
        Recorder recorder;
        ASSERT_TRUE(send_state(state, recorder, {}));
        // The chunk count is rounded up and one end record added: an empty state gives 0 + 1
        // frames, and one byte past a full chunk gives 2 + 1.
        EXPECT_EQ(recorder.sent.size(), (size + kStateChunkPayload - 1) / kStateChunkPayload + 1) << size;
        EXPECT_EQ(recorder.sent.back().kind, kStateEndKind);
        auto received = receive(recorder.sent);
        ASSERT_TRUE(received) << received.error();
        EXPECT_EQ(*received, state);
    }
    Recorder empty;
    ASSERT_TRUE(send_state({}, empty, {}));
    std::uint64_t digest = 0;
    // An empty state sends no chunk, so the first frame is the end record. Its digest is at byte
    // 16, after the total at byte 8.
    std::memcpy(&digest, empty.sent[0].payload.data() + 16, 8);
    EXPECT_EQ(digest, 0xcbf29ce484222325u);
}

/// Hands back what a sender sent, in order.
struct Replay {
    std::deque<tunla::session::ControlFrame> frames;
    base::Result<tunla::session::ControlFrame, tunla::session::SessionFailure> receive_control(
        tunla::session::AbsoluteDeadline) {
        // Running out of frames is a session failure, so a receiver that reads past the end record
        // fails instead of waiting.
        if (frames.empty()) {
            return base::fail(tunla::session::SessionFailure{});
        }
        auto front = frames.front();
        frames.pop_front();
        return front;
    }
};

TEST(StateTransfer, TheReceiverStopsAtTheEndRecordOrAForeignPayload) {
    Bytes state(70000, 3);
    Recorder recorder;
    ASSERT_TRUE(send_state(state, recorder, {}));
    Replay replay{recorder.sent};
    StateAssembly assembly;
    EXPECT_EQ(*receive_state(replay, {}, assembly, "a non-state frame arrived inside a state restore"), state);

    Replay foreign{recorder.sent};
    foreign.frames.insert(foreign.frames.begin() + 1, tunla::session::ControlFrame{{1}, 0x80000401});
    StateAssembly again;
    auto refused = receive_state(foreign, {}, again, "a non-state frame arrived inside a state restore");
    // The error holds either a refusal or a session failure, and std::get throws on the wrong one.
    // The text is the one the caller passed in.
    EXPECT_STREQ(std::get<Refusal>(refused.error()), "a non-state frame arrived inside a state restore");
}

TEST(StateTransfer, GapsRepeatsAndDigestsAreRefused) {
    // Ten bytes over one chunk give three frames: a full chunk, a 10-byte chunk and the end
    // record. The cases below each damage their own copy.
    Bytes state(kStateChunkPayload + 10, 5);
    Recorder recorder;
    ASSERT_TRUE(send_state(state, recorder, {}));
    auto frames = recorder.sent;

    auto gap = frames;
    // The second chunk should start at kStateChunkPayload; one more leaves a byte missing between
    // the two.
    std::uint64_t offset = kStateChunkPayload + 1;
    std::memcpy(gap[1].payload.data() + 8, &offset, 8);
    EXPECT_STREQ(receive(gap).error(), "offline state chunk leaves a gap in the received state");
    auto repeat = frames;
    repeat[1] = repeat[0];
    EXPECT_STREQ(receive(repeat).error(), "offline state chunk repeats bytes already received");
    auto digest = frames;
    digest.back().payload[16] ^= 1;
    EXPECT_STREQ(receive(digest).error(), "offline state end hash does not match the received state");
    auto total = frames;
    // The chunks and the digest still agree here, so a wrong total has to be caught by its own
    // check.
    total.back().payload[8] ^= 1;
    EXPECT_STREQ(receive(total).error(), "offline state end total does not match the received state");
    auto end = frames;
    end.back().payload.pop_back();
    EXPECT_STREQ(receive(end).error(), "offline state end frame is not the documented length");
    auto header = frames;
    header[0].payload.resize(19);
    EXPECT_STREQ(receive(header).error(), "offline state chunk frame is too short for its header");
    auto length = frames;
    length[1].payload.pop_back();
    EXPECT_STREQ(receive(length).error(), "offline state chunk frame length does not match its declared length");

    // The limit and the message come from the constructor. The first chunk alone is over 100
    // bytes, so it is refused on arrival and not at the end record.
    StateAssembly bounded(100, "sideband blob exceeds its operation-specific bound");
    EXPECT_STREQ(bounded.accept_chunk(frames[0].payload).error(), "sideband blob exceeds its operation-specific bound");
    std::vector<std::uint8_t> buffer;
    EXPECT_STREQ(encode_state_chunk_into(buffer, kStateBound, Bytes(1)).error(),
                 "offline state to send exceeds the offline state bound");
    // UINT64_MAX + 1 wraps to 0, which would pass a plain comparison with the bound, so the
    // overflow has its own refusal.
    EXPECT_STREQ(encode_state_chunk_into(buffer, UINT64_MAX, Bytes(1)).error(),
                 "offline state chunk offset to send overflows");
}

}  // namespace
}  // namespace kavlo_isolation::offband
