#include "quova/audio/render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "base/midi_file.h"

namespace quova_audio::render {
namespace {

struct Note {
    std::uint32_t at;  // ticks
    std::uint32_t length;
    std::uint8_t key;
    std::uint8_t velocity;
};

// One track at 480 ticks per quarter: the tempo, the program, the notes and End of Track at `end`.
std::vector<std::uint8_t> smf(std::vector<Note> notes, std::uint32_t end, std::uint32_t tempo = 500'000,
                              std::uint8_t program = 0) {
    struct Timed {
        std::uint32_t tick;
        base::MidiMessage message;
    };
    std::vector<Timed> timed;
    timed.push_back({0, base::SetTempo{tempo}});
    timed.push_back({0, base::ProgramChange{0, program}});
    for (const Note& n : notes) {
        timed.push_back({n.at, base::NoteOn{0, n.key, n.velocity}});
        timed.push_back({n.at + n.length, base::NoteOff{0, n.key, 0}});
    }
    std::stable_sort(timed.begin(), timed.end(), [](const Timed& a, const Timed& b) { return a.tick < b.tick; });
    timed.push_back({end, base::EndOfTrack{}});
    base::MidiFile file;
    file.format = base::MidiFileFormat::SingleTrack;
    file.timing = base::MetricalTiming{480};
    file.tracks.emplace_back();
    std::uint32_t at = 0;
    for (const Timed& t : timed) {
        file.tracks[0].events.push_back({t.tick - at, t.message});
        at = t.tick;
    }
    return base::write_midi_file(file).value();
}

float peak(const std::vector<float>& pcm) {
    float p = 0.0f;
    for (float x : pcm) {
        p = std::max(p, std::fabs(x));
    }
    return p;
}

TEST(SoundFontRender, TheBankLoadsOnceAndIsShared) {
    auto first = bundled_sound_font();
    ASSERT_TRUE(first.has_value()) << first.error();
    auto second = bundled_sound_font();
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(first->get(), second->get());
}

TEST(SoundFontRender, LengthIsTheLastEventRoundedUpAndDeliveredInChunks) {
    // 960 ticks at 500,005 us per quarter last 1.00001 s: 48,000.48 frames, rounded up.
    auto bytes = smf({{0, 480, 60, 80}}, 960, 500'005);
    std::vector<std::size_t> chunks;
    auto frames = render_midi_pcm_chunks(bytes, 48'000, 2, false, [&](std::span<const float> chunk) {
        chunks.push_back(chunk.size());
        return base::Result<void, std::string>{};
    });
    ASSERT_TRUE(frames.has_value()) << frames.error();
    EXPECT_EQ(*frames, 48'001u);
    ASSERT_EQ(chunks.size(), 12u);
    EXPECT_EQ(chunks.front(), 4096u * 2);
    EXPECT_EQ(chunks.back(), 2945u * 2);

    auto empty = smf({}, 0);
    int calls = 0;
    auto none = render_midi_pcm_chunks(empty, 48'000, 2, false, [&](std::span<const float>) {
        ++calls;
        return base::Result<void, std::string>{};
    });
    EXPECT_EQ(none.value(), 0u);
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(render_midi_pcm(empty, 48'000, 2, false).empty());
}

TEST(SoundFontRender, ChannelLayoutsAndRepeatability) {
    auto bytes = smf({{0, 960, 60, 96}, {0, 960, 64, 96}}, 960);
    auto stereo = render_midi_pcm(bytes, 44'100, 2, true);
    ASSERT_EQ(stereo.size(), 44'100u * 2);
    EXPECT_GT(peak(stereo), 0.01f);
    // A new synthesiser for every render: the same file sounds the same, sample for sample.
    EXPECT_EQ(render_midi_pcm(bytes, 44'100, 2, true), stereo);

    auto mono = render_midi_pcm(bytes, 44'100, 0, true);
    ASSERT_EQ(mono.size(), 44'100u);
    for (std::size_t j = 0; j < mono.size(); j += 997) {
        EXPECT_FLOAT_EQ(mono[j], (stereo[2 * j] + stereo[2 * j + 1]) * 0.5f);
    }
    auto quad = render_midi_pcm(bytes, 44'100, 4, true);
    ASSERT_EQ(quad.size(), 44'100u * 4);
    for (std::size_t j = 0; j < 44'100; ++j) {
        ASSERT_EQ(quad[4 * j], stereo[2 * j]);
        ASSERT_EQ(quad[4 * j + 2], 0.0f);
        ASSERT_EQ(quad[4 * j + 3], 0.0f);
    }
}

// Where the output's soft clip starts to bend a mix: a render is the final mix at the default master volume.
constexpr float kSoftClipKnee = 0.7f;

// A forte chord of one piano sounds well above the noise floor, near -10 dBFS, and leaves room for the parts of a
// larger score to add up.
TEST(SoundFontRender, ForteChordPeaksNearMinusTenDecibels) {
    auto bytes = smf({{0, 1920, 48, 96}, {0, 1920, 60, 96}, {0, 1920, 64, 96}, {0, 1920, 67, 96}}, 1920);
    float p = peak(render_midi_pcm(bytes, 48'000, 2, true));
    EXPECT_GT(p, 0.25f);
    EXPECT_LT(p, 0.4f);
}

// A string quartet's fortissimo chord, its four players attacking together: their sum stays under the soft clip,
// reverb and all.
TEST(SoundFontRender, AFortissimoQuartetChordStaysUnderTheSoftClip) {
    struct Player {
        std::uint8_t channel;
        std::uint8_t program;  // General MIDI: 40 violin, 41 viola, 42 cello
        std::uint8_t key;
    };
    constexpr std::uint8_t kFortissimo = 100;  // the velocity of ff
    constexpr std::uint32_t kTwoSeconds = 1920;
    const Player players[] = {{0, 40, 81}, {1, 40, 73}, {2, 41, 64}, {3, 42, 45}};
    base::MidiFile file;
    base::MidiTrack& track = file.tracks.emplace_back();
    for (const Player& p : players) {
        track.events.push_back({0, base::ProgramChange{p.channel, p.program}});
        track.events.push_back({0, base::NoteOn{p.channel, p.key, kFortissimo}});
    }
    std::uint32_t delta = kTwoSeconds;
    for (const Player& p : players) {
        track.events.push_back({std::exchange(delta, 0), base::NoteOff{p.channel, p.key, 0}});
    }
    track.events.push_back({0, base::EndOfTrack{}});
    float p = peak(render_midi_pcm(base::write_midi_file(file).value(), 48'000, 2, true));
    EXPECT_GT(p, 0.25f);
    EXPECT_LT(p, kSoftClipKnee);
}

// A note that ends with the file rings on through its release and the reverb, and stops once it has died away; a
// file whose notes died long before its end gains nothing.
TEST(SoundFontRender, RingingOutLetsTheLastNotesDieAwayAndNoMore) {
    struct Case {
        std::vector<Note> notes;
        std::uint32_t end;  // ticks, a second each 960
        bool rings_on;
    };
    for (const Case& c : {Case{{{0, 960, 60, 100}}, 960, true}, Case{{{0, 240, 60, 100}}, 4 * 960, false}}) {
        SCOPED_TRACE(c.rings_on ? "ending on a sounding note" : "ending in silence");
        auto prepared = prepare_sequencer(smf(c.notes, c.end), 48'000, true);
        ASSERT_TRUE(prepared) << prepared.error();
        const std::uint64_t to_last_event = prepared->total_frames;
        std::vector<float> pcm;
        auto frames = render_prepared_pcm_ringing_out(
            *prepared, 48'000, 2, nullptr, [&](std::span<const float> chunk) -> base::Result<void, std::string> {
                pcm.insert(pcm.end(), chunk.begin(), chunk.end());
                return {};
            });
        ASSERT_TRUE(frames) << frames.error();
        EXPECT_EQ(pcm.size(), *frames * 2);
        if (c.rings_on) {
            EXPECT_GT(*frames, to_last_event);
            EXPECT_LE(*frames, to_last_event + kRingOutSeconds * 48'000);
        } else {
            EXPECT_EQ(*frames, to_last_event);
        }
        const std::vector<float> last(pcm.end() - std::min<std::size_t>(pcm.size(), 2 * 480), pcm.end());
        EXPECT_LT(peak(last), 0.001f);  // the last 10 ms are 60 dB down, not a cut through the note
    }
}

// A file far too long to hold in memory fails its own whole-buffer render instead of ending the program.
TEST(SoundFontRender, WholeBufferTooLargeToReserveIsAnOrdinaryFailure) {
    base::MidiFile file;
    file.format = base::MidiFileFormat::SingleTrack;
    file.timing = base::MetricalTiming{1};
    file.tracks.emplace_back();
    file.tracks[0].events.push_back({0, base::SetTempo{0xFFFFFF}});
    // Each delta adds about 4.5e9 seconds; 3000 of them pass 2^61 frames at 96 kHz.
    for (int i = 0; i < 3000; ++i) {
        file.tracks[0].events.push_back({base::max_midi_variable_length, base::ControlChange{0, 7, 100}});
    }
    file.tracks[0].events.push_back({0, base::EndOfTrack{}});
    auto bytes = base::write_midi_file(file).value();
    EXPECT_TRUE(render_midi_pcm(bytes, 96'000, 2, false).empty());
}

// Renders on several threads at once share the bank's samples and still sound as a lone render does.
TEST(SoundFontRender, ConcurrentRendersMatchALoneRender) {
    auto bytes = smf({{0, 480, 60, 96}, {240, 480, 67, 96}}, 960);
    auto alone = render_midi_pcm(bytes, 48'000, 2, true);
    ASSERT_FALSE(alone.empty());
    std::vector<std::vector<float>> results(4);
    std::vector<std::thread> threads;
    for (auto& result : results) {
        threads.emplace_back([&result, &bytes] { result = render_midi_pcm(bytes, 48'000, 2, true); });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (const auto& result : results) {
        EXPECT_EQ(result, alone);
    }
}

// A part of its own per track: a MIDI port event, the program, and one held note on channel 1 (or 10) a beat after
// every program has been set.
struct PortPart {
    std::optional<std::uint8_t> port;
    std::uint8_t channel;
    std::uint8_t program;
    std::uint8_t key;
};

std::vector<std::uint8_t> ported_smf(const std::vector<PortPart>& parts) {
    base::MidiFile file;
    file.timing = base::MetricalTiming{480};
    file.tracks.push_back({{{0, base::SetTempo{500'000}}, {960, base::EndOfTrack{}}}});
    for (const PortPart& part : parts) {
        base::MidiTrack& track = file.tracks.emplace_back();
        if (part.port) {
            track.events.push_back({0, base::MetaEvent{0x21, {*part.port}}});
        }
        track.events.push_back({0, base::ProgramChange{part.channel, part.program}});
        track.events.push_back({240, base::NoteOn{part.channel, part.key, 100}});
        track.events.push_back({720, base::NoteOff{part.channel, part.key, 0}});
        track.events.push_back({0, base::EndOfTrack{}});
    }
    return base::write_midi_file(file).value();
}

// Channel 1 of the second port is a channel of its own: the parts of a file of two ports sound as they do each
// alone, with their own programs, drums included, and the first track's port holds until it changes.
TEST(SoundFontRender, EachMidiPortHasChannelsOfItsOwn) {
    const PortPart piano{0, 0, 0, 60};
    const PortPart flute{1, 0, 73, 72};
    const PortPart drum{1, 9, 0, 38};
    auto both = render_midi_pcm(ported_smf({piano, flute, drum}), 48'000, 2, false);
    auto piano_alone = render_midi_pcm(ported_smf({piano}), 48'000, 2, false);
    auto others_alone = render_midi_pcm(ported_smf({{0, 0, 73, 72}, {0, 9, 0, 38}}), 48'000, 2, false);
    ASSERT_EQ(both.size(), 48'000u * 2);
    ASSERT_EQ(piano_alone.size(), both.size());
    ASSERT_EQ(others_alone.size(), both.size());
    EXPECT_GT(peak(piano_alone), 0.01f);
    EXPECT_GT(peak(others_alone), 0.01f);
    float off = 0.0f;
    for (std::size_t j = 0; j < both.size(); ++j) {
        off = std::max(off, std::fabs(both[j] - (piano_alone[j] + others_alone[j])));
    }
    EXPECT_LT(off, 1e-5f);

    // A file of one port, whichever it is, plays as it always did.
    EXPECT_EQ(render_midi_pcm(ported_smf({{5, 0, 0, 60}}), 48'000, 2, false), piano_alone);
    EXPECT_EQ(render_midi_pcm(ported_smf({{std::nullopt, 0, 0, 60}}), 48'000, 2, false), piano_alone);
}

// A port's own file leaves out the other ports' messages; the time they spanned still fits the file's deltas.
TEST(SoundFontRender, LongSilencesOfAnotherPortKeepTheirLength) {
    base::MidiFile file;
    file.timing = base::MetricalTiming{480};
    const std::uint32_t longest = base::max_midi_variable_length;
    file.tracks.push_back(
        {{{0, base::MetaEvent{0x21, {0}}}, {longest, base::ControlChange{0, 7, 100}}, {longest, base::EndOfTrack{}}}});
    file.tracks.push_back({{{0, base::MetaEvent{0x21, {1}}},
                            {0, base::NoteOn{0, 60, 100}},
                            {480, base::NoteOff{0, 60, 0}},
                            {0, base::EndOfTrack{}}}});
    auto bytes = base::write_midi_file(file).value();
    float first_peak = 0.0f;
    auto stopped = render_midi_pcm_chunks(bytes, 48'000, 2, false,
                                          [&](std::span<const float> chunk) -> base::Result<void, std::string> {
                                              for (float x : chunk) {
                                                  first_peak = std::max(first_peak, std::fabs(x));
                                              }
                                              return base::fail(std::string("enough"));
                                          });
    EXPECT_EQ(stopped.error(), "enough");
    EXPECT_GT(first_peak, 0.01f);
}

TEST(SoundFontRender, FailuresAndCancellation) {
    auto bytes = smf({{0, 480, 60, 80}}, 4096 * 3);
    auto ok = [](std::span<const float>) { return base::Result<void, std::string>{}; };

    auto rate = render_midi_pcm_chunks(bytes, 0, 2, false, ok);
    ASSERT_FALSE(rate.has_value());
    EXPECT_EQ(rate.error().rfind("synthesizer setup: ", 0), 0u) << rate.error();
    EXPECT_TRUE(render_midi_pcm(bytes, 100'000, 2, false).empty());

    std::vector<std::uint8_t> garbage = {'M', 'T', 'h', 'x'};
    auto parse = render_midi_pcm_chunks(garbage, 48'000, 2, false, ok);
    ASSERT_FALSE(parse.has_value());
    EXPECT_EQ(parse.error().rfind("midi parse: ", 0), 0u) << parse.error();

    std::atomic<bool> cancel{true};
    EXPECT_FALSE(render_midi_pcm_cancellable(bytes, 48'000, 2, false, cancel).has_value());
    int calls = 0;
    auto cancelled = render_midi_pcm_chunks_cancellable(
        bytes, 48'000, 2, false,
        [&](std::span<const float>) {
            ++calls;
            return base::Result<void, std::string>{};
        },
        cancel);
    EXPECT_EQ(cancelled.error(), "export cancelled");
    EXPECT_EQ(calls, 0);

    int delivered = 0;
    auto refused =
        render_midi_pcm_chunks(bytes, 48'000, 1, false, [&](std::span<const float>) -> base::Result<void, std::string> {
            if (delivered == 2) {
                return base::fail(std::string("disk full"));
            }
            ++delivered;
            return {};
        });
    EXPECT_EQ(refused.error(), "disk full");
    EXPECT_EQ(delivered, 2);
}

}  // namespace
}  // namespace quova_audio::render
