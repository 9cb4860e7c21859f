// VST 3 preset files (.vstpreset): the class identifier of the plug-in they belong to, its component state and,
// optionally, its controller state, as chunks of a little-endian container. Reading checks every offset and
// size; writing produces the smallest file of the layout.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "kavlo/vst3/id.h"

namespace kavlo::user_preset {

/// The largest preset file: 256 MiB.
inline constexpr std::size_t kMaxPresetBytes = 268'435'456;

struct Vst3UserPresetError {
    enum class Kind : std::uint8_t { TooLarge, Malformed };
    Kind kind = Kind::Malformed;
    const char* reason = "";  // Malformed: one of the fixed reasons
    friend bool operator==(const Vst3UserPresetError& a, const Vst3UserPresetError& b) {
        return a.kind == b.kind && std::string_view(a.reason) == b.reason;
    }
};

[[nodiscard]] std::string message(const Vst3UserPresetError& error);

/// A preset read from a file's bytes; the states are views into those bytes.
struct Vst3UserPreset {
    id::ClassId class_id;
    std::span<const std::uint8_t> component_state;
    std::optional<std::span<const std::uint8_t>> controller_state;

    [[nodiscard]] static base::Result<Vst3UserPreset, Vst3UserPresetError> from_bytes(
        std::span<const std::uint8_t> bytes);
};

[[nodiscard]] base::Result<std::vector<std::uint8_t>, Vst3UserPresetError> encode_vst3_user_preset(
    const id::ClassId& class_id, std::span<const std::uint8_t> component_state,
    std::optional<std::span<const std::uint8_t>> controller_state);

}  // namespace kavlo::user_preset
