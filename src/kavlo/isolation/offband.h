// The variable-size records that travel beside the session frames on a worker's control channel: the worker's
// bus layout, speaker arrangements, plug-in metadata and editor readiness, the host's realtime capacities, and
// component states of any size, split into numbered chunks and closed by a record with the total and a digest.
// Each record is one control payload of its own kind and begins with an eight-byte magic; every bound is enforced
// on both sides, and every refusal is a fixed message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "base/fnv1a.h"
#include "base/result.h"
#include "kavlo/realtime/lanes.h"
#include "kavlo/routing.h"
#include "kavlo/vst3/id.h"
#include "tunla/session/session.h"

namespace kavlo_isolation::offband {

inline constexpr std::uint32_t kStateChunkKind = 0x80000501;
inline constexpr std::uint32_t kStateEndKind = 0x80000502;
inline constexpr std::uint32_t kBusLayoutKind = 0x80000503;
inline constexpr std::uint32_t kEditorReadyKind = 0x80000506;
inline constexpr std::uint32_t kRealtimeConfigKind = 0x80000507;
inline constexpr std::uint32_t kPluginMetadataKind = 0x8000050a;
inline constexpr std::uint32_t kSpeakerArrangementsKind = 0x8000050c;

inline constexpr std::size_t kSidebandFrameBound = 65'464;
inline constexpr std::size_t kStateChunkHeader = 20;
inline constexpr std::size_t kStateChunkPayload = kSidebandFrameBound - kStateChunkHeader;  // 65,444
inline constexpr std::uint64_t kStateBound = 268'435'456;                                   // 256 MiB
inline constexpr std::size_t kTransportBusBound = 256;
inline constexpr std::uint64_t kTransportChannelBound = 256;
inline constexpr std::size_t kRouteBound = 4096;
inline constexpr std::size_t kNameBound = 65'535;
inline constexpr std::size_t kStateEndBytes = 24;
inline constexpr std::size_t kRealtimeConfigBytes = 36;
inline constexpr std::size_t kEditorReadyBytes = 32;

static_assert(kStateChunkPayload == 65'444);

/// A refusal: one of the fixed messages of this file.
using Refusal = const char*;

/// One bus of the worker's plug-in as it crosses the wire. The speaker arrangement travels in its own record and
/// is merged in afterwards.
struct BusLayout {
    std::uint32_t channel_count = 0;
    bool is_main = false;
    bool is_default_active = false;
    kavlo::routing::BusRole role = kavlo::routing::BusRole::Main;
    bool active = false;
    std::string name;
    std::optional<std::uint64_t> speaker_arrangement;
    friend bool operator==(const BusLayout&, const BusLayout&) = default;
};

/// An audio bus as described by the plug-in, and an event bus (role other, active, channels capped at 32 bits).
[[nodiscard]] BusLayout bus_layout_of(const kavlo::routing::AudioBusInfo& bus, bool active);
[[nodiscard]] BusLayout bus_layout_of(const kavlo::routing::EventBusInfo& bus);
/// A received bus layout as the routing describes the bus at `index`: as an audio bus, or as an event bus.
[[nodiscard]] kavlo::routing::AudioBusInfo audio_bus_of(const BusLayout& layout, std::size_t index);
[[nodiscard]] kavlo::routing::EventBusInfo event_bus_of(const BusLayout& layout, std::size_t index);
/// An Audio Unit MIDI output: 16 channels, default-active and active, role other; the first one is main.
[[nodiscard]] BusLayout audio_unit_midi_output(std::string name, bool first);

/// A route as six words: source media type, bus and channel, then the target's (media 0 audio, 1 event).
struct RouteLayout {
    std::uint32_t source_media_type = 0;
    std::uint32_t source_bus_index = 0;
    std::uint32_t source_channel = 0;
    std::uint32_t target_media_type = 0;
    std::uint32_t target_bus_index = 0;
    std::uint32_t target_channel = 0;
    friend bool operator==(const RouteLayout&, const RouteLayout&) = default;
};

struct PluginMetadata {
    std::vector<BusLayout> audio_inputs;
    std::vector<BusLayout> event_inputs;
    std::vector<BusLayout> event_outputs;
    std::vector<RouteLayout> routes;
    friend bool operator==(const PluginMetadata&, const PluginMetadata&) = default;
};

struct SpeakerArrangements {
    std::vector<std::optional<std::uint64_t>> inputs;
    std::vector<std::optional<std::uint64_t>> outputs;
    friend bool operator==(const SpeakerArrangements&, const SpeakerArrangements&) = default;
};

[[nodiscard]] base::Result<std::vector<std::uint8_t>, Refusal> encode_bus_layout(std::span<const BusLayout> buses);
[[nodiscard]] base::Result<std::vector<BusLayout>, Refusal> decode_bus_layout(std::span<const std::uint8_t> bytes);

[[nodiscard]] base::Result<std::vector<std::uint8_t>, Refusal> encode_speaker_arrangements(
    std::span<const std::optional<std::uint64_t>> inputs, std::span<const std::optional<std::uint64_t>> outputs);
[[nodiscard]] base::Result<SpeakerArrangements, Refusal> decode_speaker_arrangements(
    std::span<const std::uint8_t> bytes);

[[nodiscard]] base::Result<std::vector<std::uint8_t>, Refusal> encode_plugin_metadata(const PluginMetadata& metadata);
[[nodiscard]] base::Result<PluginMetadata, Refusal> decode_plugin_metadata(std::span<const std::uint8_t> bytes);

/// The seven realtime capacities in their record order; each at least 1 and below 2^32.
[[nodiscard]] base::Result<std::vector<std::uint8_t>, Refusal> encode_realtime_config(
    const kavlo::realtime::RealtimeCapacities& capacities);
/// The worker's reading of one config record (a second one on a session is the caller's to refuse).
[[nodiscard]] base::Result<kavlo::realtime::RealtimeCapacities, Refusal> decode_realtime_config(
    std::span<const std::uint8_t> bytes);

/// Which plug-in the worker's editor side opened.
struct NoTarget {
    friend bool operator==(const NoTarget&, const NoTarget&) = default;
};
struct AudioUnitTarget {
    friend bool operator==(const AudioUnitTarget&, const AudioUnitTarget&) = default;
};
using EditorTarget = std::variant<NoTarget, kavlo::id::ClassId, AudioUnitTarget>;

struct EditorReady {
    bool accepted = false;
    bool has_view = false;
    EditorTarget target;
    friend bool operator==(const EditorReady&, const EditorReady&) = default;
};

/// The 32-byte record; a refusal carries no target and has_view clear.
[[nodiscard]] std::array<std::uint8_t, kEditorReadyBytes> encode_editor_ready(const EditorReady& ready);
[[nodiscard]] base::Result<EditorReady, Refusal> decode_editor_ready(std::span<const std::uint8_t> bytes);

/// Fills the reusable `buffer` with one chunk record: the chunk's offset in the whole state, then its bytes.
[[nodiscard]] base::Result<void, Refusal> encode_state_chunk_into(std::vector<std::uint8_t>& buffer,
                                                                  std::uint64_t offset,
                                                                  std::span<const std::uint8_t> bytes);

/// The 24-byte record that closes a transfer: its total length and the FNV-1a digest of all its bytes.
[[nodiscard]] std::array<std::uint8_t, kStateEndBytes> encode_state_end(std::uint64_t total, std::uint64_t digest);

/// A transfer ends with a chunk refusal or the session's own failure.
using SendStateError = std::variant<Refusal, tunla::session::SessionFailure>;

/// Sends `bytes` as chunks of at most 65,444 bytes and one end record over `session` (either end of a ready
/// session), through one reusable chunk buffer and with the digest computed on the way.
template <class ControlSession>
[[nodiscard]] base::Result<void, SendStateError> send_state(std::span<const std::uint8_t> bytes,
                                                            ControlSession& session,
                                                            tunla::session::AbsoluteDeadline deadline) {
    std::vector<std::uint8_t> chunk;
    chunk.reserve(kSidebandFrameBound);
    base::Fnv1a64 digest;
    std::uint64_t offset = 0;
    while (offset < bytes.size()) {
        const auto part = bytes.subspan(offset, std::min<std::size_t>(bytes.size() - offset, kStateChunkPayload));
        if (auto encoded = encode_state_chunk_into(chunk, offset, part); !encoded) {
            return base::fail(SendStateError(encoded.error()));
        }
        if (auto sent = session.send_control(kStateChunkKind, chunk, deadline); !sent) {
            return base::fail(SendStateError(std::move(sent.error())));
        }
        digest.update(part);
        offset += part.size();
    }
    const auto end = encode_state_end(offset, digest.value());
    if (auto sent = session.send_control(kStateEndKind, end, deadline); !sent) {
        return base::fail(SendStateError(std::move(sent.error())));
    }
    return {};
}

/// The receiving side of one chunked transfer: chunks in order and contiguous from 0, then one end record whose
/// total and digest match. A refusal discards what was gathered.
class StateAssembly {
  public:
    /// `bound` is the transfer's own limit; a chunk carrying the total past it is refused with `over_bound`.
    explicit StateAssembly(std::uint64_t bound = kStateBound,
                           Refusal over_bound = "received offline state exceeds the offline state bound")
        : bound_(bound), over_bound_(over_bound) {}

    [[nodiscard]] base::Result<void, Refusal> accept_chunk(std::span<const std::uint8_t> payload);
    /// The gathered bytes, once the end record matches them.
    [[nodiscard]] base::Result<std::vector<std::uint8_t>, Refusal> accept_end(std::span<const std::uint8_t> payload);

    [[nodiscard]] std::uint64_t received() const { return bytes_.size(); }

  private:
    std::vector<std::uint8_t> bytes_;
    base::Fnv1a64 digest_;
    std::uint64_t bound_;
    Refusal over_bound_;
};

using ReceiveStateError = std::variant<Refusal, tunla::session::SessionFailure>;

/// Receives one chunked transfer from `session` into `assembly`: chunks until the end record. A control payload of
/// any other kind ends the transfer with `non_state`.
template <class ControlSession>
[[nodiscard]] base::Result<std::vector<std::uint8_t>, ReceiveStateError> receive_state(
    ControlSession& session, tunla::session::AbsoluteDeadline deadline, StateAssembly& assembly, Refusal non_state) {
    for (;;) {
        auto frame = session.receive_control(deadline);
        if (!frame) {
            return base::fail(ReceiveStateError(std::move(frame.error())));
        }
        if (frame->kind == kStateEndKind) {
            auto done = assembly.accept_end(frame->payload);
            if (!done) {
                return base::fail(ReceiveStateError(done.error()));
            }
            return std::move(*done);
        }
        if (frame->kind != kStateChunkKind) {
            return base::fail(ReceiveStateError(non_state));
        }
        if (auto accepted = assembly.accept_chunk(frame->payload); !accepted) {
            return base::fail(ReceiveStateError(accepted.error()));
        }
    }
}

}  // namespace kavlo_isolation::offband
