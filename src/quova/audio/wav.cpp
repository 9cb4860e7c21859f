/*
 * Writes a 16-bit PCM WAV file whose length is not known in advance. create() puts down a header
 * that describes an empty file, write_interleaved() converts and appends samples while counting
 * their bytes, and finish() goes back to fill in the two size fields. Offsets are taken from where
 * the header began, so the file need not start at position 0. The calls must come in that order,
 * and finish() gives the descriptor away.
 */
#include "quova/audio/wav.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "quova/audio/file_io.h"

namespace quova_audio::wav {

namespace {

// The RIFF size field holds data + 36 and must fit in 32 bits.
constexpr std::uint64_t kLargestData = 0xFFFF'FFFFull - 36;

void put_u16(std::vector<std::uint8_t>& out, std::uint16_t value) {
    // Low byte first, as RIFF requires: 0x1234 is stored as 34 12.
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

void put_tag(std::vector<std::uint8_t>& out, const char (&tag)[5]) {
    // The array's fifth element is the string's terminating zero, which must not reach the file.
    out.insert(out.end(), tag, tag + 4);
}

AudioFileError io_error(std::string reason) {
    return {std::move(reason)};
}

// Leaves the file position just after the four bytes, so a caller that patches a field must seek
// before appending anything else.
base::Result<void, AudioFileError> write_u32_at(int fd, std::uint64_t offset, std::uint32_t value) {
    if (auto sought = file_io::seek_to(fd, offset); !sought) {
        return base::fail(io_error(sought.error()));
    }
    std::vector<std::uint8_t> bytes;
    put_u32(bytes, value);
    if (auto written = file_io::write_all(fd, bytes); !written) {
        return base::fail(io_error(written.error()));
    }
    return {};
}

}  // namespace

std::int16_t sample_to_i16(float x) {
    // Tested first because clamp would let a NaN through, and converting one to an integer is
    // undefined.
    if (std::isnan(x)) {
        return 0;
    }
    float clamped = std::clamp(x, -1.0f, 1.0f);
    // The two factors match the uneven 16-bit range, so both -1 and 1 reach full scale without
    // overflow. An input of 0.5 becomes 16383.5 and rounds to 16384.
    float scaled = clamped < 0.0f ? clamped * 32768.0f : clamped * 32767.0f;
    return static_cast<std::int16_t>(std::clamp(std::round(scaled), -32768.0f, 32767.0f));
}

base::Result<WavPcm16Writer, AudioFileError> WavPcm16Writer::create(base::UniqueFd file, std::uint32_t sample_rate,
                                                                    std::uint16_t channels) {
    auto header_position = file_io::position(file.get());
    if (!header_position) {
        return base::fail(io_error(header_position.error()));
    }
    if (channels == 0 || channels >= 32768) {
        return base::fail(io_error("zero WAV channels"));
    }
    // The channel bounds above make this fit: 32,767 channels give 65,534, while one more would
    // wrap to 0.
    auto block_align = static_cast<std::uint16_t>(channels * 2);
    std::uint64_t byte_rate = std::uint64_t{sample_rate} * block_align;
    if (byte_rate > 0xFFFF'FFFFull) {
        return base::fail(io_error("WAV byte rate overflow"));
    }

    std::vector<std::uint8_t> header;
    header.reserve(44);
    put_tag(header, "RIFF");
    // The RIFF size leaves out the first 8 bytes of the 44-byte header, hence 36 while there are
    // no samples.
    put_u32(header, 36);
    put_tag(header, "WAVE");
    put_tag(header, "fmt ");
    put_u32(header, 16);
    put_u16(header, 1);
    put_u16(header, channels);
    put_u32(header, sample_rate);
    put_u32(header, static_cast<std::uint32_t>(byte_rate));
    put_u16(header, block_align);
    put_u16(header, 16);
    put_tag(header, "data");
    put_u32(header, 0);
    if (auto written = file_io::write_all(file.get(), header); !written) {
        return base::fail(io_error(written.error()));
    }
    return WavPcm16Writer(std::move(file), *header_position, channels);
}

base::Result<void, AudioFileError> WavPcm16Writer::write_interleaved(std::span<const float> samples) {
    if (samples.size() % channels_ != 0) {
        return base::fail(io_error("WAV chunk does not contain complete interleaved frames"));
    }
    // The first test keeps the doubled count within 32 bits for the cast below; the sum is made in
    // 64 bits so that it cannot wrap before the comparison.
    if (samples.size() >= (std::uint64_t{1} << 31) || data_bytes_ + 2 * std::uint64_t{samples.size()} > kLargestData) {
        return base::fail(io_error("WAV data exceeds RIFF limit"));
    }
    data_bytes_ += static_cast<std::uint32_t>(2 * samples.size());
    while (!samples.empty()) {
        // A run may end in the middle of a frame, as 4096 does with three channels; the next run
        // continues at the very next byte, so the frame stays whole on disk.
        std::size_t run = std::min(samples.size(), kRunSamples);
        for (std::size_t i = 0; i < run; ++i) {
            buffer_[i] = sample_to_i16(samples[i]);
        }
        // The samples are little-endian on disk, as they are in memory on the machines we build for.
        std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(buffer_.data()), run * 2);
        if (auto written = file_io::write_all(file_.get(), bytes); !written) {
            return base::fail(io_error(written.error()));
        }
        samples = samples.subspan(run);
    }
    return {};
}

base::Result<base::UniqueFd, AudioFileError> WavPcm16Writer::finish() && {
    // The fields sit 4 and 40 bytes into the header. After 1,000 stereo frames the data size is
    // 4,000 and the RIFF size 4,036.
    TRY(write_u32_at(file_.get(), header_position_ + 4, data_bytes_ + 36));
    TRY(write_u32_at(file_.get(), header_position_ + 40, data_bytes_));
    if (auto sought = file_io::seek_to(file_.get(), header_position_ + 44 + data_bytes_); !sought) {
        return base::fail(io_error(sought.error()));
    }
    return std::move(file_);
}

}  // namespace quova_audio::wav
