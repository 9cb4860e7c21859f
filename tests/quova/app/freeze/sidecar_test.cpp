// Frozen audio written beside a session file and read back.
#include "quova/app/freeze/sidecar.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "base/fnv1a.h"
#include "quova/app/racks/plugin_state.h"

namespace quova_app_freeze::sidecar {
namespace {

namespace fs = std::filesystem;

// Gives each test an empty folder of its own under the system's temporary directory. The process
// ID and test name in the path keep parallel runs apart.
class SidecarTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("quova-sidecar-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an earlier run with the same process ID and test name may have left behind.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Only a path: the session file itself is not created, since the sidecar functions derive
    // their folder from its name.
    fs::path session() const { return dir_ / "My Song.qsn"; }

    // A file that cannot be opened reads as an empty vector, not as an error.
    static std::vector<std::uint8_t> bytes_of(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    static void write_bytes(const fs::path& file, const std::vector<std::uint8_t>& bytes) {
        // The stream is a temporary, so it is flushed and closed by the end of this statement and
        // the file is complete on return.
        std::ofstream(file, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // A sawtooth that repeats every 200 samples. With peak 2, sample 0 is -2.0, sample 100 is 0
    // and sample 199 is 1.98, so the largest magnitude is exactly the peak and tests can compare
    // peak_scale with it.
    static std::vector<float> ramp(std::size_t samples, float peak) {
        std::vector<float> pcm(samples);
        for (std::size_t i = 0; i < samples; ++i) {
            pcm[i] = peak * (static_cast<float>(i % 200) / 100.0f - 1.0f);
        }
        return pcm;
    }

    fs::path dir_;
};

TEST_F(SidecarTest, PathsSitInTheFolderNamedAfterTheSession) {
    EXPECT_EQ(sidecar_dir(session()), dir_ / "My Song.freeze");
    // Parts and rack outputs are counted from 0 in code but from 1 in file names, so part 0 is P1
    // and output 0 is D1. Rack IDs and set keys appear unchanged, as in R7/S3.
    EXPECT_EQ(sidecar_path(session(), 0), dir_ / "My Song.freeze/P1.flac");
    EXPECT_EQ(rack_sidecar_root(session(), 7), dir_ / "My Song.freeze/R7");
    EXPECT_EQ(rack_set_dir(session(), 7, 3), dir_ / "My Song.freeze/R7/S3");
    EXPECT_EQ(rack_output_path(session(), 7, 3, 0), dir_ / "My Song.freeze/R7/S3/D1.flac");
    // A path that ends in a slash has no file name to borrow, so the folder falls back to
    // "session".
    EXPECT_EQ(sidecar_dir(fs::path("/songs/")), fs::path("/songs/session.freeze"));
}

TEST_F(SidecarTest, LoudRendersAreScaledDownAndReadBackAsWritten) {
    // One peak below full scale and one above: 0.5 keeps a scale of 1, while 2.0 is stored with a
    // scale of 2.
    for (float peak : {0.5f, 2.0f}) {
        auto pcm = ramp(2 * 10'000, peak);
        fs::path file = sidecar_path(session(), 2);
        auto written = write_sidecar_cancellable(file, 44'100, 2, pcm, nullptr);
        ASSERT_TRUE(written.has_value()) << written.error().text;
        EXPECT_EQ(written->peak_scale, std::max(peak, 1.0f));
        // The hash covers the bytes of the finished file, not the samples, so it can be checked
        // before decoding.
        EXPECT_EQ(written->pcm_hash, quova_app_racks::plugin_state_hash(bytes_of(file)));
        // Part index 2 is P3. The temporary name must be gone once the write has succeeded.
        EXPECT_FALSE(fs::exists(dir_ / "My Song.freeze/P3.flac.tmp"));

        auto back = read_sidecar_impl_with_hash_limit(
            file, {.expected_hash = written->pcm_hash, .peak_scale = written->peak_scale});
        ASSERT_TRUE(back.has_value()) << back.error().text;
        EXPECT_EQ(back->sample_rate, 44'100u);
        EXPECT_EQ(back->channels, 2u);
        ASSERT_EQ(back->samples.size(), pcm.size());
        for (std::size_t i = 0; i < pcm.size(); ++i) {
            // The tolerance grows with the scale because reading back multiplies the storage error
            // too: 2.5e-7 at scale 1 and 5e-7 at scale 2.
            ASSERT_NEAR(back->samples[i], pcm[i], 2.5e-7f * written->peak_scale) << i;
        }
    }
}

TEST_F(SidecarTest, RendersTheFormatCannotHoldAreRefusedWithoutAFile) {
    std::vector<float> three{0.1f, 0.2f, 0.3f};
    std::vector<float> broken{0.1f, std::numeric_limits<float>::quiet_NaN()};
    struct Case {
        std::uint16_t channels;
        // A view only, so the vectors above must outlive the table.
        std::span<const float> samples;
        SidecarError error;
    };
    // Three samples in two channels would be one and a half frames. The last case has a whole
    // frame, so only its NaN can cause the refusal.
    const Case cases[] = {
        {0, three, {SidecarErrorKind::InvalidInput, "freeze sidecar: zero channels"}},
        {2, three, {SidecarErrorKind::InvalidInput, "freeze sidecar: samples do not form whole interleaved frames"}},
        {2, broken, {SidecarErrorKind::InvalidData, "freeze sidecar: the render contains non-finite samples"}},
    };
    for (const auto& c : cases) {
        auto written = write_sidecar_cancellable(sidecar_path(session(), 0), 48'000, c.channels, c.samples, nullptr);
        ASSERT_FALSE(written.has_value());
        EXPECT_EQ(written.error(), c.error);
    }
    // Not even the folder exists, so input is checked before anything touches the disk.
    EXPECT_FALSE(fs::exists(sidecar_dir(session())));

    std::atomic<bool> cancel{true};
    // Three mono samples are valid input, which leaves the raised flag as the only reason to stop.
    auto cancelled = write_sidecar_cancellable(sidecar_path(session(), 0), 48'000, 1, three, &cancel);
    ASSERT_FALSE(cancelled.has_value());
    EXPECT_TRUE(cancelled.error().cancelled());
    EXPECT_EQ(cancelled.error().text, "freeze sidecar cancelled");
}

TEST_F(SidecarTest, AFlippedOrTruncatedPartFileDoesNotMatchItsHash) {
    fs::path file = sidecar_path(session(), 0);
    auto written = write_sidecar_cancellable(file, 48'000, 1, ramp(9'000, 0.8f), nullptr);
    ASSERT_TRUE(written.has_value());
    auto original = bytes_of(file);
    auto flipped = original;
    // One bit changes and the length stays the same, so a size check alone would miss it.
    flipped[flipped.size() / 2] ^= 0x01;
    auto truncated = original;
    truncated.resize(truncated.size() - 1);
    for (const auto& damaged : {flipped, truncated}) {
        write_bytes(file, damaged);
        auto back = read_sidecar_impl_with_hash_limit(file, {.expected_hash = written->pcm_hash, .peak_scale = 1.0f});
        ASSERT_FALSE(back.has_value());
        EXPECT_EQ(back.error(), (SidecarError{SidecarErrorKind::InvalidData,
                                              "freeze sidecar: file bytes do not match the stamp's pcm_hash"}));
    }
    // With the original bytes back the hash matches again, and only the decoded size limit can
    // refuse the file.
    write_bytes(file, original);
    auto limited = read_sidecar_impl_with_hash_limit(
        file, {.expected_hash = written->pcm_hash, .decoded_byte_limit = 1'000, .peak_scale = 1.0f});
    EXPECT_FALSE(limited.has_value());  // 9,000 samples need 36,000 bytes
}

TEST_F(SidecarTest, ARackSetTakesTheKeyAfterTheLargestSetAndVerifiesEachOutput) {
    fs::create_directories(rack_set_dir(session(), 7, 1));
    fs::create_directories(rack_set_dir(session(), 7, 2));
    // An unfinished set does not count towards the next key. The largest finished set is S2, so
    // the new one is 3; counting S9.tmp would give 10.
    fs::create_directories(rack_sidecar_root(session(), 7) / "S9.tmp");
    auto left = ramp(2 * 5'000, 0.4f);
    // Peaks at 3.0 while the other output stays at 0.4, which shows that the scale is kept per
    // output.
    auto right = ramp(2 * 5'000, 3.0f);
    RackSetAudio audio{7, 2, 48'000, {left, right}};
    auto written = write_rack_set_cancellable(session(), audio, nullptr);
    ASSERT_TRUE(written.has_value()) << written.error().text;
    EXPECT_EQ(written->set_key, 3u);
    ASSERT_EQ(written->outputs.size(), 2u);
    EXPECT_EQ(written->outputs[1].peak_scale, 3.0f);
    // The set is complete under its final name, with no temporary folder beside it.
    EXPECT_FALSE(fs::exists(rack_sidecar_root(session(), 7) / "S3.tmp"));
    for (std::size_t k = 0; k < 2; ++k) {
        fs::path file = rack_output_path(session(), 7, 3, k);
        EXPECT_EQ(written->outputs[k].pcm_hash, base::fnv1a64(bytes_of(file)));
        // The hash and scale must come from the same output's entry, since each file has its own.
        auto back = read_sidecar_impl_with_hash_limit(file, {.expected_hash = written->outputs[k].pcm_hash,
                                                             .rack_output = true,
                                                             .peak_scale = written->outputs[k].peak_scale});
        ASSERT_TRUE(back.has_value()) << back.error().text;
        EXPECT_EQ(back->samples.size(), left.size());
    }
    remove_rack_set(session(), 7, 3);
    EXPECT_FALSE(fs::exists(rack_set_dir(session(), 7, 3)));
}

TEST_F(SidecarTest, RackSetsTheFormatCannotHoldOrThatAreCancelledLeaveNothing) {
    auto pcm = ramp(4'000, 0.5f);
    auto zero = write_rack_set_cancellable(session(), {0, 2, 48'000, {pcm}}, nullptr);
    ASSERT_FALSE(zero.has_value());
    EXPECT_EQ(zero.error().text, "rack freeze sidecar: zero rack ID");
    // 65,536 is one more than a 16-bit channel count can hold.
    auto wide = write_rack_set_cancellable(session(), {7, 65'536, 48'000, {pcm}}, nullptr);
    ASSERT_FALSE(wide.has_value());
    EXPECT_EQ(wide.error().text, "rack freeze sidecar: channel count does not fit the file format");

    std::atomic<bool> cancel{true};
    auto cancelled = write_rack_set_cancellable(session(), {7, 2, 48'000, {pcm, pcm}}, &cancel);
    ASSERT_FALSE(cancelled.has_value());
    EXPECT_EQ(cancelled.error(), (SidecarError{SidecarErrorKind::Interrupted, "rack freeze save cancelled"}));
    // is_empty throws on a missing path, so this also shows that the rack's folder was created and
    // stays behind, with no set or temporary folder inside.
    EXPECT_TRUE(fs::is_empty(rack_sidecar_root(session(), 7)));
}

TEST_F(SidecarTest, PruningDeletesOnlyUnreferencedPartFilesAndRackSets) {
    EXPECT_TRUE(prune_sidecars(session(), {}).has_value());  // no folder yet
    EXPECT_TRUE(prune_rack_sets(session(), {}).has_value());
    fs::path folder = sidecar_dir(session());
    fs::create_directories(folder);
    // P+4.flac is read as a part number despite its sign and gets pruned. P0 and Px name no part,
    // and temporary or foreign files are left alone.
    for (const char* name : {"P1.flac", "P2.flac", "P+4.flac", "P3.flac.tmp", "notes.txt", "P0.flac", "Px.flac"}) {
        std::ofstream(folder / name) << "x";
    }
    for (const char* set : {"R7/S1", "R7/S2", "R7/S3.tmp", "R8/S1", "Rx/S1"}) {
        fs::create_directories(folder / set);
    }
    // Has a set's name but is not a directory, so pruning must pass over it.
    std::ofstream(folder / "R7/S4") << "a file, not a set";

    // A zero-based index, which protects P1.flac.
    const std::size_t parts[] = {0};
    ASSERT_TRUE(prune_sidecars(session(), parts).has_value());
    // Rack 7, set 2. Rack 8 is not listed, so its set S1 goes, but the emptied R8 folder remains.
    const RackSetKey sets[] = {{7, 2}};
    ASSERT_TRUE(prune_rack_sets(session(), sets).has_value());

    for (const char* kept :
         {"P1.flac", "P3.flac.tmp", "notes.txt", "P0.flac", "Px.flac", "R7/S2", "R7/S3.tmp", "R7/S4", "R8", "Rx/S1"}) {
        EXPECT_TRUE(fs::exists(folder / kept)) << kept;
    }
    for (const char* gone : {"P2.flac", "P+4.flac", "R7/S1", "R8/S1"}) {
        EXPECT_FALSE(fs::exists(folder / gone)) << gone;
    }
}

}  // namespace
}  // namespace quova_app_freeze::sidecar
