/*
 * Renders each stem on its own thread and hands the audio back only as a full set.
 * prepare_playback_stems takes the text through MIDI and stems to render_stems_ahead. The cancel
 * flag is read between the early steps, passed into each render and read once more at the end.
 * Clock, channels and audio all come from one StemMidis and so describe the same performance.
 */
#include "quova/app/playback/stem_render.h"

#include <string>

#include "base/thread.h"
#include "quova/app/playback/stem_midis.h"
#include "quova/audio/render.h"

namespace quova_app_playback {

namespace {

bool cancelled(const std::atomic<bool>* cancel) {
    return cancel != nullptr && cancel->load(std::memory_order_acquire);
}

}  // namespace

std::optional<std::vector<quova_audio::shared_pcm::SharedPcm>> render_stems_ahead(
    std::span<const std::vector<std::uint8_t>> stems, std::uint32_t sample_rate, std::uint16_t channels, bool reverb,
    const std::atomic<bool>* cancel) {
    using Rendered = std::optional<std::vector<float>>;
    // A zero rate or width is raised to 1, so the renderer gets neither as zero.
    const std::uint32_t rate = sample_rate == 0 ? 1 : sample_rate;
    const std::uint16_t width = channels == 0 ? 1 : channels;
    std::vector<base::JoinHandle<Rendered>> workers;
    workers.reserve(stems.size());
    bool started_all = true;
    for (std::size_t part = 0; part < stems.size(); ++part) {
        auto started = base::spawn(
            "quova-stem-" + std::to_string(part), [&stems, part, rate, width, reverb, cancel]() -> Rendered {
                return quova_audio::render::render_midi_pcm_inner(stems[part], rate, width, reverb, cancel);
            });
        if (!started) {
            started_all = false;
            // Leaves the loop rather than the function, as the workers already started must still
            // be joined.
            break;
        }
        workers.push_back(std::move(*started));
    }
    // Every started render is joined before `stems` may go, whatever happened.
    std::vector<quova_audio::shared_pcm::SharedPcm> pcms;
    bool complete = started_all;
    // Joined in start order, so the audio at index i belongs to stem i whichever thread ends
    // first.
    for (auto& worker : workers) {
        auto outcome = worker.join();
        // Either the join failed or the render gave nothing. The loop goes on so that the
        // remaining workers are joined too.
        if (!outcome || !*outcome) {
            complete = false;
            continue;
        }
        // A stem is mixed under the master gain, as a live SoundFont voice is, and so is brought up as that voice is.
        std::vector<float>& samples = **outcome;
        for (float& sample : samples) {
            sample *= quova_audio::render::kLevelUnderMasterGain;
        }
        pcms.push_back(quova_audio::shared_pcm::SharedPcm::from(std::move(samples)));
    }
    if (!complete || cancelled(cancel)) {
        return std::nullopt;
    }
    return pcms;
}

std::optional<PrerenderedStems> prepare_playback_stems(std::string_view musicxml, const Humanization& humanization,
                                                       bool reverb, std::uint32_t sample_rate, std::uint16_t channels,
                                                       const std::atomic<bool>* cancel) {
    if (cancelled(cancel)) {
        return std::nullopt;
    }
    auto midis = prepare_stem_midis(musicxml, humanization);
    if (!midis || cancelled(cancel)) {
        return std::nullopt;
    }
    PrerenderedStems prepared;
    // Copied before the next line moves the contents of midis away.
    prepared.clock = midis->beat_clock;
    const auto stems = playing_stems(std::move(*midis));
    prepared.routed_part_channels = routed_part_channels(stems);
    auto pcms = render_stems_ahead(stems, sample_rate, channels, reverb, cancel);
    if (!pcms) {
        return std::nullopt;
    }
    prepared.stems = std::move(*pcms);
    prepared.sample_rate = sample_rate;
    prepared.channels = channels;
    return prepared;
}

}  // namespace quova_app_playback
