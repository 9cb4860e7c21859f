// The export job: one export request and the path the musician picked become files on disk, or nothing at all.
// It runs on its own thread from a snapshot taken when the export started, so edits made meanwhile change nothing
// it writes, and it stops at its next check once the cancel flag is set.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "quova/app/export/export_format.h"
#include "quova/app/export/export_stem_plan.h"
#include "quova/app/export/page_layout.h"
#include "quova/app/export/staging.h"
#include "quova/app/playback/performance_midi.h"
#include "quova/app/racks/instrument_rack.h"
#include "quova/audio/fx.h"
#include "quova/audio/mixdown.h"

namespace quova_app_export {

/// What an export reads, taken on the UI thread when it starts; the texts are shared, not copied.
struct ExportInputs {
    std::shared_ptr<const std::string> abc;       ///< the document's ABC text (derived from MusicXML for such a source)
    std::shared_ptr<const std::string> musicxml;  ///< the compiled score: what every format but ABC engraves or plays
    std::vector<std::string> part_names;          ///< one a part, in part order
    /// The plug-in each part plays through, when it has one of its own.
    std::vector<std::optional<quova_app_racks::PartInstrument>> part_instruments;
    std::shared_ptr<const std::vector<quova_app_racks::InstrumentRack>> racks;
    std::shared_ptr<const quova_audio::fx::EffectGraphConfig> effects;  ///< part chains and the master chain
    /// Set when an effect's tail had to be cut at the end of what an export may add; read after the job.
    std::shared_ptr<std::atomic<bool>> tails_limited = std::make_shared<std::atomic<bool>>(false);
    std::size_t current_page = 0;              ///< the page the score view shows, from 0
    quova_render::EngravingOptions engraving;  ///< the score view's paper, notation size and breaks
    std::vector<quova_audio::mixdown::PartMixSnapshot> part_mixes;  ///< each part's mixer strip, in part order
    float master_gain = 1.0F;                                       ///< the transport's master volume
    bool reverb = true;  ///< the transport's reverb switch: the SoundFont's reverb and chorus
    quova_app_playback::Humanization humanization;  ///< the playback style, Swing, Expression and layers
};

/// The files written, in order, or a short text for the notice.
using ExportResult = base::Result<std::vector<std::filesystem::path>, std::string>;

/// Writes the export of `format` at `target`; the phases of plug-in renders go to `progress`, if given, and a file
/// the musician did not name is replaced only when `may_replace` agrees.
[[nodiscard]] ExportResult write_export_cancellable(const ExportInputs& inputs, ExportFormat format,
                                                    const ExportOptions& options, const std::filesystem::path& target,
                                                    const CancelFlag* cancel, const RenderProgress* progress = nullptr,
                                                    const ReplaceConsent* may_replace = nullptr);

/// Every export but a stems bounce: the one path written.
[[nodiscard]] base::Result<std::filesystem::path, std::string> export_to_path_inner(
    const ExportInputs& inputs, ExportFormat format, const ExportOptions& options, const std::filesystem::path& target,
    const CancelFlag* cancel, const RenderProgress* progress = nullptr, const ReplaceConsent* may_replace = nullptr);

}  // namespace quova_app_export
