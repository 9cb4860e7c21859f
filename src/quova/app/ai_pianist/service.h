// The application's one owner of the AI pianist: where the model lives, the model loaded once on first need, the
// reference performances the humaniser follows (a few kept, keyed by the score's text), and a generation number
// that changes whenever performances made earlier may be stale.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "quova/performer/played_measure.h"
#include "quova/performer/reference.h"
#include "quova/virtuoso/pianist/pianist.h"

namespace quova_app_ai_pianist {

/// The model folder when it holds a converted model: QUOVA_VIRTUOSO_DIR when set, else the settings folder's
/// "models/virtuosonet".
[[nodiscard]] std::optional<std::filesystem::path> model_dir();

/// Where installations put the model, whatever QUOVA_VIRTUOSO_DIR says; none without a settings folder.
[[nodiscard]] std::optional<std::filesystem::path> standard_model_folder();

/// Twice the number of reloads and discoveries, plus one while an installed model is found: any change means
/// that performances made earlier may be out of date.
[[nodiscard]] std::uint64_t generation();

/// Forgets the loaded model and every kept performance, and advances the generation.
void reload();

using SharedReference = std::shared_ptr<const quova_performer::reference::ReferencePerformance>;

/// The pianist's performance of a MusicXML text as the humaniser's reference; nothing without a model or when the
/// score cannot be performed (said once on standard error, and remembered). `played` are the passes of the text's
/// own plain performance through its measures, the bars the reference must keep to; they follow from the text, so
/// a performance is kept by the text alone. Any thread; never waits for another performance.
[[nodiscard]] SharedReference reference_for(std::string_view musicxml,
                                            std::span<const quova_performer::PlayedMeasure> played);

/// The performance's passes through the written measures as the pianist reads them.
[[nodiscard]] std::vector<quova_virtuoso::score::musicxml::PlayedMeasure> pianist_passes(
    std::span<const quova_performer::PlayedMeasure> played);

/// A performance of the text as the humaniser's reference: the notes that map to pitched score notes, the
/// sustain pedal, the timeline and the score's piano parts.
[[nodiscard]] quova_performer::reference::ReferencePerformance reference_of(
    std::string_view musicxml, const quova_virtuoso::ScorePerformance& performed);

}  // namespace quova_app_ai_pianist
