// What the effect chains of one audio export run with: the score's tempo map and time signatures for plug-ins
// that follow tempo, and the frame up to which a chain's tail may ring.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/result.h"
#include "quova/app/export/export_format.h"
#include "quova/app/export/staging.h"
#include "quova/audio/fx.h"
#include "quova/audio/fx_offline.h"
#include "quova/audio/transport.h"

namespace quova_app_export {

struct ExportInputs;
struct RawStemFile;
class RawBounce;

/// Effect tails may ring this long past the end of the performance.
inline constexpr double kEffectTailAllowanceSeconds = 30.0;

struct EffectContext {
    quova_audio::transport::TempoContext transport;
    /// ⌈(performance length + 30 s) × rate⌉: a stream's tail budget is this less its input frames.
    std::uint64_t frame_limit = 0;
    std::uint32_t sample_rate = 44'100;

    /// The frames of tail a stream of `input_frames` may still add.
    [[nodiscard]] std::uint64_t tail_budget(std::uint64_t input_frames) const {
        return frame_limit > input_frames ? frame_limit - input_frames : 0;
    }

    /// The context of an export of `stem_count` MIDI stems; none when no chain has a slot, and an error when a
    /// part chain has no separate signal to run on.
    [[nodiscard]] static base::Result<std::optional<EffectContext>, std::string> prepare(const ExportInputs& inputs,
                                                                                         std::size_t stem_count);
    /// A chain stream over the slots in a worker process, in blocks of 512 frames.
    [[nodiscard]] base::Result<quova_audio::fx_offline::EffectChainStream, std::string> open(
        const quova_audio::fx::EffectChain& slots) const;
    /// Runs the stem through the chain, tail included; the stem then names the processed file.
    [[nodiscard]] base::Result<void, std::string> process_raw(const quova_audio::fx::EffectChain& slots,
                                                              RawStemFile& stem, const ExportInputs& inputs,
                                                              const CancelFlag* cancel) const;
};

/// The mixed bounce through the master chain: stems mixed with their strips and the master gain, the chain, then
/// the soft clip and 16 bits; published at the target.
[[nodiscard]] base::Result<std::filesystem::path, std::string> write_master_mix(const ExportInputs& inputs,
                                                                                ExportFormat format,
                                                                                const std::filesystem::path& target,
                                                                                const RawBounce& bounce,
                                                                                const CancelFlag* cancel);

}  // namespace quova_app_export
