// Mixes an export's raw float stems into one bounce, chunk by chunk, with each part's captured mixer settings.
//
// A raw stem file is headerless: interleaved little-endian 32-bit floats, the same channel count for every stem of
// one export. Its length in frames is recorded when the stem is rendered, not read from the file.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "base/unique_fd.h"
#include "quova/audio/flac.h"
#include "quova/audio/wav.h"

namespace quova_audio::mixdown {

/// A buffered, read-only view of one stem file, positioned at the first frame not yet mixed.
class StemReader {
  public:
    StemReader(base::UniqueFd file, std::size_t buffer_bytes);
    /// Reads exactly `into.size()` bytes; running out of file is a failure.
    [[nodiscard]] base::Result<void, std::string> read_exact(std::span<std::uint8_t> into);

  private:
    base::UniqueFd file_;
    std::vector<std::uint8_t> buffer_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
};

struct RawF32Stem {
    std::uint64_t frames = 0;
    StemReader reader;
};

/// The mixer settings of one part as the export captured them.
struct PartMixSnapshot {
    float gain = 1.0f;  // linear
    float pan = 0.0f;   // -1 full left .. 1 full right; values outside are clamped
    bool mute = false;
    bool solo = false;
};

/// Receives each finished chunk of interleaved samples.
using ChunkSink = std::function<base::Result<void, std::string>(std::span<const float>)>;

/// What follows the master gain: the soft clip of a finished mix, or nothing for a mix that is processed further.
enum class MixOutput : std::uint8_t { SoftClipped, Unclipped };

/// Mixes every stem (the i-th snapshot belongs to the i-th stem) and hands the chunks to `sink`; returns the frames
/// mixed, which is the longest stem's length.
[[nodiscard]] base::Result<std::uint64_t, std::string> mixdown_raw_f32_stems_chunks_impl(
    std::span<RawF32Stem> stems, std::uint16_t channels, std::span<const PartMixSnapshot> parts,
    std::uint64_t chunk_frames, const std::atomic<bool>* cancel, const ChunkSink& sink, float master_gain,
    MixOutput output = MixOutput::SoftClipped);

/// The mix written through a 16-bit WAV writer.
[[nodiscard]] base::Result<std::uint64_t, std::string> mixdown_raw_f32_stems_chunks_impl(
    std::span<RawF32Stem> stems, std::uint16_t channels, std::span<const PartMixSnapshot> parts,
    std::uint64_t chunk_frames, const std::atomic<bool>* cancel, wav::WavPcm16Writer& writer, float master_gain);

/// The mix written through a 16-bit FLAC writer.
[[nodiscard]] base::Result<std::uint64_t, std::string> mixdown_raw_f32_stems_chunks_impl(
    std::span<RawF32Stem> stems, std::uint16_t channels, std::span<const PartMixSnapshot> parts,
    std::uint64_t chunk_frames, const std::atomic<bool>* cancel, flac::FlacPcm16Writer& writer, float master_gain);

/// Unchanged up to magnitude 0.7, then bent smoothly towards 1; not-a-number stays not-a-number.
[[nodiscard]] float soft_clip(float x);

}  // namespace quova_audio::mixdown
