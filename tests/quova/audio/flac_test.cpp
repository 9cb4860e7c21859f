/*
 * Encodes float samples to FLAC files with the 16-bit and 24-bit writers, then checks the raw
 * header bytes, the samples the reader gives back and the exact error texts. Most data takes the
 * same path: a generated signal goes through write_file to a temporary file, whose bytes are
 * inspected directly or fed to the decoder through an in-memory byte source. Some tests alter the
 * header or cut the source short to see the decoder refuse. The last one hands a file to the
 * command-line tool, as a check independent of this reader.
 */
#include "quova/audio/flac.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "quova/audio/temp_file.h"

namespace quova_audio::flac {
namespace {

using quova_audio_test::TempFile;

// Serves a byte vector as a stream. A read gives at most what is left, and 0 bytes once everything
// is consumed, which marks the end. The position never passes the vector's size, so the
// subtraction in read() cannot wrap around.
class BytesSource final : public ByteSource {
  public:
    explicit BytesSource(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
    base::Result<std::size_t, std::string> read(std::span<std::uint8_t> into) override {
        std::size_t n = std::min(into.size(), bytes_.size() - at_);
        std::memcpy(into.data(), bytes_.data() + at_, n);
        at_ += n;
        return n;
    }

  private:
    std::vector<std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

// A quiet stereo sweep with a pair of full-scale peaks, so both ends of the scaling are exercised.
std::vector<float> stereo_test_signal(std::size_t frames) {
    std::vector<float> samples(frames * 2);
    for (std::size_t f = 0; f < frames; ++f) {
        samples[2 * f] = 0.5f * std::sin(static_cast<float>(f) * 0.01f);
        samples[2 * f + 1] = 0.25f * std::cos(static_cast<float>(f) * 0.003f);
    }
    // Overwrites the first frame with the two extremes, so the signal needs at least one frame.
    samples[0] = 1.0f;
    samples[1] = -1.0f;
    return samples;
}

// Runs a writer through its whole life: create, write, finish, then read the file back. finish()
// consumes the writer, and the bytes are taken only after it, when the header carries the final
// sample count. The checks are EXPECT because ASSERT cannot be used in a function that returns a
// value.
template <class Writer>
std::vector<std::uint8_t> write_file(const TempFile& file, std::uint32_t rate, std::uint16_t channels,
                                     const std::vector<float>& samples) {
    auto writer = Writer::create(file.open_for_writing(), rate, channels);
    EXPECT_TRUE(writer.has_value()) << writer.error().message();
    EXPECT_TRUE(writer->write_interleaved(samples).has_value());
    auto done = std::move(*writer).finish();
    EXPECT_TRUE(done.has_value()) << done.error().message();
    return file.bytes();
}

struct Header {
    unsigned min_block, max_block, rate, channels, bits;
    std::uint64_t total;
};

// Unpacks STREAMINFO, whose data starts at byte 8, after the 4-byte marker and a 4-byte block
// header. The fields are big-endian and cross byte borders, so the data must hold at least 26
// bytes. For 48,000 Hz, bytes 18 and 19 are 0x0B and 0xB8: 45,056 + 2,944 = 48,000. Channels and
// bit depth are stored less one, so 16-bit stereo makes byte 20 0x02 and the high half of byte 21
// 0xF.
Header read_header(const std::vector<std::uint8_t>& b) {
    Header h{};
    h.min_block = (b[8] << 8) | b[9];
    h.max_block = (b[10] << 8) | b[11];
    h.rate = (b[18] << 12) | (b[19] << 4) | (b[20] >> 4);
    h.channels = ((b[20] >> 1) & 7) + 1;
    h.bits = (((b[20] & 1) << 4) | (b[21] >> 4)) + 1;
    // The total has 36 bits, its top four in the low half of byte 21. The two highest parts are
    // widened before the shift, since a 32-bit value cannot be shifted by 32 and a large byte 22
    // would reach the sign bit of an int.
    h.total =
        (std::uint64_t{b[21] & 0x0fu} << 32) | (std::uint64_t{b[22]} << 24) | (b[23] << 16) | (b[24] << 8) | b[25];
    return h;
}

TEST(FlacWriter, ShortLastBlockKeepsTheFixedBlockSizeInStreamInfo) {
    TempFile file("flac");
    // One full block of 4,096 frames and a last block of a single frame.
    auto bytes = write_file<FlacPcm16Writer>(file, 48000, 2, stereo_test_signal(4097));
    ASSERT_GT(bytes.size(), 42u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "fLaC");
    EXPECT_EQ(bytes[4], 0x80);  // STREAMINFO is the last and only metadata block
    Header h = read_header(bytes);
    EXPECT_EQ(h.min_block, 4096u);
    EXPECT_EQ(h.max_block, 4096u);
    EXPECT_EQ(h.rate, 48000u);
    EXPECT_EQ(h.channels, 2u);
    EXPECT_EQ(h.bits, 16u);
    EXPECT_EQ(h.total, 4097u);
    // Frames start right after the 42-byte header.
    EXPECT_EQ(bytes[42], 0xFF);
    // The mask drops the lowest bit, which tells fixed from variable block sizes; the other bits
    // belong to the frame's sync pattern.
    EXPECT_EQ(bytes[43] & 0xFE, 0xF8);
}

TEST(FlacWriter, RoundTripsBothBitDepthsIncludingFullScale) {
    auto signal = stereo_test_signal(10'000);
    {
        TempFile file("flac16");
        BytesSource source(write_file<FlacPcm16Writer>(file, 44100, 2, signal));
        auto decoded = decode_flac_reader_inner(source, std::nullopt);
        ASSERT_TRUE(decoded.has_value()) << decoded.error().message();
        EXPECT_EQ(decoded->sample_rate, 44100u);
        EXPECT_EQ(decoded->channels, 2u);
        ASSERT_EQ(decoded->samples.size(), signal.size());
        // Compared exactly: dividing by 32,768 instead of 32,767 would bring full scale back as
        // about 0.99997.
        EXPECT_EQ(decoded->samples[0], 1.0f);
        EXPECT_EQ(decoded->samples[1], -1.0f);
        for (std::size_t i = 0; i < signal.size(); ++i) {
            // One 16-bit step of tolerance, as quantising loses up to that much; the 24-bit case
            // below allows one of its own, 256 times finer.
            ASSERT_NEAR(decoded->samples[i], signal[i], 1.0 / 32767) << i;
        }
    }
    {
        TempFile file("flac24");
        auto bytes = write_file<FlacPcm24Writer>(file, 96000, 2, signal);
        EXPECT_EQ(read_header(bytes).bits, 24u);
        BytesSource source(std::move(bytes));
        auto decoded = decode_flac_reader_inner(source, std::nullopt);
        ASSERT_TRUE(decoded.has_value()) << decoded.error().message();
        ASSERT_EQ(decoded->samples.size(), signal.size());
        EXPECT_EQ(decoded->samples[0], 1.0f);
        EXPECT_EQ(decoded->samples[1], -1.0f);
        for (std::size_t i = 0; i < signal.size(); ++i) {
            ASSERT_NEAR(decoded->samples[i], signal[i], 1.0 / 8388607) << i;
        }
    }
}

TEST(FlacWriter, RefusesBadInputWithoutTakingIt) {
    TempFile file("flac");
    auto none = FlacPcm16Writer::create(file.open_for_writing(), 48000, 0);
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error().message(), "flac encode: zero channels");

    auto writer = FlacPcm24Writer::create(file.open_for_writing(), 48000, 2);
    ASSERT_TRUE(writer.has_value());
    // No samples at all is a whole number of frames, so it is accepted.
    EXPECT_TRUE(writer->write_interleaved({}).has_value());
    auto partial = writer->write_interleaved(std::vector<float>(3, 0.0f));
    ASSERT_FALSE(partial.has_value());
    EXPECT_EQ(partial.error().message(), "flac encode: 3 samples is not a whole number of 2-channel frames");
    auto loud = writer->write_interleaved(std::vector<float>{0.0f, 1.5f});
    ASSERT_FALSE(loud.has_value());
    EXPECT_EQ(loud.error().message(), "flac encode24: sample 1.5 outside peak-normalized [-1.0, 1.0]");
}

TEST(FlacLimits, SampleCountsStopAtTwoGibibytesOfFloats) {
    // The first argument is the count so far and the second the samples to add. The limit itself
    // is allowed: 536,870,912 floats of 4 bytes are exactly 2,147,483,648 bytes, and one more
    // sample is refused.
    EXPECT_EQ(checked_encoded_sample_count(536'870'000, 912).value(), 536'870'912u);
    auto over = checked_encoded_sample_count(536'870'912, 1);
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error().message(),
              "flac encode: 536870913 interleaved PCM samples (2147483652 bytes) exceeds the 2147483648-byte "
              "per-sidecar limit");
    EXPECT_EQ(checked_encoded_sample_count(UINT64_MAX, 1).error().message(),
              "flac encode: interleaved PCM sample count overflows");
    // Here the arguments are frames and channels, which are multiplied.
    EXPECT_EQ(checked_decoded_sample_count(UINT64_MAX, 2).error().message(),
              "flac decode: decoded PCM sample count overflows u64");
    // The sample count still fits, at two below 2^64, but four bytes for each sample do not, so
    // the byte count needs its own overflow check.
    EXPECT_EQ(checked_decoded_sample_count(UINT64_MAX / 2, 2).error().message(),
              "flac decode: decoded PCM byte count overflows u64");
}

TEST(FlacReader, EnforcesTheCallersByteBudgetBeforeDecoding) {
    TempFile file("flac");
    auto bytes = write_file<FlacPcm16Writer>(file, 48000, 2, stereo_test_signal(1000));
    BytesSource exact(bytes);
    // The budget counts decoded floats, not file bytes: 1,000 frames x 2 channels x 4 bytes =
    // 8,000. A budget of exactly that size is enough.
    EXPECT_TRUE(decode_flac_reader_inner(exact, 8000).has_value());
    BytesSource short_by_one(bytes);
    auto refused = decode_flac_reader_inner(short_by_one, 7999);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(),
              "flac decode: 8000 decoded PCM bytes exceed the 7999-byte remaining aggregate limit");
}

TEST(FlacReader, RefusesStreamsThatDisagreeWithTheirHeader) {
    TempFile file("flac");
    auto bytes = write_file<FlacPcm16Writer>(file, 48000, 1, std::vector<float>(5000, 0.125f));

    // Gives a copy of the file with another total in its header and the audio untouched. The high
    // half of byte 21 belongs to the bit depth and must be kept, or the decoder would see another
    // format. A total of 6,000 is 0x1770, so bytes 24 and 25 become 0x17 and 0x70.
    auto with_total = [&](std::uint64_t total) {
        auto patched = bytes;
        patched[21] = static_cast<std::uint8_t>((patched[21] & 0xF0) | ((total >> 32) & 0x0F));
        patched[22] = static_cast<std::uint8_t>(total >> 24);
        patched[23] = static_cast<std::uint8_t>(total >> 16);
        patched[24] = static_cast<std::uint8_t>(total >> 8);
        patched[25] = static_cast<std::uint8_t>(total);
        return patched;
    };
    // 4,096 is exactly one block, so the excess shows up only when the second block arrives.
    BytesSource longer(with_total(4096));
    EXPECT_EQ(decode_flac_reader_inner(longer, std::nullopt).error().message(),
              "flac decode: format mismatch: STREAMINFO declares 4096 frames x 1 channels = 4096 samples, but the "
              "stream contains more");
    BytesSource shorter(with_total(6000));
    EXPECT_EQ(decode_flac_reader_inner(shorter, std::nullopt).error().message(),
              "flac decode: truncated stream: STREAMINFO declares 6000 frames x 1 channels = 6000 samples, decoded "
              "5000");
    // In FLAC a total of zero means unknown, and this decoder insists on a known length.
    BytesSource no_total(with_total(0));
    EXPECT_EQ(decode_flac_reader_inner(no_total, std::nullopt).error().message(),
              "flac decode: STREAMINFO has no total sample count");
    BytesSource id3(std::vector<std::uint8_t>{'I', 'D', '3', 4, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(decode_flac_reader_inner(id3, std::nullopt).error().message(),
              "flac decode: open: the stream begins with an ID3 tag instead of the fLaC marker");
}

// The freeze restore cancels a read by failing its byte source; the failure ends the decoding with its reason.
TEST(FlacReader, AFailingSourceEndsTheDecoding) {
    TempFile file("flac");
    auto bytes = write_file<FlacPcm16Writer>(file, 48000, 2, stereo_test_signal(20'000));
    // The file must be longer than the limit used below, or the source would reach its real end
    // before it fails.
    ASSERT_GT(bytes.size(), 1000u);
    // Passes on the first `limit` bytes and then fails every read, as opposed to returning 0,
    // which would look like a normal end.
    class FailingAfter final : public ByteSource {
      public:
        FailingAfter(std::vector<std::uint8_t> bytes, std::size_t limit) : inner_(std::move(bytes)), left_(limit) {}
        base::Result<std::size_t, std::string> read(std::span<std::uint8_t> into) override {
            if (left_ == 0) {
                return base::fail(std::string("cancelled"));
            }
            // A read that crosses the limit is cut short and still succeeds; the failure comes
            // with the next one. Asked for 4,096 bytes with 1,000 left, it gives 1,000 and leaves
            // 0. The inner source never fails, so the result can be used unchecked.
            auto got = inner_.read(into.first(std::min(into.size(), left_)));
            left_ -= *got;
            return got;
        }

      private:
        BytesSource inner_;
        std::size_t left_;
    };
    FailingAfter source(bytes, 1000);
    EXPECT_EQ(decode_flac_reader_inner(source, std::nullopt).error().message(), "flac decode: cancelled");
}

TEST(FlacWriter, EmptyStreamIsOnlyTheHeader) {
    TempFile file("flac");
    auto bytes = write_file<FlacPcm16Writer>(file, 48000, 2, {});
    // The marker, the block header and 34 bytes of STREAMINFO: 4 + 4 + 34 = 42, with no audio
    // frame after them.
    EXPECT_EQ(bytes.size(), 42u);
    EXPECT_EQ(read_header(bytes).total, 0u);
    BytesSource source(bytes);
    // An empty file's true total of zero cannot be told from an unknown one, so the writer
    // produces a file that this reader refuses.
    EXPECT_EQ(decode_flac_reader_inner(source, std::nullopt).error().message(),
              "flac decode: STREAMINFO has no total sample count");
}

// The reference command-line tool must accept the files and seek in them.
TEST(FlacWriter, ReferenceToolTestsAndSeeksTheFile) {
    // The shell returns 0 only when it finds the tool; a machine without it skips the test instead
    // of failing.
    if (std::system("command -v flac >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "the flac tool is not installed";
    }
    TempFile file("flac");
    TempFile decoded("wav");
    write_file<FlacPcm16Writer>(file, 48000, 2, stereo_test_signal(20'000));
    std::string path = file.path().string();
    // Testing mode decodes the whole file without writing any output, and the exit status reports
    // errors.
    EXPECT_EQ(std::system(("flac -s -t '" + path + "'").c_str()), 0);
    // With blocks of 4,096 frames, frame 9,000 lies 808 frames into the third block, so the tool
    // has to land inside a block and not just on a border. The -f flag lets it replace an output
    // file that already exists.
    std::string skip = "flac -s -f -d --skip=9000 -o '" + decoded.path().string() + "' '" + path + "'";
    EXPECT_EQ(std::system(skip.c_str()), 0);
    // 11,000 stereo frames of 16 bits after a 44-byte header.
    EXPECT_EQ(decoded.bytes().size(), 44u + 11'000u * 4);
}

}  // namespace
}  // namespace quova_audio::flac
