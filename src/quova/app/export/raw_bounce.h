// An audio export first renders every part of the score into its own temporary raw stem beside the target:
// headerless little-endian 32-bit float stereo at 44.1 kHz, named so that no other export or process collides with
// it. The bounce owns its files and deletes them when it goes, whatever became of the export.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "base/unique_fd.h"
#include "quova/app/export/staging.h"
#include "quova/audio/mixdown.h"

namespace quova_app_export {

struct ExportInputs;

inline constexpr std::uint32_t kBounceSampleRate = 44'100;
inline constexpr std::uint16_t kBounceChannels = 2;

/// One part's raw render.
struct RawStemFile {
    std::filesystem::path path;
    std::size_t part_index = 0;
    std::uint64_t frames = 0;  ///< stereo frames written
};

class RawBounce {
  public:
    RawBounce() = default;
    RawBounce(RawBounce&&) noexcept = default;
    RawBounce& operator=(RawBounce&&) = delete;
    ~RawBounce();

    std::vector<RawStemFile> stems;

    /// A reader of stem `index` from its first frame.
    [[nodiscard]] base::Result<quova_audio::mixdown::RawF32Stem, std::string> open_one(std::size_t index) const;
    /// Readers of the first `count` stems, in order.
    [[nodiscard]] base::Result<std::vector<quova_audio::mixdown::RawF32Stem>, std::string> open_all(
        std::size_t count) const;
    /// The only stem carries every part of a score with two or more: the score's MIDI did not split into parts.
    [[nodiscard]] bool is_single_mix(std::size_t score_parts) const;
    [[nodiscard]] std::uint64_t longest() const;
};

/// Creates a new raw stem file beside the target, open for writing only.
[[nodiscard]] base::Result<std::pair<std::filesystem::path, base::UniqueFd>, std::string> create_raw_stem(
    const std::filesystem::path& target, std::uint64_t index);

/// Writes float samples as little-endian bytes through `scratch`.
[[nodiscard]] base::Result<void, std::string> write_raw_f32_samples(int file, std::vector<std::uint8_t>& scratch,
                                                                    std::span<const float> samples);

/// Renders every part of the snapshot's score through the SoundFont into raw stems, one a part in part order (or
/// the whole performance alone when the score's MIDI does not split into two or more parts).
[[nodiscard]] base::Result<RawBounce, std::string> render_raw_bounce_inner(const ExportInputs& inputs,
                                                                           const std::filesystem::path& target,
                                                                           const CancelFlag* cancel);

/// One display label a stem: the part's trimmed name, "Part {n}" for a blank one, "Mix" for a single mix stem.
[[nodiscard]] std::vector<std::string> raw_bounce_labels(std::span<const RawStemFile> stems, bool single_mix,
                                                         std::span<const std::string> part_names);

/// A label made safe for a file name: no path or shell-reserved characters, single spaces, at most 64
/// characters, "Part" when nothing is left.
[[nodiscard]] std::string sanitize_label(std::string_view label);

/// The stems written as stem files: every part stem whose part is not excluded.
[[nodiscard]] std::vector<std::size_t> stem_file_indices(std::span<const RawStemFile> stems,
                                                         std::span<const std::size_t> excluded_parts);

}  // namespace quova_app_export
