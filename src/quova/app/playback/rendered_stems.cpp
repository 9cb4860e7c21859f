/*
 * Prepares a score's stems, tempo and instrument routing without rendering audio. It checks for
 * cancellation at the start, after routing and before each slot, and returns nothing instead of a
 * partly filled result.
 */
#include "quova/app/playback/rendered_stems.h"

namespace quova_app_playback {

namespace {

// A null flag means the caller cannot cancel.
bool cancelled(const std::atomic<bool>* cancel) {
    return cancel != nullptr && cancel->load(std::memory_order_acquire);
}

}  // namespace

std::optional<RenderedStems> render_stems_with_mode(
    std::string_view musicxml, bool reverb, const Humanization& humanization, std::uint32_t sample_rate,
    std::size_t channels, std::span<const std::optional<quova_app_racks::PartInstrument>> assigned,
    std::span<const std::optional<quova_audio::shared_pcm::SharedPcm>> frozen, const std::atomic<bool>* cancel) {
    if (cancelled(cancel)) {
        return std::nullopt;
    }
    auto midis = prepare_stem_midis(musicxml, humanization);
    if (!midis) {
        return std::nullopt;
    }
    RenderedStems rendered;
    rendered.beat_clock = midis->beat_clock;
    rendered.tempo = midis->tempo;
    // Moves the preparation away, so clock and tempo are copied above it. Routing comes after it
    // because it needs the number of playing stems.
    rendered.stem_midis = playing_stems(std::move(*midis));
    rendered.routing = resolve_stem_vst_routing(musicxml, rendered.tempo, assigned, frozen, rendered.stem_midis.size());
    if (cancelled(cancel)) {
        return std::nullopt;
    }
    rendered.pcms.reserve(rendered.stem_midis.size());
    // Adds one empty slot for each stem, so pcms can be indexed by part like stem_midis.
    for (std::size_t part = 0; part < rendered.stem_midis.size(); ++part) {
        if (cancelled(cancel)) {
            return std::nullopt;
        }
        rendered.pcms.push_back(quova_audio::shared_pcm::SharedPcm::from(std::vector<float>{}));
    }
    rendered.channels = channels;
    rendered.sample_rate = sample_rate;
    rendered.reverb = reverb;
    return rendered;
}

}  // namespace quova_app_playback
