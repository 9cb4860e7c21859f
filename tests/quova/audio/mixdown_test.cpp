/*
 * Exercises mixing raw interleaved float stems into a single stream of chunks. Stems writes
 * constants to scratch files and opens readers over them; mix() hands those readers to the mixdown
 * together with a sink that appends what it receives to a Recorded. Because a stem holds one value
 * per channel throughout, a test can predict the output at a given sample index by plain
 * arithmetic. The last two tests call the mixdown directly, to falsify a stem's length and to use
 * a WAV writer as the destination.
 */
#include "quova/audio/mixdown.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <vector>

#include "quova/audio/temp_file.h"

namespace quova_audio::mixdown {
namespace {

using quova_audio_test::TempFile;

// Stems written to scratch files, each filled with one constant per channel.
class Stems {
  public:
    void add(std::uint64_t frames, std::vector<float> frame_values) {
        files_.push_back(std::make_unique<TempFile>("stem"));
        // The stream is local, so its destructor flushes and closes the file before open() can
        // read it back.
        std::ofstream out(files_.back()->path(), std::ios::binary);
        for (std::uint64_t f = 0; f < frames; ++f) {
            out.write(reinterpret_cast<const char*>(frame_values.data()),
                      static_cast<std::streamsize>(frame_values.size() * sizeof(float)));
        }
        frames_.push_back(frames);
    }
    // Opens the files anew on each call, so a test can mix the same stems several times with
    // different settings.
    std::vector<RawF32Stem> open() const {
        std::vector<RawF32Stem> stems;
        for (std::size_t i = 0; i < files_.size(); ++i) {
            stems.push_back(RawF32Stem{frames_[i], StemReader(files_[i]->open_for_reading(), 8192)});
        }
        return stems;
    }

  private:
    // Index i here and in frames_ refers to the same stem; add() must extend both.
    std::vector<std::unique_ptr<TempFile>> files_;
    std::vector<std::uint64_t> frames_;
};

struct Recorded {
    // Counts samples over all channels, so the sizes equal frame counts only for mono mixes.
    std::vector<std::size_t> chunk_samples;
    std::vector<float> samples;
};

// Appends to `out` without clearing it, so a test that compares several mixes needs a new Recorded
// for each.
base::Result<std::uint64_t, std::string> mix(const Stems& source, std::uint16_t channels,
                                             std::vector<PartMixSnapshot> parts, Recorded& out,
                                             std::uint64_t chunk_frames = 4096, float master = 1.0f,
                                             const std::atomic<bool>* cancel = nullptr) {
    auto stems = source.open();
    // This sink succeeds on each call, so an error returned by mix() comes from the mixdown
    // itself.
    ChunkSink sink = [&out](std::span<const float> chunk) -> base::Result<void, std::string> {
        out.chunk_samples.push_back(chunk.size());
        out.samples.insert(out.samples.end(), chunk.begin(), chunk.end());
        return {};
    };
    return mixdown_raw_f32_stems_chunks_impl(stems, channels, parts, chunk_frames, cancel, sink, master);
}

TEST(Mixdown, ChunksFollowTheLongestStemAndShortStemsStopContributing) {
    Stems stems;
    stems.add(10'000, {0.25f});
    stems.add(5'000, {0.125f});
    Recorded out;
    EXPECT_EQ(mix(stems, 1, {}, out).value(), 10'000u);
    // 10,000 frames in chunks of 4096 leave a last chunk of 10,000 - 2 x 4096 = 1808, which is
    // delivered short and not padded.
    EXPECT_EQ(out.chunk_samples, (std::vector<std::size_t>{4096, 4096, 1808}));
    // Frame 4999 is the last one the short stem has: 0.25 + 0.125 = 0.375. From frame 5000 the
    // long stem is alone.
    EXPECT_FLOAT_EQ(out.samples[4999], 0.375f);
    EXPECT_FLOAT_EQ(out.samples[5000], 0.25f);
}

TEST(Mixdown, NothingToMixWritesNothing) {
    Stems none;
    Recorded out;
    EXPECT_EQ(mix(none, 2, {}, out).value(), 0u);
    EXPECT_TRUE(out.chunk_samples.empty());
    // A zero chunk size is refused even when there are no stems and so no chunk to cut.
    EXPECT_EQ(mix(none, 2, {}, out, 0).error(), "chunk_frames must be greater than zero");
}

TEST(Mixdown, SoloAndMuteDecideWhichStemsAreHeard) {
    Stems stems;
    stems.add(10, {0.1f});
    stems.add(10, {0.2f});
    stems.add(10, {0.4f});  // no snapshot: silent while anything is soloed
    struct Case {
        std::vector<PartMixSnapshot> parts;
        float heard;
    };
    // Without snapshots all three stems sound at unity: 0.1 + 0.2 + 0.4 = 0.7. A solo on the
    // second leaves 0.2. With both soloed, mute wins over solo on the second, leaving 0.1. With no
    // solo, the muted first stem drops out and the rest give 0.5 x 0.2 + 0.4 = 0.5.
    for (const Case& c : {Case{{}, 0.7f}, Case{{{1, 0, false, false}, {1, 0, false, true}}, 0.2f},
                          Case{{{1, 0, false, true}, {1, 0, true, true}}, 0.1f},
                          Case{{{1, 0, true, false}, {0.5f, 0, false, false}}, 0.5f}}) {
        Recorded out;
        ASSERT_TRUE(mix(stems, 1, c.parts, out).has_value());
        EXPECT_FLOAT_EQ(out.samples[9], c.heard);
    }
}

TEST(Mixdown, PanBalancesStereoAndIsClamped) {
    Stems stems;
    stems.add(4, {0.5f, 0.5f});
    struct Case {
        float pan, left, right;
    };
    // Pan lowers the side it moves away from and leaves the other at full level: 0.5 halves the
    // left to 0.25, and -1 silences the right. 3.0 acts as 1.0, so the left reaches zero and does
    // not turn negative.
    for (Case c : {Case{0.5f, 0.25f, 0.5f}, Case{-1.0f, 0.5f, 0.0f}, Case{3.0f, 0.0f, 0.5f}}) {
        Recorded out;
        ASSERT_TRUE(mix(stems, 2, {{1.0f, c.pan, false, false}}, out).has_value());
        EXPECT_FLOAT_EQ(out.samples[0], c.left) << c.pan;
        EXPECT_FLOAT_EQ(out.samples[1], c.right) << c.pan;
    }
}

TEST(Mixdown, LoudSumsAreSoftClippedAfterTheMasterGain) {
    Stems stems;
    stems.add(2, {1.0f});
    stems.add(2, {1.0f});
    Recorded out;
    ASSERT_TRUE(mix(stems, 1, {}, out).has_value());
    // The two stems add up to 2.0. Above the knee at 0.7 the excess of 1.3 is bent by tanh into
    // the remaining 0.3, giving about 0.9999.
    EXPECT_FLOAT_EQ(out.samples[0], 0.7f + 0.3f * std::tanh(1.3f / 0.3f));
    EXPECT_LT(out.samples[0], 1.0f);
    // The knee itself passes through bit for bit, hence the exact comparison.
    EXPECT_EQ(soft_clip(0.7f), 0.7f);
    EXPECT_TRUE(std::isnan(soft_clip(NAN)));
}

TEST(Mixdown, CancelledExportWritesNoFurtherChunk) {
    Stems stems;
    stems.add(100, {0.1f});
    // The flag is set before the mix begins, so not even the first chunk may reach the sink.
    std::atomic<bool> cancel{true};
    Recorded out;
    EXPECT_EQ(mix(stems, 1, {}, out, 4096, 1.0f, &cancel).error(), "export cancelled");
    EXPECT_TRUE(out.chunk_samples.empty());
}

TEST(Mixdown, StemShorterThanItsRecordedLengthFailsNamingIt) {
    Stems stems;
    stems.add(10, {0.1f});
    auto opened = stems.open();
    // The file holds 10 frames but now claims 20. The read has to fail with the stem's zero-based
    // index, not fill the gap with silence.
    opened[0].frames = 20;
    ChunkSink sink = [](std::span<const float>) -> base::Result<void, std::string> { return {}; };
    auto failed = mixdown_raw_f32_stems_chunks_impl(opened, 1, {}, 4096, nullptr, sink, 1.0f);
    EXPECT_EQ(failed.error(), "read raw stem 0: the stem file ended early");
}

TEST(Mixdown, WritesAWavBounce) {
    Stems stems;
    stems.add(1000, {0.5f, -0.5f});
    TempFile out("bounce");
    auto writer = wav::WavPcm16Writer::create(out.open_for_writing(), 48000, 2);
    ASSERT_TRUE(writer.has_value());
    auto opened = stems.open();
    EXPECT_EQ(mixdown_raw_f32_stems_chunks_impl(opened, 2, {}, 4096, nullptr, *writer, 1.0f).value(), 1000u);
    // finish() is called on an rvalue, so the writer is given up here; the file size is looked at
    // only afterwards.
    ASSERT_TRUE(std::move(*writer).finish().has_value());
    // A 44-byte header plus 1000 frames x 2 channels x 2 bytes a sample.
    EXPECT_EQ(out.bytes().size(), 4044u);
}

}  // namespace
}  // namespace quova_audio::mixdown
