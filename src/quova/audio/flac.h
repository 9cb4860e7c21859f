// Writes the program's FLAC files (16-bit exports, 24-bit freeze sidecars) and reads them back as float PCM.
//
// Every file is "fLaC", one STREAMINFO block and fixed-size frames of 4096 samples per channel (the last one
// shorter). The header is written first and patched with the final totals and MD5 when the writer finishes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "base/unique_fd.h"
#include "quova/audio/audio_file_error.h"

namespace quova_audio::flac {

/// Samples per channel in every frame but the last.
inline constexpr std::uint32_t kBlockSize = 4096;
/// The most interleaved samples one stream may hold: 2 GiB as 32-bit floats.
inline constexpr std::uint64_t kMaxInterleavedSamples = 536'870'912;

/// The values of a STREAMINFO block.
struct StreamInfo {
    std::uint16_t min_block_size = kBlockSize;
    std::uint16_t max_block_size = kBlockSize;
    std::uint32_t min_frame_size = 0;
    std::uint32_t max_frame_size = 0;
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
    std::uint16_t bits_per_sample = 0;
    std::uint64_t total_samples = 0;  // per channel
    std::array<std::uint8_t, 16> md5{};
};

/// "fLaC" followed by the STREAMINFO block flagged as the last metadata block: 42 bytes.
[[nodiscard]] base::Result<std::vector<std::uint8_t>, AudioFileError> stream_header(const StreamInfo& info);

/// The new total of interleaved samples once `adding` join `accepted`, within the per-stream limit.
[[nodiscard]] base::Result<std::uint64_t, AudioFileError> checked_encoded_sample_count(std::uint64_t accepted,
                                                                                       std::uint64_t adding);
/// The interleaved sample count of `frames` frames of `channels`, within the per-stream limit.
[[nodiscard]] base::Result<std::uint64_t, AudioFileError> checked_decoded_sample_count(std::uint64_t frames,
                                                                                       std::uint32_t channels);

struct EncoderState;

/// Streams interleaved float PCM into a FLAC file of `Bits` bits per sample (16 or 24).
template <int Bits>
class FlacFrameWriter {
    static_assert(Bits == 16 || Bits == 24);

  public:
    [[nodiscard]] static base::Result<FlacFrameWriter, AudioFileError> create(base::UniqueFd file,
                                                                              std::uint32_t sample_rate,
                                                                              std::uint16_t channels);
    FlacFrameWriter(FlacFrameWriter&&) noexcept;
    FlacFrameWriter& operator=(FlacFrameWriter&&) noexcept;
    ~FlacFrameWriter();

    /// Takes whole interleaved frames. A call refused by the frame or size checks takes nothing; after any other
    /// failure the writer must be abandoned.
    [[nodiscard]] base::Result<void, AudioFileError> write_interleaved(std::span<const float> samples);

    /// Encodes the short last frame, patches the header and returns the file positioned at the end of the stream.
    [[nodiscard]] base::Result<base::UniqueFd, AudioFileError> finish() &&;

  private:
    explicit FlacFrameWriter(std::unique_ptr<EncoderState> state);
    base::Result<void, AudioFileError> flush_frame();

    std::unique_ptr<EncoderState> state_;
};

using FlacPcm16Writer = FlacFrameWriter<16>;
using FlacPcm24Writer = FlacFrameWriter<24>;

/// A byte source the reader pulls from; a failed read (a cancellation, for one) ends the decoding.
class ByteSource {
  public:
    virtual ~ByteSource() = default;
    /// Fills up to `into.size()` bytes and returns how many; 0 is the end of the stream.
    [[nodiscard]] virtual base::Result<std::size_t, std::string> read(std::span<std::uint8_t> into) = 0;
};

/// A byte source over an open file descriptor, read from its current position.
class FdByteSource final : public ByteSource {
  public:
    explicit FdByteSource(int fd) : fd_(fd) {}
    [[nodiscard]] base::Result<std::size_t, std::string> read(std::span<std::uint8_t> into) override;

  private:
    int fd_;
};

struct DecodedFlacPcm {
    std::vector<float> samples;  // interleaved
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
    /// The capacity reserved for the samples, which the caller charges against its budget.
    std::uint64_t reserved_samples = 0;
};

/// Decodes a whole stream. `remaining_limit` bounds the bytes of float samples it may reserve; it is checked before
/// anything is reserved.
[[nodiscard]] base::Result<DecodedFlacPcm, AudioFileError> decode_flac_reader_inner(
    ByteSource& reader, std::optional<std::uint64_t> remaining_limit);

}  // namespace quova_audio::flac
