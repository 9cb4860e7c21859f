/*
 * Packs and parses two fixed-size control records and picks the Audio Unit identity values out of
 * a list of environment entries. Both records open with eight magic bytes, and both decoders check
 * the exact length before loading from fixed offsets, then refuse values they do not know. The
 * functions share nothing but constants, so no call depends on an earlier one.
 */
#include "kavlo/isolation/protocol.h"

#include "kavlo/isolation/wire_bytes.h"

namespace kavlo_isolation::protocol {

namespace {

// The explicit length of 8 keeps the closing NUL in the view; built from the literal alone, it
// would stop after seven characters.
constexpr std::string_view kPolicyMagic{"KVOSPOL\0", 8};
constexpr std::string_view kInputModeMagic{"KVORIM1\0", 8};
constexpr std::uint32_t kPolicyVersion = 1;

}  // namespace

std::array<std::uint8_t, kStreamOpenPolicyBytes> encode_stream_open_policy(StreamOpenPolicy policy) {
    // The zero fill matters: bytes 16 to 23 are not written below, and the decoder refuses a frame
    // where they are nonzero.
    std::array<std::uint8_t, kStreamOpenPolicyBytes> bytes{};
    std::copy(kPolicyMagic.begin(), kPolicyMagic.end(), bytes.begin());
    wire::store(std::span<std::uint8_t>(bytes), 8, kPolicyVersion);
    wire::store(std::span<std::uint8_t>(bytes), 12, policy.flags);
    return bytes;
}

base::Result<StreamOpenPolicy, const char*> decode_stream_open_policy(std::span<const std::uint8_t> bytes) {
    if (bytes.size() != kStreamOpenPolicyBytes) {
        return base::fail("stream open policy frame has the wrong length");
    }
    if (!wire::has_magic(bytes, 0, kPolicyMagic)) {
        return base::fail("stream open policy magic does not match");
    }
    if (wire::load<std::uint32_t>(bytes, 8) != kPolicyVersion) {
        return base::fail("stream open policy version is unknown");
    }
    const auto flags = wire::load<std::uint32_t>(bytes, 12);
    // Flags 0 and 1 pass; 2 or 3 is refused whole, not masked down to the known bit.
    if (flags >= 2) {
        return base::fail("stream open policy carries unknown flags");
    }
    if (wire::load<std::uint64_t>(bytes, 16) != 0) {
        return base::fail("stream open policy reserved field is nonzero");
    }
    return StreamOpenPolicy{flags};
}

std::array<std::uint8_t, kRealtimeInputModeBytes> encode_realtime_input_mode(RealtimeInputMode mode) {
    std::array<std::uint8_t, kRealtimeInputModeBytes> bytes{};
    std::copy(kInputModeMagic.begin(), kInputModeMagic.end(), bytes.begin());
    wire::store(std::span<std::uint8_t>(bytes), 8, static_cast<std::uint32_t>(mode));
    return bytes;
}

base::Result<RealtimeInputMode, const char*> decode_realtime_input_mode(std::span<const std::uint8_t> bytes) {
    if (bytes.size() != kRealtimeInputModeBytes) {
        return base::fail("realtime input mode frame has the wrong length");
    }
    if (!wire::has_magic(bytes, 0, kInputModeMagic)) {
        return base::fail("realtime input mode magic does not match");
    }
    const auto mode = wire::load<std::uint32_t>(bytes, 8);
    // This bound relies on NoPlaneInput being the highest enumerator; a mode added after it would
    // be refused until the bound moves.
    if (mode > static_cast<std::uint32_t>(RealtimeInputMode::NoPlaneInput)) {
        return base::fail("realtime input mode discriminant is unknown");
    }
    return static_cast<RealtimeInputMode>(mode);
}

std::array<IdentityField, 5> lookup_audio_unit_identity_fields(std::span<const EnvironmentEntry> environment) {
    std::array<IdentityField, 5> fields;
    for (std::size_t i = 0; i < kAudioUnitIdentityNames.size(); ++i) {
        const std::string_view name = kAudioUnitIdentityNames[i];
        std::optional<std::string> found;
        IdentityField field = std::optional<std::string>();
        for (const auto& [entry_name, value] : environment) {
            if (entry_name != name) {
                continue;
            }
            // A second match is refused even when both values are equal, and the failure replaces
            // the value stored by the first. It marks this name alone; the other four are still
            // looked up.
            if (found) {
                field = base::fail("duplicate plug-in identity field");
                break;
            }
            found = value;
            field = found;
        }
        fields[i] = std::move(field);
    }
    return fields;
}

}  // namespace kavlo_isolation::protocol
