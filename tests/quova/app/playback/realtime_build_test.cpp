/*
 * Checks how rendered stems become a real-time audio engine on a device that the test steps by
 * hand, and what becomes of plug-in voices carried over from an earlier engine. Tests enter
 * through from_rendered_stems_selected, which gives a whole AppAudio, or through realtime_backend,
 * which also exposes the backend, the voice controls and the core's sources. The host is created
 * before the build, and audio moves only as the device is stepped, so peaks and recordings are
 * read after some callbacks. A carried voice must come back either adopted or displaced, so that
 * its owner is known in both cases.
 */
#include "quova/app/playback/realtime_build.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "quova/audio/manual_host.h"
#include "quova/audio/realtime_fixture.h"
#include "quova/audio/voice_retirement.h"
#include "support/corpus.h"

namespace {

using namespace quova_app_playback;
using quova_app_shell::PartPlayStatus;
using quova_audio::backend::AutomaticOutput;

// Both parts hold a whole note from the first beat to the end of the only measure. That is why
// both part meters can be expected to show a level soon after playback starts.
constexpr std::string_view kDuet = R"(<?xml version="1.0" encoding="UTF-8"?>
<score-partwise version="4.0">
  <part-list>
    <score-part id="P1"><part-name>Flute</part-name></score-part>
    <score-part id="P2"><part-name>Cello</part-name></score-part>
  </part-list>
  <part id="P1"><measure number="1">
    <attributes><divisions>1</divisions><time><beats>4</beats><beat-type>4</beat-type></time></attributes>
    <note><pitch><step>A</step><octave>4</octave></pitch><duration>4</duration><type>whole</type></note>
  </measure></part>
  <part id="P2"><measure number="1">
    <attributes><divisions>1</divisions><time><beats>4</beats><beat-type>4</beat-type></time>
      <clef><sign>F</sign><line>4</line></clef></attributes>
    <note><pitch><step>D</step><octave>3</octave></pitch><duration>4</duration><type>whole</type></note>
  </measure></part>
</score-partwise>
)";

// The rate is a parameter so that a test can render stems that don't fit the device: 48,000
// matches it, while 44,100 makes the build report changed geometry.
RenderedStems duet_stems(std::uint32_t rate = 48'000) {
    auto stems = render_stems_with_mode(kDuet, false, Humanization{}, rate, 2, {}, {}, nullptr);
    EXPECT_TRUE(stems.has_value());
    return std::move(*stems);
}

// Takes absolute values, so a negative swing counts as much as a positive one. An empty span gives
// 0, which the callers' thresholds treat as silence.
float loudest(std::span<const float> samples) {
    float peak = 0.0f;
    for (float s : samples) {
        peak = std::max(peak, std::abs(s));
    }
    return peak;
}

/// Plays `cycles` device callbacks and returns what the device heard.
std::vector<float> record(quova_audio_tests::WithHost& with, int cycles) {
    auto device = with.host().device(0);
    // Recording is switched on before the first step, so the audio of these callbacks is captured
    // from the start.
    device->set_recording(true);
    for (int i = 0; i < cycles; ++i) {
        device->step();
    }
    return device->recorded();
}

// Resolves the same automatic output that the builds ask for. A carried voice stamped with this
// result therefore matches the new engine, unless a test alters it on purpose. It needs the manual
// host in place, so callers create that first.
quova_audio::backend::NegotiatedOutputConfig current_output() {
    auto config = quova_audio::backend::resolve_current_output_config(AutomaticOutput{});
    EXPECT_TRUE(config.has_value());
    return *config;
}

TEST(RealtimeBuild, WithoutRoutingEveryPartPlaysALiveSoundFontVoiceAndMuteSilencesOne) {
    quova_audio_tests::WithHost with({platform_audio::ManualDeviceSpec{}});
    // The stems have no routing and the carried list is empty, so there is no plug-in to open or
    // adopt and both parts fall back to the SoundFont.
    RenderedStemsBuild built = AppAudio::from_rendered_stems_selected(duet_stems(), {}, AutomaticOutput{});
    ASSERT_TRUE(built.audio->audio_ready()) << built.audio->status_label();
    EXPECT_FALSE(built.geometry_changed);
    EXPECT_TRUE(built.displaced.empty());
    AppAudio& audio = *built.audio;
    EXPECT_TRUE(audio.backend()->is_realtime());
    EXPECT_EQ(audio.part_status(), (std::vector{PartPlayStatus::GeneralMidi, PartPlayStatus::GeneralMidi}));
    // Two parts play here, yet live is 1, so it must not be read as a count of sounding parts.
    EXPECT_EQ(audio.realtime_session().live, 1u);
    EXPECT_EQ(audio.fixed_audio_parts(), 0u);
    EXPECT_TRUE(audio.playback_tempo_override_available());
    ASSERT_TRUE(audio.per_part_capable());
    ASSERT_NE(audio.framed_part_events(), nullptr);
    EXPECT_EQ(audio.framed_part_events()->size(), 2u);

    ASSERT_TRUE(audio.play());
    EXPECT_GT(loudest(record(with, 40)), 0.001f);
    auto peaks = audio.part_peaks();
    ASSERT_EQ(peaks.size(), 2u);
    EXPECT_GT(peaks[0].left, 0.0f);
    EXPECT_GT(peaks[1].left, 0.0f);

    audio.set_part_mute(0, true);
    // Eight more callbacks run before the peaks are read again, so the meters describe audio made
    // after the mute. The muted part must then read exactly 0 while the other goes on sounding.
    record(with, 8);
    peaks = audio.part_peaks();
    EXPECT_EQ(peaks[0].left, 0.0f);
    EXPECT_GT(peaks[1].left, 0.0f);
}

TEST(RealtimeBuild, ConsecutiveLiveBuildsTakeConsecutiveSessions) {
    quova_audio_tests::WithHost with({platform_audio::ManualDeviceSpec{}});
    RenderedStemsBuild first = AppAudio::from_rendered_stems_selected(duet_stems(), {}, AutomaticOutput{});
    RenderedStemsBuild second = AppAudio::from_rendered_stems_selected(duet_stems(), {}, AutomaticOutput{});
    ASSERT_TRUE(first.audio->audio_ready() && second.audio->audio_ready());
    // Compared with the first build's number rather than a fixed one, because other tests in the
    // same process may have taken sessions before.
    EXPECT_EQ(second.audio->realtime_session().session, first.audio->realtime_session().session + 1);
}

TEST(RealtimeBuild, StemsPreparedForAnotherGeometryReturnEveryCarriedVoice) {
    quova_audio_tests::WithHost with({platform_audio::ManualDeviceSpec{}});
    std::vector<CarriedVoice> carried;
    // This voice matches the current output; it's the stems that don't fit. The last two values
    // are the part index, 1, and the hash of the plug-in state. The refused build must still hand
    // the voice back, or the caller would lose a running worker.
    carried.push_back({current_output(), "/plugins/a.vst3", "A", quova_audio_tests::impulse_worker(256, 0), 1, 0});
    RenderedStemsBuild built =
        AppAudio::from_rendered_stems_selected(duet_stems(44'100), std::move(carried), AutomaticOutput{});
    EXPECT_TRUE(built.geometry_changed);
    EXPECT_FALSE(built.audio->audio_ready());
    EXPECT_TRUE(built.audio->status_label().starts_with("no audio: ")) << built.audio->status_label();
    ASSERT_EQ(built.displaced.size(), 1u);
    EXPECT_EQ(built.displaced[0].part, 1u);
    // The displaced entry holds the worker itself, so the caller can carry it into another build
    // or retire it.
    EXPECT_TRUE(std::holds_alternative<quova_audio::realtime_stems::WorkerSource>(built.displaced[0].source));
}

/// A score of two parts whose second part has an assigned live instrument, or frozen audio.
struct AssignedScore {
    RenderedStems stems = duet_stems();
    std::vector<std::optional<PartRenderTarget>> targets;

    // Frozen and live exclude each other here: the frozen variant has plays_live off and brings
    // its own samples, though the plug-in path, class and state stay the same.
    explicit AssignedScore(bool frozen) {
        PartRenderTarget target;
        target.plugin_path = "/plugins/a.vst3";
        target.class_id = "A";
        target.state = {1, 2, 3};
        target.assigned = true;
        target.plays_live = !frozen;
        if (frozen) {
            target.frozen_pcm = quova_audio::shared_pcm::SharedPcm::from(std::vector<float>(9'600, 0.25f));
        }
        // Targets are indexed by part. The empty first entry leaves part 0 to the SoundFont, and
        // the second assigns the plug-in to part 1.
        targets = {std::nullopt, target};
    }

    [[nodiscard]] RealtimeScore score() const {
        RealtimeScore s;
        s.beat_clock = stems.beat_clock;
        s.tempo = stems.tempo;
        s.stems = stems.stem_midis;
        s.targets = targets;
        return s;
    }
};

// The defaults of Case describe a voice that fits in every respect, and each further case changes
// one thing, so a refusal can only come from that one. A new condition for adoption should get its
// own case here.
TEST(RealtimeBuild, ACarriedVoiceIsAdoptedOnlyWhenEverythingAboutItStillHolds) {
    struct Case {
        const char* name;
        bool frozen = false;
        std::uint32_t rate_shift = 0;
        const char* path = "/plugins/a.vst3";
        const char* class_id = "A";
        std::vector<std::uint8_t> state{1, 2, 3};
        std::size_t part = 1;
        bool adopted = true;
    };
    // Part 0 exists but has no target, while part 5 lies past the two parts of the score. Both
    // must displace the voice without failing the build.
    const std::vector<Case> cases = {
        {.name = "everything holds"},
        {.name = "another sample rate", .rate_shift = 100, .adopted = false},
        {.name = "another plug-in", .path = "/plugins/b.vst3", .adopted = false},
        {.name = "another class", .class_id = "B", .adopted = false},
        {.name = "another state", .state = {1, 2}, .adopted = false},
        {.name = "a part without a live instrument", .part = 0, .adopted = false},
        {.name = "a part beyond the score", .part = 5, .adopted = false},
        {.name = "a part frozen since", .frozen = true, .adopted = false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        quova_audio_tests::WithHost with({platform_audio::ManualDeviceSpec{}});
        AssignedScore score(c.frozen);
        auto output = current_output();
        // Shifts only the rate the voice claims to have been opened for. The engine still opens
        // the real output, so the two differ by 100 Hz.
        output.sample_rate += c.rate_shift;
        std::vector<CarriedVoice> carried;
        // The hash is taken from the case's own bytes, while the score's target holds {1, 2, 3}.
        // With {1, 2} the hashes differ and the voice is refused, although path and class agree.
        carried.push_back(
            {output, c.path, c.class_id, quova_audio_tests::impulse_worker(256, 0), c.part, part_state_hash(c.state)});
        RealtimeBuild build = realtime_backend(AutomaticOutput{}, score.score(), std::move(carried));
        ASSERT_TRUE(build.backend) << build.backend.error().message();
        // A refused voice doesn't cost the engine: the backend is still built and live is 1 in
        // every case.
        EXPECT_EQ(build.live, 1u);
        EXPECT_EQ(build.adopted_voices.size(), c.adopted ? 1u : 0u);
        EXPECT_EQ(build.displaced.size(), c.adopted ? 0u : 1u);
        EXPECT_EQ(build.fixed_audio_parts, c.frozen ? 1u : 0u);
        // An assigned part whose voice was refused reports Rendering, not Silent. Frozen is tested
        // first because a frozen part plays its samples whatever happens to the voice.
        const PartPlayStatus second =
            c.frozen ? PartPlayStatus::Frozen : (c.adopted ? PartPlayStatus::Live : PartPlayStatus::Rendering);
        EXPECT_EQ(build.part_status.statuses, (std::vector{PartPlayStatus::GeneralMidi, second}));
        if (c.adopted) {
            EXPECT_EQ(build.adopted_voices[0].lap_frames, 256u);
            // Taking the core out of the backend lets the test look at the source of part 1 and
            // confirm that the worker really went in. The test then owns the core, so it passes it
            // on for retirement below instead of dropping it.
            auto core = (*build.backend)->take_realtime_core();
            ASSERT_NE(core, nullptr);
            EXPECT_TRUE(std::holds_alternative<quova_audio::realtime_stems::WorkerSource>(core->source(1)));
            quova_audio::backend::retire_abandoned_realtime_core(std::move(core));
        }
    }
}

// A voice carried into a new engine is handed to the voice manager only once the engine has measured its first
// lap, when the manager knows the engine's session and keeps what it is given.
TEST(RealtimeBuild, ACarriedVoiceWaitsForTheEnginesFirstLapBeforeTheVoiceManagerTakesIt) {
    quova_audio_tests::WithHost with({platform_audio::ManualDeviceSpec{}});
    AssignedScore score(false);
    RenderedStems stems = std::move(score.stems);
    // The score's stems have been moved away, but its targets are a separate field and can still
    // be read. This routing is what tells the build that part 1 has an assigned plug-in.
    stems.routing = StemVstRouting{score.targets, stems.tempo};
    // Must equal the state bytes set in AssignedScore, or the hash would differ and the voice
    // would be displaced instead of adopted.
    const std::vector<std::uint8_t> state{1, 2, 3};
    std::vector<CarriedVoice> carried;
    carried.push_back({current_output(), "/plugins/a.vst3", "A", quova_audio_tests::impulse_worker(256, 0), 1,
                       part_state_hash(state)});
    RenderedStemsBuild built =
        AppAudio::from_rendered_stems_selected(std::move(stems), std::move(carried), AutomaticOutput{});
    ASSERT_TRUE(built.audio->audio_ready()) << built.audio->status_label();
    EXPECT_TRUE(built.displaced.empty());
    EXPECT_FALSE(built.audio->voice_session());
    // Asking too early gives an empty list but does not lose the voice; the same call after the
    // first callback still returns it.
    EXPECT_TRUE(built.audio->take_adopted_voices().empty());
    // A paused stream is enough: one device callback measures the lap without any music being
    // played.
    built.audio->start_stream_paused();
    with.host().device(0)->step();
    ASSERT_TRUE(built.audio->voice_session());
    const auto adopted = built.audio->take_adopted_voices();
    ASSERT_EQ(adopted.size(), 1u);
    EXPECT_EQ(adopted[0].part, 1u);
    EXPECT_TRUE(built.audio->take_adopted_voices().empty()) << "handed over once";
}

TEST(RealtimeBuild, ADefaultInstrumentPlaysItsPartInProcess) {
    quova_audio_tests::WithHost with({platform_audio::ManualDeviceSpec{}});
    AssignedScore score(false);
    // Marked as a default instrument rather than an assigned one, and opened by the build itself.
    // No voice is carried in, yet the part is expected to be Live at once.
    PartRenderTarget synth;
    synth.plugin_path = std::filesystem::path(QUOVA_TEST_PLUGIN_DIR) / "QuovaTestSynth.vst3";
    synth.default_instrument = true;
    score.targets[1] = synth;
    RealtimeBuild build = realtime_backend(AutomaticOutput{}, score.score(), {});
    ASSERT_TRUE(build.backend) << build.backend.error().message();
    EXPECT_EQ(build.part_status.statuses, (std::vector{PartPlayStatus::GeneralMidi, PartPlayStatus::Live}))
        << build.part_status.details[1];
    // Controls are indexed by part, with an empty entry for the SoundFont part, which has no
    // plug-in to control.
    ASSERT_EQ(build.voice_controls.size(), 2u);
    EXPECT_FALSE(build.voice_controls[0].has_value());
    EXPECT_TRUE(build.voice_controls[1].has_value());

    auto& backend = **build.backend;
    ASSERT_TRUE(backend.play());
    auto device = with.host().device(0);
    float synth_peak = 0.0f;
    float soundfont_peak = 0.0f;
    for (int i = 0; i < 40; ++i) {
        device->step();
        auto peaks = backend.part_peaks();
        // Keeps the highest level over all 40 callbacks, since a single reading could fall before
        // a voice has begun to sound.
        soundfont_peak = std::max(soundfont_peak, peaks[0].first);
        synth_peak = std::max(synth_peak, peaks[1].first);
    }
    EXPECT_GT(soundfont_peak, 0.0f);
    EXPECT_GT(synth_peak, 0.0f) << "the plug-in sounds its part";
    backend.pause();
    auto core = backend.take_realtime_core();
    ASSERT_NE(core, nullptr);
    // The SoundFont part is held back by the plug-in's latency, so both land on the same frame.
    EXPECT_EQ(core->peer_delay_frames(), quova_audio::realtime_stems::source_latency(core->source(1)));
    // Splitting the core gives back each source with its part index, which also finds the matching
    // entry in voice_controls. The plug-in voice and its controls have to be retired together, so
    // both are moved into the same call.
    auto inventory = quova_audio::realtime_stems::RealtimeStemCore::into_inventory(std::move(core));
    for (auto& [part, source] : inventory.sources) {
        if (auto* voice = std::get_if<quova_audio::realtime_stems::InProcessSource>(&source)) {
            quova_audio::voice_retirement::retire_voice(std::move(voice->voice), std::move(build.voice_controls[part]));
        }
    }
}

// A plug-in that fails to open is reported for its part, as Silent with a reason in details, and
// not as a build error. The other part keeps its SoundFont voice, so one missing file doesn't take
// away all sound.
TEST(RealtimeBuild, AnInstrumentThatCannotOpenLeavesOnlyItsPartSilent) {
    quova_audio_tests::WithHost with({platform_audio::ManualDeviceSpec{}});
    AssignedScore score(false);
    PartRenderTarget missing;
    missing.plugin_path = "/nowhere/Missing.vst3";
    missing.default_instrument = true;
    score.targets[1] = missing;
    RealtimeBuild build = realtime_backend(AutomaticOutput{}, score.score(), {});
    ASSERT_TRUE(build.backend) << build.backend.error().message();
    EXPECT_EQ(build.part_status.statuses, (std::vector{PartPlayStatus::GeneralMidi, PartPlayStatus::Silent}));
    EXPECT_FALSE(build.part_status.details[1].empty());
}

TEST(RealtimeBuild, TheStereoRefusalNamesTheChannelCount) {
    EXPECT_EQ(stereo_voice_refusal(1), "voice drains 1 channels; the realtime core requires stereo");
}

TEST(RealtimeBuild, EveryScoreOfTheCorpusSoundsLive) {
    const std::filesystem::path corpus = quova_tests::corpus_folder();
    // The corpus is optional: without a scores folder the test is skipped rather than failed.
    if (corpus.empty() || !std::filesystem::is_directory(corpus / "scores")) {
        GTEST_SKIP() << "no corpus";
    }
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(corpus / "scores")) {
        if (entry.path().extension() == ".musicxml") {
            files.push_back(entry.path());
        }
    }
    // Directory iteration has no fixed order, so sorting makes each run go through the scores, and
    // report failures, in the same order.
    std::ranges::sort(files);
    for (const auto& file : files) {
        SCOPED_TRACE(file.filename().string());
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        // Each score gets its own host, so nothing recorded for the previous one can count as
        // sound for this one.
        quova_audio_tests::WithHost with({platform_audio::ManualDeviceSpec{}});
        auto stems = render_stems_with_mode(text.str(), false, Humanization{}, 48'000, 2, {}, {}, nullptr);
        ASSERT_TRUE(stems);
        RenderedStemsBuild built = AppAudio::from_rendered_stems_selected(std::move(*stems), {}, AutomaticOutput{});
        ASSERT_TRUE(built.audio->audio_ready()) << built.audio->status_label();
        for (PartPlayStatus status : built.audio->part_status()) {
            EXPECT_EQ(status, PartPlayStatus::GeneralMidi);
        }
        ASSERT_TRUE(built.audio->play());
        // Some scores open with rests; listen for up to ten seconds.
        auto device = with.host().device(0);
        device->set_recording(true);
        float peak = 0.0f;
        // Ten seconds at 48,000 Hz are 480,000 frames, or 1,875 callbacks of 256 frames. The level
        // is checked after every 25 callbacks, so a score that sounds early ends the loop early.
        for (int cycle = 0; cycle < 1'875 && peak < 0.001f; cycle += 25) {
            for (int i = 0; i < 25; ++i) {
                device->step();
            }
            peak = loudest(device->recorded());
        }
        EXPECT_GT(peak, 0.001f);
        // Full scale is 1.0. The limit covers only what was recorded up to the point where the
        // loop stopped, not the whole score.
        EXPECT_LT(peak, 1.0f);
    }
}

}  // namespace
