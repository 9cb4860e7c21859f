/*
 * Follows a score from MusicXML to sound: one MIDI stem per part, the tempo and meter read back
 * from it, the stems rendered ahead to samples, and the same score played live through AppAudio on
 * a manual device. The stem and render tests call the preparation steps directly, while the
 * AppAudio tests open an output and so need a WithHost in place before the audio is made. Expected
 * numbers come from the duet below, whose parts keep their score order as indexes throughout: 0 is
 * the flute, 1 the cello.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/siphash.h"
#include "quova/app/playback/app_audio.h"
#include "quova/app/playback/stem_midis.h"
#include "quova/app/playback/stem_render.h"
#include "quova/audio/manual_host.h"
#include "quova/audio/render.h"
#include "support/corpus.h"

namespace {

using namespace quova_app_playback;

/// A flute and a cello, each one whole note, the cello an octave and a fifth lower.
constexpr std::string_view kDuet = R"(<?xml version="1.0" encoding="UTF-8"?>
<score-partwise version="4.0">
  <part-list>
    <score-part id="P1"><part-name>Flute</part-name>
      <midi-instrument id="P1-I1"><midi-channel>1</midi-channel><midi-program>74</midi-program></midi-instrument>
    </score-part>
    <score-part id="P2"><part-name>Cello</part-name>
      <midi-instrument id="P2-I1"><midi-channel>2</midi-channel><midi-program>43</midi-program></midi-instrument>
    </score-part>
  </part-list>
  <part id="P1"><measure number="1">
    <attributes><divisions>1</divisions><time><beats>4</beats><beat-type>4</beat-type></time>
      <clef><sign>G</sign><line>2</line></clef></attributes>
    <sound tempo="120"/>
    <note><pitch><step>A</step><octave>4</octave></pitch><duration>4</duration><type>whole</type></note>
  </measure></part>
  <part id="P2"><measure number="1">
    <attributes><divisions>1</divisions><time><beats>4</beats><beat-type>4</beat-type></time>
      <clef><sign>F</sign><line>4</line></clef></attributes>
    <note><pitch><step>D</step><octave>3</octave></pitch><duration>4</duration><type>whole</type></note>
  </measure></part>
</score-partwise>
)";

// Gives the peak of the absolute values, or 0 for no samples. A sample that is infinite or not a
// number counts as silence, so a broken render cannot pass for a sounding one.
float loudest(std::span<const float> samples) {
    float largest = 0.0f;
    for (float sample : samples) {
        largest = std::max(largest, std::isfinite(sample) ? std::fabs(sample) : 0.0f);
    }
    return largest;
}

TEST(StemMidis, EachPartGetsItsOwnStemAndChannel) {
    auto midis = prepare_stem_midis(kDuet, Humanization{});
    ASSERT_TRUE(midis);
    ASSERT_EQ(midis->stems.size(), 2u);
    // The channels match the midi-channel numbers written in the score, in part order.
    EXPECT_EQ(routed_part_channels(midis->stems), (std::vector<std::optional<std::uint8_t>>{1, 2}));
    ASSERT_FALSE(midis->tempo.tempo.empty());
    // The score asks for 120 quarters a minute: 60,000,000 / 120 = 500,000 microseconds each.
    EXPECT_EQ(midis->tempo.tempo.front().micros_per_quarter, 500'000u);
    ASSERT_FALSE(midis->tempo.meters.empty());
    EXPECT_EQ(midis->tempo.meters.front(), (MeterPoint{0, 4, 4}));
    // Moves the stems out of midis, so this has to stay the last check that uses it.
    EXPECT_EQ(playing_stems(std::move(*midis)).size(), 2u);
}

TEST(StemMidis, UnreadableInputGivesNothingOrDefaults) {
    EXPECT_FALSE(prepare_stem_midis("<not-a-score/>", Humanization{}));
    const std::vector<std::uint8_t> garbage{1, 2, 3};
    // Bytes that are no MIDI file still give a usable context: 480 ticks to the quarter and a
    // single tempo point at tick 0, which is 120 quarters a minute. Callers need no error path of
    // their own.
    const auto context = read_tempo_context(garbage);
    EXPECT_EQ(context.ticks_per_quarter, 480);
    EXPECT_EQ(context.tempo, (std::vector<quova_audio::tempo::TempoPoint>{{0, 500'000}}));
    const std::vector<std::vector<std::uint8_t>> stems{garbage};
    // An unreadable stem keeps its slot as nullopt, so the channels after it would still line up
    // with their parts.
    EXPECT_EQ(routed_part_channels(stems), (std::vector<std::optional<std::uint8_t>>{std::nullopt}));
}

TEST(StemMidis, StateHashCoversTheLength) {
    // The empty state hashes the eight zero bytes of its length alone.
    base::SipHasher<1, 3> lengths(0, 0);
    lengths.update_u64(0);
    EXPECT_EQ(part_state_hash({}), lengths.finish());
    // One zero byte must not hash like no state at all.
    const std::vector<std::uint8_t> zero{0};
    EXPECT_NE(part_state_hash(zero), part_state_hash({}));
}

TEST(StemRender, CancelledPreparationGivesNothing) {
    // The flag is raised before the call, so the result must be empty even though the score itself
    // is good.
    std::atomic<bool> cancel{true};
    EXPECT_FALSE(prepare_playback_stems(kDuet, Humanization{}, false, 8'000, 1, &cancel));
}

TEST(StemRender, AStemRenderedAheadIsBroughtUpUnderTheMasterGainAsALiveVoiceIs) {
    auto midis = prepare_stem_midis(kDuet, Humanization{});
    ASSERT_TRUE(midis);
    const auto stems = playing_stems(std::move(*midis));
    auto pcms = render_stems_ahead(stems, 8'000, 1, false, nullptr);
    ASSERT_TRUE(pcms);
    ASSERT_EQ(pcms->size(), stems.size());
    for (std::size_t part = 0; part < stems.size(); ++part) {
        // The reference is the bare render of the same stem with the same settings, before any
        // gain.
        const auto plain = quova_audio::render::render_midi_pcm(stems[part], 8'000, 1, false);
        const auto samples = (*pcms)[part].samples();
        ASSERT_EQ(samples.size(), plain.size());
        // Guards the comparison below: in a silent stem 0 times any gain equals 0, and a missing
        // gain would go unnoticed.
        ASSERT_GT(loudest(plain), 0.001f);
        for (std::size_t i = 0; i < plain.size(); ++i) {
            // Compared exactly, not within a tolerance, so the code under test has to apply the
            // gain as one float multiplication of the plain sample.
            ASSERT_EQ(samples[i], plain[i] * quova_audio::render::kLevelUnderMasterGain) << "part " << part;
        }
    }
}

TEST(AppAudio, MusicXmlPlaysPartByPartAndMuteSilencesOnePart) {
    // Declared before the audio so that it is destroyed after it; the output must not outlive its
    // host.
    quova_audio_tests::WithHost with({platform_audio::ManualDeviceSpec{}});
    auto audio =
        AppAudio::from_musicxml_selected(kDuet, Humanization{}, false, {}, {}, quova_audio::backend::AutomaticOutput{});
    ASSERT_TRUE(audio->audio_ready()) << audio->status_label();
    EXPECT_TRUE(audio->realtime_session().live) << "every part plays live";
    EXPECT_TRUE(audio->per_part_capable());
    EXPECT_EQ(audio->routed_part_channels(), (std::vector<std::optional<std::uint8_t>>{1, 2}));

    auto device = with.host().device(0);
    // Part indexes start at 0, so this mutes the cello, although its channel is 2.
    audio->set_part_mute(1, true);
    ASSERT_TRUE(audio->play());
    device->set_recording(true);
    // The manual device moves only when stepped, so without these calls no peaks or recorded
    // samples would come about.
    device->step_frames(24'000);
    device->step();
    auto peaks = audio->part_peaks();
    ASSERT_EQ(peaks.size(), 2u);
    EXPECT_GT(std::max(peaks[0].left, peaks[0].right), 0.001f);
    // Exactly zero: a mute must remove the part altogether, not merely turn it down. The recording
    // checked next is not silent because the flute still plays.
    EXPECT_EQ(std::max(peaks[1].left, peaks[1].right), 0.0f);
    EXPECT_GT(loudest(device->recorded()), 0.001f);
}

TEST(AppAudio, ScoreThatMakesNoMidiSaysSo) {
    quova_audio_tests::WithHost with({platform_audio::ManualDeviceSpec{}});
    // The factory hands back an object even when the score yields no MIDI; the failure shows only
    // in audio_ready() and the status text.
    auto audio = AppAudio::from_musicxml_selected("<score-partwise/>", Humanization{}, false, {}, {},
                                                  quova_audio::backend::AutomaticOutput{});
    EXPECT_FALSE(audio->audio_ready());
    EXPECT_EQ(audio->status_label(), kNoMidiFromMusicXml);
}

TEST(StemRender, EveryCorpusScoreSounds) {
    const auto folder = quova_tests::corpus_folder() / "scores";
    // The bare corpus folder is tested too, because an empty path joined with "scores" is a
    // relative path and could pick up a folder of that name in the working directory.
    if (quova_tests::corpus_folder().empty() || !std::filesystem::is_directory(folder)) {
        GTEST_SKIP() << "no corpus";
    }
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        auto stems = prepare_playback_stems(text.str(), Humanization{}, false, 8'000, 1, nullptr);
        // Ends the test at the first score that gives no stems, whereas a silent stem further down
        // is reported and the remaining scores are still tried.
        ASSERT_TRUE(stems) << entry.path();
        std::size_t sounding = 0;
        for (const auto& stem : stems->stems) {
            sounding += loudest(stem.samples()) > 0.001f ? 1 : 0;
        }
        EXPECT_EQ(sounding, stems->stems.size()) << entry.path();
    }
}

}  // namespace
