#include "quova/app/playback/stem_midis.h"

#include <algorithm>
#include <variant>

#include "base/midi_file.h"
#include "base/siphash.h"
#include "quova/app/playback/performance_midi.h"

namespace quova_app_playback {

namespace {

constexpr std::uint32_t kDefaultMicrosPerQuarter = 500'000;
constexpr std::uint16_t kDefaultTicksPerQuarter = 480;

bool holds_notes(const base::MidiTrack& track) {
    return std::ranges::any_of(
        track.events, [](const base::MidiEvent& event) { return std::holds_alternative<base::NoteOn>(event.message); });
}

}  // namespace

TempoContext read_tempo_context(std::span<const std::uint8_t> midi) {
    TempoContext context;
    auto file = base::read_midi_file(midi);
    const auto* metrical = file ? std::get_if<base::MetricalTiming>(&file->timing) : nullptr;
    if (metrical == nullptr || metrical->ticks_per_quarter == 0) {
        context.tempo = {{0, kDefaultMicrosPerQuarter}};
        context.ticks_per_quarter = kDefaultTicksPerQuarter;
        return context;
    }
    context.ticks_per_quarter = metrical->ticks_per_quarter;
    for (const auto& track : file->tracks) {
        std::uint64_t tick = 0;
        for (const auto& event : track.events) {
            tick += event.delta;
            if (const auto* tempo = std::get_if<base::SetTempo>(&event.message)) {
                context.tempo.push_back({tick, tempo->microseconds_per_quarter});
            } else if (const auto* meter = std::get_if<base::TimeSignature>(&event.message)) {
                // An exponent beyond 7 names no note value; it is read as the quarter.
                const std::uint8_t exponent = meter->denominator_exponent <= 7 ? meter->denominator_exponent : 2;
                context.meters.push_back({tick, meter->numerator, static_cast<std::uint8_t>(1u << exponent)});
            }
        }
    }
    std::ranges::stable_sort(context.tempo, {}, &quova_audio::tempo::TempoPoint::tick);
    std::ranges::stable_sort(context.meters, {}, &MeterPoint::tick);
    if (context.tempo.empty()) {
        context.tempo = {{0, kDefaultMicrosPerQuarter}};
    }
    return context;
}

std::vector<std::vector<std::uint8_t>> split_part_stems(std::span<const std::uint8_t> midi) {
    auto file = base::read_midi_file(midi);
    if (!file) {
        return {};
    }
    std::vector<base::MidiTrack> conductor;
    std::vector<const base::MidiTrack*> parts;
    for (const auto& track : file->tracks) {
        if (holds_notes(track)) {
            parts.push_back(&track);
        } else {
            conductor.push_back(track);
        }
    }
    std::vector<std::vector<std::uint8_t>> stems;
    for (const base::MidiTrack* part : parts) {
        base::MidiFile stem;
        stem.format = base::MidiFileFormat::Simultaneous;
        stem.timing = file->timing;
        stem.tracks = conductor;
        stem.tracks.push_back(*part);
        auto bytes = base::write_midi_file(stem);
        if (!bytes) {
            return {};
        }
        stems.push_back(std::move(*bytes));
    }
    return stems;
}

std::optional<StemMidis> prepare_stem_midis(std::string_view musicxml) {
    auto midi = native_midi(musicxml);
    if (!midi) {
        return std::nullopt;
    }
    StemMidis stems;
    stems.tempo = read_tempo_context(*midi);
    stems.beat_clock = quova_audio::tempo::BeatClock::from_tempo_map(
        stems.tempo.tempo, static_cast<double>(stems.tempo.ticks_per_quarter));
    stems.stems = split_part_stems(*midi);
    stems.midi = std::move(*midi);
    return stems;
}

std::vector<std::vector<std::uint8_t>> playing_stems(StemMidis stems) {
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
                    if (on != nullptr && on->velocity > 0) {
                        const auto channel = static_cast<std::uint8_t>(on->channel + 1);
                        lowest = lowest ? std::min(*lowest, channel) : channel;
                    }
                }
            }
        }
        channels.push_back(lowest);
    }
    return channels;
}

std::uint64_t part_state_hash(std::span<const std::uint8_t> state) {
    base::SipHasher<1, 3> hasher(0, 0);
    hasher.update_u64(state.size());
    hasher.update(state);
    return hasher.finish();
}

}  // namespace quova_app_playback
