// Streams 16-bit PCM WAV exports: the header first, the samples chunk by chunk, the sizes patched at the end.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "base/result.h"
#include "base/unique_fd.h"
#include "quova/audio/audio_file_error.h"

namespace quova_audio::wav {

/// Clamps to -1..1 and scales by 32,768 below zero and 32,767 above, halves away from zero; not-a-number gives 0.
[[nodiscard]] std::int16_t sample_to_i16(float x);

class WavPcm16Writer {
  public:
    /// Writes the 44-byte header at the file's current position.
    [[nodiscard]] static base::Result<WavPcm16Writer, AudioFileError> create(base::UniqueFd file,
                                                                             std::uint32_t sample_rate,
                                                                             std::uint16_t channels);

    /// Appends whole interleaved frames; a refused chunk writes nothing.
    [[nodiscard]] base::Result<void, AudioFileError> write_interleaved(std::span<const float> samples);

    /// Patches the RIFF and data sizes and returns the file positioned after the last sample.
    [[nodiscard]] base::Result<base::UniqueFd, AudioFileError> finish() &&;

  private:
    WavPcm16Writer(base::UniqueFd file, std::uint64_t header_position, std::uint16_t channels)
        : header_position_(header_position), file_(std::move(file)), channels_(channels) {}

    static constexpr std::size_t kRunSamples = 4096;

    std::array<std::int16_t, kRunSamples> buffer_{};
    std::uint64_t header_position_;
    std::uint32_t data_bytes_ = 0;
    base::UniqueFd file_;
    std::uint16_t channels_;
};

}  // namespace quova_audio::wav
