// What a plug-in worker sends back, read by the application's decoders: the session's frame records, the editor
// service's requests and replies, the program identity snapshot, and a lap's audio block and command batch. The
// first byte picks the decoder; the rest is the message.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "kavlo/isolation/blockwire.h"
#include "kavlo/isolation/editor_records.h"
#include "kavlo/isolation/program_identity_wire.h"
#include "kavlo/isolation/records.h"

namespace {

namespace records = kavlo_isolation::records;
namespace blockwire = kavlo_isolation::blockwire;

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

void editor(std::span<const std::uint8_t> bytes) {
    (void)kavlo_isolation::editor::decode_editor_request(bytes);
    (void)kavlo_isolation::editor::decode_editor_reply(bytes);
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::span<const std::uint8_t> message(data + 1, size - 1);
    switch (data[0] % 5) {
        case 0:
            frame(message);
            break;
        case 1:
            editor(message);
            break;
        case 2:
            (void)kavlo_isolation::program_identity_wire::decode_program_identity_snapshot(message, 1);
            break;
        case 3:
            audio(message);
            break;
        default:
            commands(message);
            break;
    }
    return 0;
}
