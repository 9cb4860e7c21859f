// What a plug-in worker sends back, read by the application's decoders: the session's frame records, the editor
// service's requests and replies, the program identity snapshot, a lap's audio block, command batch and status
// payload with its emitted events, the sideband records of a preparation, and a chunked state transfer. The first
// byte picks the decoder; the rest is the message. Each of these records but the state transfer has one encoding,
// so whatever of them decodes must encode back to the very bytes it came from, less the fields the reader skips.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "kavlo/isolation/blockwire.h"
#include "kavlo/isolation/editor_records.h"
#include "kavlo/isolation/offband.h"
#include "kavlo/isolation/program_identity_wire.h"
#include "kavlo/isolation/protocol.h"
#include "kavlo/isolation/records.h"
#include "kavlo/isolation/state_sync.h"
#include "kavlo/isolation/wire_bytes.h"

namespace {

namespace records = kavlo_isolation::records;
namespace blockwire = kavlo_isolation::blockwire;
namespace offband = kavlo_isolation::offband;
namespace protocol = kavlo_isolation::protocol;
namespace statesync = kavlo_isolation::statesync;

/// Stops the run when a decoded value does not encode back to the bytes it was read from.
void require_same(std::span<const std::uint8_t> encoded, std::span<const std::uint8_t> original) {
    if (!std::equal(encoded.begin(), encoded.end(), original.begin(), original.end())) {
        std::abort();
    }
}

void frame(std::span<const std::uint8_t> bytes) {
    const auto decoded = records::decode_frame(bytes);
    if (!decoded) {
        return;
    }
    if (const auto* frame = std::get_if<records::DecodedFrame>(&*decoded)) {
        // A decoded frame encodes back to the same bytes.
        std::array<std::uint8_t, records::kLargestFrame> buffer{};
        const records::FrameHeader header{frame->generation, frame->sequence, frame->flags};
        const std::size_t length = records::encode_frame(header, frame->body, buffer);
        if (length != frame->total_length || !std::equal(buffer.begin(), buffer.begin() + length, bytes.begin())) {
            std::abort();
        }
    }
    if (bytes.size() >= records::kHeaderBytes) {
        (void)records::decode_hello(bytes.subspan(records::kHeaderBytes));
    }
}

/// A decoded editor reply's bytes as the encoder writes them: a drain reply's begin and end edits carry a value
/// field that the reader leaves unread, and that the writer fills with zero.
std::vector<std::uint8_t> written_reply(std::span<const std::uint8_t> bytes) {
    namespace editor = kavlo_isolation::editor;
    namespace wire = kavlo_isolation::wire;
    std::vector<std::uint8_t> written(bytes.begin(), bytes.end());
    constexpr std::size_t header = 24;
    constexpr std::size_t entry = 16;
    if (wire::load<std::uint32_t>(bytes, 8) != static_cast<std::uint32_t>(editor::EditorOperation::DrainEdits) ||
        wire::load<std::uint32_t>(bytes, 12) != 0) {
        return written;
    }
    for (std::size_t at = header; at + entry <= written.size(); at += entry) {
        if (written[at] != 2) {
            std::fill_n(written.begin() + static_cast<std::ptrdiff_t>(at + 8), 8, std::uint8_t{0});
        }
    }
    return written;
}

void editor(std::span<const std::uint8_t> bytes) {
    namespace editor = kavlo_isolation::editor;
    if (const auto request = editor::decode_editor_request(bytes)) {
        require_same(editor::encode_editor_request(request->request), bytes);
    }
    if (const auto reply = editor::decode_editor_reply(bytes)) {
        const auto encoded = editor::encode_editor_reply(*reply);
        require_same(encoded ? *encoded : std::vector<std::uint8_t>{}, written_reply(bytes));
    }
}

/// A snapshot the reader found coherent is written back as the very blob it came from.
void program_identity(std::span<const std::uint8_t> bytes) {
    namespace wire = kavlo_isolation::program_identity_wire;
    if (const auto snapshot = wire::decode_program_identity_snapshot(bytes, 1)) {
        const auto encoded = wire::encode_program_identity_snapshot(*snapshot);
        require_same(encoded ? *encoded : std::vector<std::uint8_t>{}, bytes);
    }
}

void audio(std::span<const std::uint8_t> bytes) {
    constexpr std::uint32_t max_frames = 64;
    std::array<std::array<float, max_frames>, 2> channels{};
    const std::array<std::span<float>, 2> outputs{channels[0], channels[1]};
    (void)blockwire::AudioBlock<float>::decode_bounded(bytes, max_frames, outputs);
}

void commands(std::span<const std::uint8_t> bytes) {
    std::array<kavlo::realtime::RealtimeCommand, 16> output{};
    (void)blockwire::CommandBatch::decode(bytes, static_cast<std::uint32_t>(output.size()), output);
}

// A status payload of a lap that began at the first record's stream frame, so that the records' own checks run; the
// event buses are a 16-channel one, a 4-channel one and one that refuses events.
void status(std::span<const std::uint8_t> bytes) {
    constexpr std::uint32_t max_events = 1;
    constexpr std::array<std::uint64_t, 3> topology{16, 4, 0};
    blockwire::EmittedLap lap{0, 256, topology};
    if (bytes.size() >= blockwire::kStatusHeaderBytes + 24) {
        lap.block_start = kavlo_isolation::wire::load<std::uint64_t>(bytes, blockwire::kStatusHeaderBytes + 16);
    }
    std::array<kavlo::emitted::EmittedEvent, max_events> events{};
    const auto decoded = blockwire::StatusEventBatch::decode(bytes, max_events, lap, events);
    if (!decoded) {
        return;
    }
    std::array<std::uint8_t, blockwire::kStatusHeaderBytes + max_events * blockwire::kEmittedRecordBytes> buffer{};
    const auto length = blockwire::StatusEventBatch::encode_into(
        std::span(events).first(decoded->event_count), decoded->status, decoded->statistics, buffer, max_events);
    if (!length) {
        std::abort();
    }
    require_same(std::span(buffer).first(*length), bytes);
}

/// The records a worker sends while it is prepared, and the host's capacities.
void sideband(std::uint8_t which, std::span<const std::uint8_t> bytes) {
    switch (which % 7) {
        case 0:
            if (const auto buses = offband::decode_bus_layout(bytes)) {
                const auto encoded = offband::encode_bus_layout(*buses);
                require_same(encoded ? *encoded : std::vector<std::uint8_t>{}, bytes);
            }
            break;
        case 1:
            if (const auto arrangements = offband::decode_speaker_arrangements(bytes)) {
                const auto encoded = offband::encode_speaker_arrangements(arrangements->inputs, arrangements->outputs);
                require_same(encoded ? *encoded : std::vector<std::uint8_t>{}, bytes);
            }
            break;
        case 2:
            if (const auto metadata = offband::decode_plugin_metadata(bytes)) {
                const auto encoded = offband::encode_plugin_metadata(*metadata);
                require_same(encoded ? *encoded : std::vector<std::uint8_t>{}, bytes);
            }
            break;
        case 3:
            if (const auto ready = offband::decode_editor_ready(bytes)) {
                require_same(offband::encode_editor_ready(*ready), bytes);
            }
            break;
        case 4:
            if (const auto capacities = offband::decode_realtime_config(bytes)) {
                const auto encoded = offband::encode_realtime_config(*capacities);
                require_same(encoded ? *encoded : std::vector<std::uint8_t>{}, bytes);
            }
            break;
        case 5:
            if (const auto policy = protocol::decode_stream_open_policy(bytes)) {
                require_same(protocol::encode_stream_open_policy(*policy), bytes);
            }
            if (const auto mode = protocol::decode_realtime_input_mode(bytes)) {
                require_same(protocol::encode_realtime_input_mode(*mode), bytes);
            }
            break;
        default:
            if (const auto reply = statesync::decode_state_sync_reply(bytes)) {
                require_same(statesync::encode_state_sync_reply(*reply), bytes);
            }
            break;
    }
}

/// A chunked state transfer: records of a one-byte kind (even a chunk, odd the end record) and a two-byte length.
/// A transfer that completes holds exactly the bytes of its chunks.
void state_transfer(std::span<const std::uint8_t> bytes) {
    offband::StateAssembly assembly;
    std::vector<std::uint8_t> sent;
    while (bytes.size() >= 3) {
        const bool end = (bytes[0] & 1) != 0;
        const std::size_t length = std::min<std::size_t>(bytes[1] | (std::size_t{bytes[2]} << 8), bytes.size() - 3);
        const auto payload = bytes.subspan(3, length);
        bytes = bytes.subspan(3 + length);
        if (end) {
            const auto state = assembly.accept_end(payload);
            if (state && *state != sent) {
                std::abort();
            }
            return;
        }
        if (!assembly.accept_chunk(payload)) {
            return;
        }
        sent.insert(sent.end(), payload.begin() + offband::kStateChunkHeader, payload.end());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::span<const std::uint8_t> message(data + 1, size - 1);
    switch (data[0] % 8) {
        case 0:
            frame(message);
            break;
        case 1:
            editor(message);
            break;
        case 2:
            program_identity(message);
            break;
        case 3:
            audio(message);
            break;
        case 4:
            commands(message);
            break;
        case 5:
            status(message);
            break;
        case 6:
            if (!message.empty()) {
                sideband(message[0], message.subspan(1));
            }
            break;
        default:
            state_transfer(message);
            break;
    }
    return 0;
}
