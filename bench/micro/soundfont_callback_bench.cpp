// How much of one 256-frame device callback sixteen SoundFont parts take at 48 kHz, with every part holding a
// four-note chord: the plain engine's render, sixteen live voices, and sixteen live voices through the real-time
// engine's whole callback (event dispatch, mix, transport, soft clip). The callback's budget is 256 ÷ 48,000 s,
// about 5.33 ms; the counter "budget" is the share of it one callback used (shown with a seconds suffix).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "quova/audio/engine.h"
#include "quova/audio/realtime_stems.h"
#include "quova/audio/soundfont_synth.h"

namespace {

// The plan, the voices, the event framing, the engine settings and the budget below all take this
// one rate. A different rate in any of them would put its frames on another time scale than the
// budget they are measured against.
constexpr std::uint32_t kRate = 48'000;
constexpr std::size_t kFrames = 256;
constexpr std::size_t kParts = 16;
// The cast comes before the division because both operands are integers: 256 / 48,000 would
// otherwise be 0.
constexpr double kBudgetSeconds = static_cast<double>(kFrames) / kRate;

/// Sixteen parts, each a held chord, long enough for the whole benchmark.
quova_audio::plan::PlaybackPlan sixteen_held_chords() {
    quova_score::projection::PlaybackProjection projection;
    projection.tempo.push_back({0, 120});
    // Eight names serve sixteen parts, so part 8 is "Piano" again; the parts stay distinct through
    // their ids, 1 to 16, which the route and the chord must share.
    const std::vector<std::string> names{"Piano", "Violin", "Flute", "Cello", "Voice", "Viola", "Horn", "Oboe"};
    std::uint64_t event = 1;
    for (std::size_t part = 0; part < kParts; ++part) {
        projection.routes.push_back({names[part % names.size()], quova_score::ids::PartId{part + 1}});
        quova_score::projection::PlaybackNoteEvent chord;
        // Roots climb by two semitones a part, from 40 to 70, so the highest key, an octave above
        // the last root, is 82 and stays within the MIDI range.
        auto root = static_cast<std::uint8_t>(40 + part * 2);
        chord.keys = {root, static_cast<std::uint8_t>(root + 4), static_cast<std::uint8_t>(root + 7),
                      static_cast<std::uint8_t>(root + 12)};
        chord.event = quova_score::ids::EventId{event++};
        chord.part = quova_score::ids::PartId{part + 1};
        chord.duration_ticks = 960 * 100'000;
        chord.velocity = 100;
        projection.notes.push_back(chord);
    }
    return quova_audio::plan::PlaybackPlan::compile(projection, kRate);
}

// Must run after the timing loop, when the iteration count is final. The rate flag divides the
// available callback time by the measured time and the invert flag turns that over: 1,000
// callbacks in 1 s give 5.33 / 1, inverted to about 0.19 of the budget. A value above 1 means that
// the callbacks overran.
void report_budget(benchmark::State& state) {
    state.counters["budget"] = benchmark::Counter(static_cast<double>(state.iterations()) * kBudgetSeconds,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void PlainEngineSixteenParts(benchmark::State& state) {
    auto engine = quova_audio::engine::AudioEngine::new_with_soundfont(sixteen_held_chords(), {2, 64, kRate},
                                                                       state.range(0) != 0);
    // Without this check a failed load would still yield a figure, but one that says nothing about
    // SoundFont rendering.
    if (!engine.uses_soundfont()) {
        state.SkipWithError("the SoundFont did not load");
        return;
    }
    engine.set_playing(true);
    // Both channels share this buffer, so 256 frames need 512 floats.
    std::vector<float> buffer(kFrames * 2);
    for (auto _ : state) {
        engine.render_interleaved_f32(buffer);
        benchmark::DoNotOptimize(buffer.data());
    }
    report_budget(state);
}
BENCHMARK(PlainEngineSixteenParts)->Arg(0)->Arg(1)->ArgName("reverb")->Unit(benchmark::kMicrosecond);

void LiveVoicesSixteenParts(benchmark::State& state) {
    using quova_audio::event_body::EventBody;
    using quova_audio::event_body::EventKind;
    std::vector<std::unique_ptr<quova_audio::soundfont_synth::RealtimeSoundFontVoice>> voices;
    for (std::size_t part = 0; part < kParts; ++part) {
        auto voice = quova_audio::soundfont_synth::RealtimeSoundFontVoice::create(
            kRate, 0, static_cast<std::uint8_t>(part * 5), state.range(0) != 0, 1.0f);
        if (!voice) {
            state.SkipWithError(voice.error().message().c_str());
            return;
        }
        auto root = static_cast<std::uint8_t>(40 + part * 2);
        // The chord is struck before timing starts and no NoteOff follows, so the loop measures
        // held notes without the cost of starting them.
        for (std::uint8_t step : {0, 4, 7, 12}) {
            (*voice)->process_event(EventBody{EventKind::NoteOn, 0, static_cast<std::uint8_t>(root + step), 100});
        }
        voices.push_back(std::move(*voice));
    }
    std::vector<float> left(kFrames);
    std::vector<float> right(kFrames);
    std::uint64_t frame = 0;
    for (auto _ : state) {
        for (auto& voice : voices) {
            voice->render_scheduled(frame, left, right);
        }
        // Advances once all voices have rendered, so that the sixteen share one start frame per
        // callback: 0, then 256, then 512.
        frame += kFrames;
        benchmark::DoNotOptimize(left.data());
    }
    report_budget(state);
}
BENCHMARK(LiveVoicesSixteenParts)->Arg(0)->Arg(1)->ArgName("reverb")->Unit(benchmark::kMicrosecond);

void RealtimeEngineSixteenParts(benchmark::State& state) {
    namespace rs = quova_audio::realtime_stems;
    using quova_audio::event_body::EventBody;
    using quova_audio::event_body::EventKind;
    // Sources and events are parallel lists: each pass of the loop appends one entry to both, so
    // the same index means the same part.
    std::vector<rs::PartSource> sources;
    std::vector<rs::FramedPartEvents> events;
    for (std::size_t part = 0; part < kParts; ++part) {
        auto voice = quova_audio::soundfont_synth::RealtimeSoundFontVoice::create(
            kRate, 0, static_cast<std::uint8_t>(part * 5), state.range(0) != 0, 1.0f);
        if (!voice) {
            state.SkipWithError(voice.error().message().c_str());
            return;
        }
        sources.push_back(rs::SoundFontSource{std::move(*voice)});
        // A chord on every beat for ten minutes, each held for most of the beat.
        std::vector<quova_audio::realtime_events::TimedEvent> timed;
        auto root = static_cast<std::uint8_t>(40 + part * 2);
        // At 0.5 s a beat, 1,200 beats make 600 s, enough events for 112,500 callbacks of 256
        // frames.
        for (int beat = 0; beat < 1200; ++beat) {
            for (std::uint8_t step : {0, 4, 7, 12}) {
                auto key = static_cast<std::uint8_t>(root + step);
                // Each event carries its time in seconds and in beats, and the two must agree with
                // the constant tempo of 120 set below. Beat 3 starts at 1.5 s and 3.0 beats, and
                // its NoteOff falls at 1.95 s and 3.9 beats.
                timed.push_back({EventBody{EventKind::NoteOn, 0, key, 100}, beat * 0.5, beat * 1.0});
                timed.push_back({EventBody{EventKind::NoteOff, 0, key, 0}, beat * 0.5 + 0.45, beat + 0.9});
            }
        }
        events.push_back(rs::FramedPartEvents::from_timed(timed, kRate));
    }
    rs::RealtimeCoreConfig config;
    config.tempo = quova_audio::transport::TempoContext::constant(120.0);
    config.sample_rate = kRate;
    // The core takes over the voices and events, so these vectors must not be used afterwards.
    auto core = rs::RealtimeStemCore::create(std::move(sources), std::move(events), std::move(config));
    if (!core) {
        state.SkipWithError(core.error().c_str());
        return;
    }
    std::vector<float> buffer(kFrames * 2);
    // One pair for each part, allocated outside the loop so that the allocation is not timed.
    std::vector<std::pair<float, float>> peaks(kParts);
    for (auto _ : state) {
        (*core)->observe_device_lap(kFrames);
        auto facts = (*core)->process(buffer, true, peaks, 0.32f);
        benchmark::DoNotOptimize(facts);
        benchmark::DoNotOptimize(buffer.data());
    }
    report_budget(state);
}
BENCHMARK(RealtimeEngineSixteenParts)->Arg(0)->Arg(1)->ArgName("reverb")->Unit(benchmark::kMicrosecond);

}  // namespace
