/*
 * Turns a score text into one performance file and cuts it into part stems, with tempo, meters and
 * resolution read from the uncut file. prepare_stem_midis fills a StemMidis, playing_stems
 * consumes it and picks the files that sound, and routed_part_channels reads that list, so its
 * results match it index by index. The functions share no state.
 */
#include "quova/app/playback/stem_midis.h"

#include <algorithm>
#include <variant>

#include "base/midi_file.h"
#include "base/siphash.h"
#include "quova/app/playback/performance_midi.h"
#include "quova/performer/smf_tempo.h"
#include "quova/performer/stems.h"

namespace quova_app_playback {

TempoContext read_tempo_context(std::span<const std::uint8_t> midi) {
    TempoContext context;
    auto [tempo, ticks_per_quarter] = quova_performer::smf_tempo::tempo_map(midi);
    context.ticks_per_quarter = ticks_per_quarter;
    for (const auto& point : tempo) {
        context.tempo.push_back({point.tick, point.microseconds_per_quarter});
    }
    for (const auto& meter : quova_performer::smf_tempo::time_signature_map(midi)) {
        context.meters.push_back({meter.tick, meter.numerator, meter.denominator});
    }
    return context;
}

std::optional<StemMidis> prepare_stem_midis(std::string_view musicxml, const Humanization& humanization) {
    auto midi = humanized_midi(musicxml, humanization);
    if (!midi) {
        return std::nullopt;
    }
    StemMidis stems;
    stems.tempo = read_tempo_context(*midi);
    // The clock is built from the converted tempo map, so the context has to be read first.
    stems.beat_clock = quova_audio::tempo::BeatClock::from_tempo_map(
        stems.tempo.tempo, static_cast<double>(stems.tempo.ticks_per_quarter));
    stems.stems = quova_performer::stems::split_by_part(*midi);
    // Moved last, because the tempo reading and the split both still read the bytes.
    stems.midi = std::move(*midi);
    return stems;
}

std::vector<std::vector<std::uint8_t>> playing_stems(StemMidis stems) {
    // With no stem or only one, the whole performance stands in, so the result holds at least one
    // file.
    if (stems.stems.size() < 2) {
        std::vector<std::vector<std::uint8_t>> whole;
        whole.push_back(std::move(stems.midi));
        return whole;
    }
    return std::move(stems.stems);
}

std::vector<std::optional<std::uint8_t>> routed_part_channels(std::span<const std::vector<std::uint8_t>> stems) {
    std::vector<std::optional<std::uint8_t>> channels;
    channels.reserve(stems.size());
    for (const auto& stem : stems) {
        std::optional<std::uint8_t> lowest;
        if (auto file = base::read_midi_file(stem)) {
            for (const auto& track : file->tracks) {
                for (const auto& event : track.events) {
                    const auto* on = std::get_if<base::NoteOn>(&event.message);
                    // In MIDI a note-on with velocity 0 ends a note, so it does not count as
                    // sounding.
                    if (on != nullptr && on->velocity > 0) {
                        const auto channel = static_cast<std::uint8_t>(on->channel + 1);
                        // Note-ons on stored channels 3 and then 0 give 4 first, then min(4, 1) =
                        // 1.
                        lowest = lowest ? std::min(*lowest, channel) : channel;
                    }
                }
            }
        }
        // Pushed for an unreadable stem too, which keeps the index equal to the part.
        channels.push_back(lowest);
    }
    return channels;
}

std::uint64_t part_state_hash(std::span<const std::uint8_t> state) {
    base::SipHasher<1, 3> hasher(0, 0);
    // The length goes in before the bytes. This order is part of the result, so swapping the calls
    // would change the hash of an unchanged state.
    hasher.update_u64(state.size());
    hasher.update(state);
    return hasher.finish();
}

quova_audio::transport::TempoContext transport_tempo(const TempoContext& tempo) {
    quova_audio::transport::TempoContext out;
    out.tempos = tempo.tempo;
    out.ticks_per_quarter = tempo.ticks_per_quarter;
    out.meters.reserve(tempo.meters.size());
    for (const MeterPoint& m : tempo.meters) {
        out.meters.push_back({m.tick, m.numerator, m.denominator});
    }
    return out;
}

}  // namespace quova_app_playback
