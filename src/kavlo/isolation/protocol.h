// The control channel of a worker session: the kinds of its control messages, the two small records the session
// code builds itself (the stream open policy and the realtime input mode), and the lookup of the Audio Unit
// identity fields in a worker's environment.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "kavlo/isolation/layout.h"

namespace kavlo_isolation::protocol {

using layout::RegionRole;

/// Control message kinds.
namespace kinds {
inline constexpr std::uint32_t kFrame = 0x80000401;  // one "KVRC" frame record
inline constexpr std::uint32_t kStateChunk = 0x80000501;
inline constexpr std::uint32_t kStateEnd = 0x80000502;
inline constexpr std::uint32_t kBusLayout = 0x80000503;
inline constexpr std::uint32_t kEditorRequest = 0x80000504;
inline constexpr std::uint32_t kEditorReply = 0x80000505;
inline constexpr std::uint32_t kEditorReady = 0x80000506;
inline constexpr std::uint32_t kRealtimeConfig = 0x80000507;
inline constexpr std::uint32_t kRealtimeInputMode = 0x80000509;
inline constexpr std::uint32_t kPluginMetadata = 0x8000050a;
inline constexpr std::uint32_t kStreamOpenPolicy = 0x8000050b;
inline constexpr std::uint32_t kSpeakerArrangements = 0x8000050c;
}  // namespace kinds

inline constexpr std::size_t kStreamOpenPolicyBytes = 24;
inline constexpr std::size_t kRealtimeInputModeBytes = 12;

/// How the worker opens its stream; bit 0 asks it to capture the plug-in's emitted events.
struct StreamOpenPolicy {
    std::uint32_t flags = 0;  // 0 or 1
};

[[nodiscard]] std::array<std::uint8_t, kStreamOpenPolicyBytes> encode_stream_open_policy(StreamOpenPolicy policy);
/// Refusals in order: length, magic, version, unknown flags, reserved field.
[[nodiscard]] base::Result<StreamOpenPolicy, const char*> decode_stream_open_policy(
    std::span<const std::uint8_t> bytes);

enum class RealtimeInputMode : std::uint32_t {
    PlaneInput = 0,    // the worker reads an audio input block from the data plane every lap
    NoPlaneInput = 1,  // it reads none: its audio input channels total zero
};

[[nodiscard]] std::array<std::uint8_t, kRealtimeInputModeBytes> encode_realtime_input_mode(RealtimeInputMode mode);
/// Refusals in order: length, magic, discriminant.
[[nodiscard]] base::Result<RealtimeInputMode, const char*> decode_realtime_input_mode(
    std::span<const std::uint8_t> bytes);

/// The five Audio Unit identity names, in lookup order.
inline constexpr std::array<const char*, 5> kAudioUnitIdentityNames = {
    "KAVLO_AU_TYPE", "KAVLO_AU_SUBTYPE", "KAVLO_AU_MANUFACTURER", "KAVLO_AU_NAME", "KAVLO_AU_VERSION"};

using EnvironmentEntry = std::pair<std::string, std::string>;
/// Absent, the value (not yet checked as text), or "duplicate plug-in identity field".
using IdentityField = base::Result<std::optional<std::string>, const char*>;

[[nodiscard]] std::array<IdentityField, 5> lookup_audio_unit_identity_fields(
    std::span<const EnvironmentEntry> environment);

}  // namespace kavlo_isolation::protocol
