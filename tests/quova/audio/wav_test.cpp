/*
 * Checks the 16-bit PCM writer from single samples up to whole files. The writer puts down a
 * 44-byte header when it is created, takes interleaved chunks and is consumed by finishing, after
 * which the sizes in the header match the data. A refused chunk leaves the file as it was. The
 * results are read back from disk by byte offset, not asked of the writer.
 */
#include "quova/audio/wav.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "quova/audio/temp_file.h"

namespace quova_audio::wav {
namespace {

using quova_audio_test::read_le32;
using quova_audio_test::TempFile;

// Positive samples scale by 32767 and negative ones by 32768, so both ends of the range are
// reached. 0.5 gives 16383.5 and rounds up to 16384, values past full scale are clamped, and NaN
// becomes silence.
TEST(WavSample, ConvertsWithAsymmetricScaleClampAndRounding) {
    struct Case {
        float in;
        std::int16_t out;
    };
    for (Case c : {Case{1.0f, 32767}, Case{-1.0f, -32768}, Case{2.0f, 32767}, Case{-3.0f, -32768}, Case{0.5f, 16384},
                   Case{-0.0f, 0}, Case{std::numeric_limits<float>::quiet_NaN(), 0}}) {
        EXPECT_EQ(sample_to_i16(c.in), c.out) << c.in;
    }
}

// A frame of 32767 channels is 65,534 bytes and just fits the header's 16-bit field, while 40000
// channels do not and share the message for zero. At 96 kHz those 65,534 bytes give a byte rate
// above 2^32 - 1; at 48 kHz they give 3,145,632,000, stored at offset 28.
TEST(WavWriter, RefusesChannelCountsAndByteRatesTheHeaderCannotHold) {
    TempFile file("wav");
    struct Case {
        std::uint32_t rate;
        std::uint16_t channels;
        const char* error;
    };
    for (Case c : {Case{48000, 0, "zero WAV channels"}, Case{48000, 40000, "zero WAV channels"},
                   Case{96000, 32767, "WAV byte rate overflow"}, Case{48000, 32767, nullptr}}) {
        auto writer = WavPcm16Writer::create(file.open_for_writing(), c.rate, c.channels);
        if (c.error == nullptr) {
            ASSERT_TRUE(writer.has_value());
            EXPECT_EQ(read_le32(file.bytes(), 28), 3'145'632'000u);
        } else {
            ASSERT_FALSE(writer.has_value());
            EXPECT_EQ(writer.error().message(), c.error);
        }
    }
}

// An empty chunk is accepted, while five samples are refused because they are not whole stereo
// frames. The refusal writes nothing: the 2000 samples that follow make 4000 data bytes, 4044 with
// the header, and the RIFF size leaves out its own first 8 bytes, giving 4036.
TEST(WavWriter, FinishedFileCarriesItsSizesAndSamples) {
    TempFile file("wav");
    auto writer = WavPcm16Writer::create(file.open_for_writing(), 44100, 2);
    ASSERT_TRUE(writer.has_value());
    ASSERT_TRUE(writer->write_interleaved({}).has_value());
    auto refused = writer->write_interleaved(std::vector<float>(5, 0.25f));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(), "WAV chunk does not contain complete interleaved frames");

    std::vector<float> samples(2000, 0.0f);
    samples[0] = 1.0f;
    samples[1] = -1.0f;
    ASSERT_TRUE(writer->write_interleaved(samples).has_value());
    auto done = std::move(*writer).finish();
    ASSERT_TRUE(done.has_value());

    auto bytes = file.bytes();
    ASSERT_EQ(bytes.size(), 4044u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
    EXPECT_EQ(read_le32(bytes, 4), 4036u);
    EXPECT_EQ(read_le32(bytes, 24), 44100u);
    EXPECT_EQ(read_le32(bytes, 28), 44100u * 4);
    EXPECT_EQ(read_le32(bytes, 40), 4000u);
    EXPECT_EQ(bytes[44] | (bytes[45] << 8), 32767);
    EXPECT_EQ(static_cast<std::int16_t>(bytes[46] | (bytes[47] << 8)), -32768);
}

// At two bytes each, 2^31 samples need 2^32 bytes, one more than a 32-bit size can state.
TEST(WavWriter, RefusesDataBeyondTheRiffLimitBeforeWritingAnything) {
    TempFile file("wav");
    auto writer = WavPcm16Writer::create(file.open_for_writing(), 48000, 1);
    ASSERT_TRUE(writer.has_value());
    // A span of 2^31 samples is refused on its length alone; its memory is never touched.
    std::span<const float> huge(static_cast<const float*>(nullptr), std::size_t{1} << 31);
    auto refused = writer->write_interleaved(huge);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(), "WAV data exceeds RIFF limit");
    EXPECT_EQ(file.bytes().size(), 44u);
}

}  // namespace
}  // namespace quova_audio::wav
