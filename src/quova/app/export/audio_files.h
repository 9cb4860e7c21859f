// Raw stems become audio files: one 16-bit WAV or FLAC mixed as the mixer plays the score, or one file a part with
// that part's gain and pan, every one as long as the longest, named beside the picked file.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "quova/app/export/export_format.h"
#include "quova/app/export/raw_bounce.h"
#include "quova/app/export/staging.h"
#include "quova/audio/mixdown.h"

namespace quova_app_export {

struct ExportInputs;

/// The mixer settings of one raw stem: its part's strip, a return's own settings, or neutral for a single mix
/// stem; mute and solo are cleared when they are to be ignored.
[[nodiscard]] quova_audio::mixdown::PartMixSnapshot raw_output_mix(const RawStemFile& stem, const ExportInputs& inputs,
                                                                   bool ignore_mute_and_solo, bool single_mix);

[[nodiscard]] std::vector<quova_audio::mixdown::PartMixSnapshot> raw_bounce_mixes(std::span<const RawStemFile> stems,
                                                                                  const ExportInputs& inputs,
                                                                                  bool single_mix);

/// What one audio file is mixed from.
struct RawMix {
    std::span<quova_audio::mixdown::RawF32Stem> readers;
    std::span<const quova_audio::mixdown::PartMixSnapshot> mixes;
    float master_gain = 1.0F;
    /// The file is lengthened with silence to this many frames.
    std::uint64_t minimum_frames = 0;
};

/// Mixes into the target's staging file and returns its path; on failure no staging file is left.
[[nodiscard]] base::Result<std::filesystem::path, std::string> stage_raw_mix(ExportFormat format,
                                                                             const std::filesystem::path& target,
                                                                             const RawMix& mix,
                                                                             const CancelFlag* cancel);

/// Mixes and publishes at the target.
[[nodiscard]] base::Result<std::filesystem::path, std::string> write_raw_mix_atomically_inner(
    ExportFormat format, const std::filesystem::path& target, const RawMix& mix, const CancelFlag* cancel);

/// The stem file names beside the target, "{file stem} - {label}.{extension}", distinct without regard to case.
[[nodiscard]] std::vector<std::filesystem::path> stem_targets(const std::filesystem::path& target,
                                                              std::span<const std::string> labels, ExportFormat format);

/// The whole mixed bounce at the target, through the master chain when it has a slot.
[[nodiscard]] base::Result<std::filesystem::path, std::string> write_mixed_bounce(const ExportInputs& inputs,
                                                                                  ExportFormat format,
                                                                                  const std::filesystem::path& target,
                                                                                  const CancelFlag* cancel,
                                                                                  const RenderProgress* progress);

/// One file a stem beside the target (every return, every part not heard through a shared-output bank),
/// published all or nothing; the files written, in stem order. Stem files that already exist are replaced only
/// when `may_replace` agrees.
[[nodiscard]] base::Result<std::vector<std::filesystem::path>, std::string> write_raw_bounce_stems(
    const ExportInputs& inputs, ExportFormat format, const std::filesystem::path& target, const CancelFlag* cancel,
    const RenderProgress* progress, const ReplaceConsent* may_replace = nullptr);

}  // namespace quova_app_export
