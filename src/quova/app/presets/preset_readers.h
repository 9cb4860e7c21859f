// Readers of the two preset file formats: the VST3 preset container (".vstpreset") and the Audio Unit preset
// property list (".aupreset"). They only read; each call works on its own open file and keeps no state.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "quova/app/presets/preset_target.h"

namespace quova_app_presets {

enum class PresetErrorKind : std::uint8_t {
    Unreadable,   // the system's reason: "could not read the preset: {}"
    Damaged,      // a fixed detail: "the preset is damaged ({})"
    Unsupported,  // a fixed detail: "unsupported preset ({})"
    TooLarge,     // "the preset is too large"
    OtherPlugin,  // "the preset belongs to another plug-in"
};

struct PresetError {
    PresetErrorKind kind = PresetErrorKind::Damaged;
    std::string detail;  // the system's reason for `Unreadable`, the fixed detail for `Damaged` and `Unsupported`

    [[nodiscard]] std::string display() const;
    friend bool operator==(const PresetError&, const PresetError&) = default;
};

using ChunkId = std::array<char, 4>;

/// One entry of a VST3 container's chunk list, checked to lie inside the file.
struct Vst3Chunk {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    ChunkId id{};
};

struct Vst3PresetLayout {
    PresetTarget target;  // always a VST3 class
    std::vector<Vst3Chunk> chunks;
};

struct AudioUnitPresetInfo {
    PresetTarget target;  // always an Audio Unit component
    std::optional<std::string> name;
};

/// The chunk holding the plug-in component's state, and the one holding the preset's description.
inline constexpr ChunkId component_chunk_id{'C', 'o', 'm', 'p'};
inline constexpr ChunkId info_chunk_id{'I', 'n', 'f', 'o'};

/// The largest preset file a load reads.
inline constexpr std::uint64_t preset_file_limit = 256ULL * 1024 * 1024;

/// Reads a VST3 container's header and chunk list from the open file `fd`, `length` bytes long.
[[nodiscard]] base::Result<Vst3PresetLayout, PresetError> read_vst3_layout(int fd, std::uint64_t length);

/// The `size` bytes at `offset`; `TooLarge` when `size` exceeds `limit` (a size equal to the limit is read).
[[nodiscard]] base::Result<std::vector<std::uint8_t>, PresetError> read_chunk(int fd, std::uint64_t offset,
                                                                              std::uint64_t size, std::uint64_t limit);

/// What an Audio Unit preset's bytes say about the component they are for and the preset's name.
[[nodiscard]] base::Result<AudioUnitPresetInfo, PresetError> parse_aupreset(std::string_view bytes);

/// The component state the preset file at `path` holds for `target`: a VST3 container's "Comp" chunk, or an
/// Audio Unit preset's whole file.
[[nodiscard]] base::Result<std::vector<std::uint8_t>, PresetError> preset_component_state(
    const std::filesystem::path& path, const PresetTarget& target);

}  // namespace quova_app_presets
