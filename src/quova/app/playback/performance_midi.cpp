#include "quova/app/playback/performance_midi.h"

#include "quova/app/ai_pianist/service.h"

#include "base/invariant.h"
#include "quova/performer/controls.h"
#include "quova/performer/humanize.h"
#include "stavel/document/document.h"

namespace quova_app_playback {

namespace {

/// Quarter notes between the onsets of adjacent notes of a rolled chord.
constexpr std::int64_t kArpeggioSpreadNumerator = 1;
constexpr std::int64_t kArpeggioSpreadDenominator = 40;

}  // namespace

stavel_performance::options::PerformanceOptions performance_compile_options() {
    auto options = stavel_performance::options::PerformanceOptions{}.with_arpeggio_adjacent_spread(
        stavel_model::ratio::Ratio{kArpeggioSpreadNumerator, kArpeggioSpreadDenominator});
    base::invariant(options.has_value(), "1/40 is a valid nonnegative spread");
    return *options;
}

stavel_midi::exporter::MidiExportOptions performance_midi_options() {
    stavel_midi::exporter::MidiExportOptions options;
    options.max_tracks = 65'535;
    options.max_events_per_track = 8'000'000;
    options.max_track_bytes = 536'870'912;
    options.max_file_bytes = 536'870'912;
    options.max_meta_payload_bytes = 268'435'455;
    options.max_lowered_events = 8'000'000;
    // The estimate grows with controls times instruments, far beyond the real event count of a pedalled piece;
    // a tighter bound leaves such a score silent.
    options.max_prepared_events = 2'000'000'000;
    options.max_diagnostics = 8'000'000;
    options.max_source_texts = 1'000'000;
    options.max_source_text_bytes = 128'000'000;
    options.format = stavel_midi::exporter::SmfFormat::Format1;
    return options;
}

namespace {

/// The plain performance of a parsed score and the order in which it plays the measures.
struct PlainPerformance {
    std::vector<std::uint8_t> bytes;
    std::vector<quova_performer::PlayedMeasure> played;
};

double quarters(const stavel_model::ratio::Ratio& value) {
    return static_cast<double>(value.num) / static_cast<double>(value.den);
}

/// Every pass of the plan through a written measure, in playing order: the humaniser's bars.
std::vector<quova_performer::PlayedMeasure> played_measures(const stavel_performance::plan::PerformancePlan& plan) {
    std::vector<quova_performer::PlayedMeasure> played;
    played.reserve(plan.occurrences.size());
    for (const stavel_performance::navigation::MeasureOccurrence& occurrence : plan.occurrences) {
        played.push_back({occurrence.measure, quarters(occurrence.start), quarters(occurrence.end - occurrence.start)});
    }
    return played;
}

/// Nothing when the score does not compile or encode.
std::optional<PlainPerformance> perform(const stavel_document::Document& document) {
    auto plan = document.compile_performance(performance_compile_options());
    if (!plan) {
        return std::nullopt;
    }
    auto bytes = stavel_midi::exporter::encode_bytes(*plan, performance_midi_options());
    if (!bytes) {
        return std::nullopt;
    }
    return PlainPerformance{std::move(*bytes), played_measures(*plan)};
}

}  // namespace

std::optional<std::vector<std::uint8_t>> native_midi(std::string_view musicxml) {
    auto document = stavel_document::Document::parse_str(musicxml);
    if (!document) {
        return std::nullopt;
    }
    auto performed = perform(*document);
    if (!performed) {
        return std::nullopt;
    }
    return std::move(performed->bytes);
}

std::optional<CleanMidi> native_midi_cleaned(std::string_view musicxml) {
    auto document = stavel_document::Document::parse_str(musicxml);
    if (!document) {
        return std::nullopt;
    }
    auto performed = perform(*document);
    if (!performed) {
        return std::nullopt;
    }
    auto cleaned = quova_performer::sanitize::sanitize(performed->bytes, musicxml);
    return CleanMidi{std::move(cleaned.bytes), std::move(cleaned.report), std::move(performed->played)};
}

Humanization humanization_of(std::string_view style, std::uint8_t swing_percent, std::uint8_t expression_percent,
                             const std::array<bool, 9>& layers) {
    Humanization h;
    h.style = quova_performer::style::from_name(style).value_or(quova_performer::style::PlaybackStyle::Default);
    h.swing_percent = swing_percent;
    h.expression_percent = expression_percent;
    h.layers = {layers[0], layers[1], layers[2], layers[3], layers[4], layers[5], layers[6], layers[7], layers[8]};
    return h;
}

std::optional<std::vector<std::uint8_t>> humanized_midi(std::string_view musicxml, const Humanization& humanization) {
    auto cleaned = native_midi_cleaned(musicxml);
    if (!cleaned) {
        return std::nullopt;
    }
    const quova_performer::HumanizeOptions options = quova_performer::controls::resolve_humanize_options(
        humanization.style, humanization.swing_percent, humanization.expression_percent, humanization.layers);
    // The AI pianist's style follows the pianist's own performance when the add-on is installed, and plays as
    // the humaniser alone shapes it otherwise.
    const quova_app_ai_pianist::SharedReference reference =
        humanization.style == quova_performer::style::PlaybackStyle::AiPianist
            ? quova_app_ai_pianist::reference_for(musicxml, cleaned->played)
            : nullptr;
    return quova_performer::humanize_with_reference(cleaned->bytes, musicxml, cleaned->played, options,
                                                    reference.get());
}

}  // namespace quova_app_playback
