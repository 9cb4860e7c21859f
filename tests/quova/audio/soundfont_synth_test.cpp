/*
 * Checks sound made from notes by measuring the rendered samples, mostly their peaks, instead of
 * comparing them with stored audio. Notes reach the SoundFont voice either through a queue stamped
 * with frames or at once, and the next rendered block shows their effect. The part-based
 * synthesisers hold a sounding note from one block to the next, so several tests render repeatedly
 * and change gains or release keys in between. The remaining tests cover the soft clip and the
 * choice of a channel and program from a MIDI file.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/midi_file.h"
#include "quova/audio/mixdown.h"
#include "quova/audio/render.h"
#include "quova/audio/soundfont_synth.h"
#include "quova/audio/synth.h"

namespace {

using namespace quova_audio::soundfont_synth;
using quova_audio::event_body::EventBody;
using quova_audio::event_body::EventKind;
using quova_audio::instrument::BundledInstrument;
using quova_audio::instrument::InstrumentAssignments;
using quova_audio::synth::BasicSynth;

// Timing is left at the MidiFile default, which the chord test below counts on as 480 ticks per
// quarter. The write is not checked, so the tracks must be ones that can be written.
std::vector<std::uint8_t> midi_of(std::vector<base::MidiTrack> tracks) {
    base::MidiFile file;
    file.tracks = std::move(tracks);
    return *base::write_midi_file(file);
}

// The range runs from `from` up to but not including `to`, cut to the buffer's length; an empty
// range gives 0. A NaN sample loses the comparison and is passed over, so a peak of zero alone
// does not rule one out.
float peak(const std::vector<float>& samples, std::size_t from = 0, std::size_t to = SIZE_MAX) {
    float largest = 0.0f;
    for (std::size_t i = from; i < std::min(to, samples.size()); ++i) {
        largest = std::max(largest, std::fabs(samples[i]));
    }
    return largest;
}

TEST(SoftClip, BendsAboveSevenTenthsTowardsOne) {
    // The knee itself comes back exactly, so quieter mixes are not coloured.
    EXPECT_EQ(quova_audio::mixdown::soft_clip(0.7f), 0.7f);
    // The values fit 0.7 + 0.3 × tanh((x − 0.7) / 0.3): for 1.0 that is 0.7 + 0.3 × 0.76159 =
    // 0.92848. Negative input is bent by the same curve with its sign kept.
    EXPECT_NEAR(quova_audio::mixdown::soft_clip(1.0f), 0.92848f, 1e-5);
    EXPECT_NEAR(quova_audio::mixdown::soft_clip(-2.0f), -0.99990f, 1e-5);
    EXPECT_TRUE(std::isnan(quova_audio::mixdown::soft_clip(std::nanf(""))));
}

TEST(SoundFontPatch, FirstSoundingNoteAndTheProgramInForceThen) {
    using base::MidiEvent;
    // The pair is the channel and then the program. The fallbacks passed below are channel 2 and
    // program 7, so a 2 or a 7 in an expected pair shows which half was not found in the file.
    struct Case {
        std::vector<base::MidiTrack> tracks;
        std::pair<std::uint8_t, std::uint8_t> patch;
    };
    std::vector<Case> cases{
        // A program change in another track at the note's tick counts; a later one does not.
        {{{{MidiEvent{0, base::ProgramChange{9, 40}}}},
          {{MidiEvent{0, base::NoteOn{9, 36, 100}}, MidiEvent{10, base::ProgramChange{9, 50}}}}},
         {9, 40}},
        // Only silent note-ons: their channel, the default program.
        {{{{MidiEvent{0, base::NoteOn{3, 60, 0}}}}}, {3, 7}},
        {{{{MidiEvent{0, base::SetTempo{500'000}}}}}, {2, 7}},
        {{}, {2, 7}},
    };
    for (const Case& c : cases) {
        auto patch = soundfont_patch_from_midi(midi_of(c.tracks), 2, 7);
        ASSERT_TRUE(patch) << patch.error().message();
        EXPECT_EQ(*patch, c.patch);
    }
    // The header breaks off after one byte of its length field, and the parser's failure must
    // arrive with both prefixes in front.
    std::vector<std::uint8_t> broken{'M', 'T', 'h', 'd', 0};
    auto refused = soundfont_patch_from_midi(broken, 0, 0);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().message().starts_with("MIDI parse: malformed midi: ")) << refused.error().message();
}

TEST(RealtimeSoundFontVoice, QueuedEventsTakeEffectAtTheirFrame) {
    auto voice = RealtimeSoundFontVoice::create(48'000, 0, 0, false, 1.0f);
    ASSERT_TRUE(voice) << voice.error().message();
    EventBody note_on{EventKind::NoteOn, 0, 60, 120};
    EXPECT_TRUE((*voice)->enqueue({note_on, 100}));
    // The queue has to stay in frame order, so an event earlier than its last entry is refused and
    // not sorted in. An accepted event may share no such guarantee about when it is rendered.
    EXPECT_FALSE((*voice)->enqueue({note_on, 99}));  // earlier than the last queued
    EXPECT_TRUE((*voice)->enqueue({EventBody{EventKind::NoteOff, 0, 60, 0}, 192}));
    // The buffers' length sets the block: starting at frame 64, 128 samples cover frames 64 to
    // 191. The note at frame 100 therefore begins at index 100 − 64 = 36, and the note-off at 192
    // belongs to the next block.
    std::vector<float> left(128);
    std::vector<float> right(128);
    (*voice)->render_scheduled(64, left, right);
    EXPECT_EQ(peak(left, 0, 36), 0.0f);
    EXPECT_GT(peak(left, 36), 0.0f);
    EXPECT_EQ((*voice)->queued(), 1u);  // the note-off at the block's end stays
    // Events applied directly report whether they were taken: this kind is not, nor is a key of
    // 200, above MIDI's highest of 127.
    EXPECT_FALSE((*voice)->process_event(EventBody{EventKind::ChannelPressure, 0, 10, 0}));
    EXPECT_FALSE((*voice)->process_event(EventBody{EventKind::NoteOn, 0, 200, 10}));
}

// Under the real-time master gain a loud piano chord sounds as loud as its render, which an export mixes at the
// same level: the voice's clip does not flatten it, and the master gain does not leave it 10 dB down.
TEST(RealtimeSoundFontVoice, ALoudChordUnderTheMasterGainSoundsAsItsRender) {
    constexpr float kDefaultMasterGain = 0.32f;
    constexpr std::uint32_t kRate = 48'000;
    const std::uint8_t keys[] = {48, 60, 64, 67, 72};
    constexpr std::uint8_t kFortissimo = 112;
    auto voice = RealtimeSoundFontVoice::create(kRate, 0, 0, false, 1.0f);
    ASSERT_TRUE(voice);
    for (std::uint8_t key : keys) {
        (*voice)->process_event(EventBody{EventKind::NoteOn, 0, key, kFortissimo});
    }
    std::vector<float> left(kRate);
    std::vector<float> right(kRate);
    (*voice)->render_scheduled(0, left, right);
    // The gain is applied after the voice has rendered, so any flattening by the voice's own clip
    // would still show in this peak.
    const float played = std::max(peak(left), peak(right)) * kDefaultMasterGain;

    base::MidiTrack track;
    for (std::uint8_t key : keys) {
        track.events.push_back({0, base::NoteOn{0, key, kFortissimo}});
    }
    track.events.push_back({2 * 480, base::EndOfTrack{}});  // a second at the default 120 beats a minute
    // The render is interleaved, so one peak covers both channels, matching the larger of the two
    // taken above.
    const float rendered = peak(quova_audio::render::render_midi_pcm(midi_of({track}), kRate, 2, false));
    // A floor on the level keeps two nearly silent results from passing as equal.
    EXPECT_GT(rendered, 0.25f);
    EXPECT_NEAR(played, rendered, rendered * 0.02f);
}

TEST(RealtimeSoundFontVoice, PlaysAtRatesTheSynthesiserDoesNotTake) {
    // The same tone crosses zero as often in a tenth of a second at any output rate.
    auto crossings_at = [](std::uint32_t rate) {
        auto voice = RealtimeSoundFontVoice::create(rate, 0, 73, false, 1.0f);  // a flute: nearly a sine
        EXPECT_TRUE(voice) << voice.error().message();
        (*voice)->process_event(EventBody{EventKind::NoteOn, 0, 69, 120});
        // A tenth of a second is 4,800 frames at 48 kHz, 19,200 at 192 kHz and 600 at 6 kHz. Key
        // 69 is 440 Hz in standard tuning, so about 88 crossings are expected each time; a voice
        // that ignored the rate would be off by a factor of four or eight.
        std::vector<float> left(rate / 10);
        std::vector<float> right(rate / 10);
        (*voice)->render_scheduled(0, left, right);
        EXPECT_GT(peak(left), 0.01f) << rate;
        int crossings = 0;
        for (std::size_t i = 1; i < left.size(); ++i) {
            // A crossing is a change of sign between neighbouring samples, with zero counted as
            // positive.
            crossings += (left[i - 1] < 0.0f) != (left[i] < 0.0f);
        }
        return crossings;
    };
    int native = crossings_at(48'000);
    EXPECT_NEAR(crossings_at(192'000), native, native / 10);
    EXPECT_NEAR(crossings_at(6'000), native, native / 10);
}

TEST(SoundFontSynth, PartsAtZeroGainAreSilent) {
    InstrumentAssignments assignments{{{1, BundledInstrument::Piano}, {2, BundledInstrument::Strings}}};
    auto synth = SoundFontSynth::create(48'000, assignments, false);
    ASSERT_TRUE(synth);
    // Parts are looked up by their assigned number but gains are indexed by position, so part 2 is
    // governed by gains()[1].
    synth->note_on(*synth->part(2), 60, 120);
    std::vector<float> left(4'800);
    std::vector<float> right(4'800);
    // The idle piano is left at full gain, so a note mixed with the wrong part's gain would be
    // heard.
    synth->gains()[0] = {1.0f, 1.0f};
    synth->gains()[1] = {0.0f, 0.0f};
    synth->render_with_gains(left, right, 1.0f);
    EXPECT_EQ(peak(left), 0.0f);
    // The pair is left and right gain. The note was silenced only in the mix and goes on sounding,
    // so it is heard again without a new note-on.
    synth->gains()[1] = {1.0f, 0.0f};
    synth->render_with_gains(left, right, 1.0f);
    EXPECT_GT(peak(left), 0.0f);
    EXPECT_EQ(peak(right), 0.0f);
    // The last argument scales the whole mix, so zero silences a part whose own gain is open.
    synth->render_with_gains(left, right, 0.0f);
    EXPECT_EQ(peak(left), 0.0f);
}

TEST(BasicSynth, AFullVoiceListStealsTheOldestNote) {
    InstrumentAssignments assignments{{{1, BundledInstrument::Default}}};
    BasicSynth synth(48'000, 4, assignments);
    // Five notes, 60 to 64, go into four voices: the fifth replaces note 60 in slot 0, which is
    // one steal.
    for (std::uint8_t note = 60; note < 65; ++note) {
        synth.note_on(1, note, 100);
    }
    EXPECT_EQ(synth.steal_counter(), 1u);
    EXPECT_EQ(synth.voices()[0].note, 64);
    synth.note_on(9, 70, 100);  // no assignment: silent, but it takes a voice
    // The next oldest note is 61 in slot 1, so that slot is taken. SIZE_MAX marks a voice with no
    // instrument behind it.
    EXPECT_EQ(synth.voices()[1].assignment, SIZE_MAX);
    EXPECT_TRUE(synth.voices()[1].active);
    synth.reset();
    EXPECT_EQ(synth.note_counter(), 0u);
    EXPECT_TRUE(std::ranges::none_of(synth.voices(), &quova_audio::synth::BasicVoice::active));
}

TEST(BasicSynth, ReleasedNotesFadeOutAndFreeTheirVoice) {
    InstrumentAssignments assignments{{{1, BundledInstrument::Piano}, {2, BundledInstrument::Strings}}};
    auto mixer = quova_audio::mixer::MixerState{{{"Piano", 1, 1.0f, -1.0f}, {"Strings", 2, 1.0f, 0.0f}}};
    BasicSynth synth(48'000, 8, assignments);
    synth.note_on(1, 69, 127);
    std::vector<float> left(4'800);
    std::vector<float> right(4'800);
    synth.render_stereo_block(left, right, mixer);
    EXPECT_GT(peak(left), 0.1f);
    EXPECT_EQ(peak(right), 0.0f);  // panned hard left
    EXPECT_LE(peak(left), 1.0f);
    synth.note_off(1, 69);
    synth.render_stereo_block(left, right, mixer);  // the piano releases within 250 frames
    // The voice is freed while the block is being rendered, without waiting for another note to
    // claim it.
    EXPECT_FALSE(synth.voices()[0].active);
    // Starting at 300 leaves some room after the release, and from there on the samples must be
    // exactly zero.
    EXPECT_EQ(peak(left, 300), 0.0f);
}

}  // namespace
