/*
 * Sums the stems of an export chunk by chunk and passes each finished chunk to a sink, so the
 * sample buffers grow with the chunk and not with the song. For each chunk, audible_levels picks
 * the stems that count, StemReader supplies their next frames, and the sum gets the master gain
 * and, if asked for, soft_clip. Readers only move forward, so a set of stems serves one run. The
 * WAV and FLAC overloads wrap their writer in a sink and call the general one.
 */
#include "quova/audio/mixdown.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include "quova/audio/file_io.h"

namespace quova_audio::mixdown {

static_assert(std::endian::native == std::endian::little, "raw stems are little-endian floats read in place");

StemReader::StemReader(base::UniqueFd file, std::size_t buffer_bytes)
    : file_(std::move(file)), buffer_(std::max<std::size_t>(buffer_bytes, 1)) {}

// The bytes from begin_ up to end_ are read from the file but not yet handed out, and they go
// first. With an 8-byte buffer holding 3 bytes, a 12-byte request copies those 3 and reads the
// other 9 straight into the target. On failure, part of the target may already be filled.
base::Result<void, std::string> StemReader::read_exact(std::span<std::uint8_t> into) {
    while (!into.empty()) {
        if (begin_ == end_) {
            // A request at least as large as the buffer bypasses it.
            if (into.size() >= buffer_.size()) {
                // A read may return fewer bytes than asked, so the loop goes on with the rest;
                // zero bytes means the end of the file.
                std::size_t got = TRY(file_io::read_some(file_.get(), into));
                if (got == 0) {
                    return base::fail(std::string("the stem file ended early"));
                }
                into = into.subspan(got);
                continue;
            }
            begin_ = 0;
            end_ = TRY(file_io::read_some(file_.get(), buffer_));
            if (end_ == 0) {
                return base::fail(std::string("the stem file ended early"));
            }
        }
        std::size_t n = std::min(into.size(), end_ - begin_);
        std::memcpy(into.data(), buffer_.data() + begin_, n);
        begin_ += n;
        into = into.subspan(n);
    }
    return {};
}

float soft_clip(float x) {
    float magnitude = std::fabs(x);
    // The negated test also catches not-a-number, which would fail either comparison, and returns
    // it as it came.
    if (!(magnitude > 0.7f)) {
        return x;
    }
    // The curve meets the straight part at 0.7 with the same slope, so there is no audible corner.
    // An input of 1.0 gives 0.7 + 0.3 * tanh(1), about 0.93, and copysign restores the sign.
    return std::copysign(0.7f + 0.3f * std::tanh((magnitude - 0.7f) / 0.3f), x);
}

namespace {

struct StemLevels {
    float gain;
    float pan;
};

// Whether a stem is heard, and at what gain and pan.
std::optional<StemLevels> audible_levels(std::size_t stem, std::span<const PartMixSnapshot> parts, bool any_solo) {
    if (stem < parts.size()) {
        const PartMixSnapshot& part = parts[stem];
        // Mute wins over solo: a part with both set stays silent.
        if (part.mute || (any_solo && !part.solo)) {
            return std::nullopt;
        }
        return StemLevels{part.gain, part.pan};
    }
    // A stem without a snapshot can't be soloed, so any solo silences it; otherwise it plays at
    // unity gain in the centre.
    if (any_solo) {
        return std::nullopt;
    }
    return StemLevels{1.0f, 0.0f};
}

}  // namespace

base::Result<std::uint64_t, std::string> mixdown_raw_f32_stems_chunks_impl(
    std::span<RawF32Stem> stems, std::uint16_t channels, std::span<const PartMixSnapshot> parts,
    std::uint64_t chunk_frames, const std::atomic<bool>* cancel, const ChunkSink& sink, float master_gain,
    MixOutput output) {
    // With zero frames per chunk the offset in the mixing loop would never advance.
    if (chunk_frames == 0) {
        return base::fail(std::string("chunk_frames must be greater than zero"));
    }
    if (channels == 0) {
        return 0;
    }
    std::uint64_t total = 0;
    for (const RawF32Stem& stem : stems) {
        total = std::max(total, stem.frames);
    }
    // Dividing keeps the check itself from overflowing; the zero-channel return above makes the
    // division valid.
    if (chunk_frames > std::numeric_limits<std::size_t>::max() / channels) {
        return base::fail(std::string("mixdown chunk geometry overflows address space"));
    }
    std::uint64_t chunk_samples = chunk_frames * channels;
    // Each sample takes 4 bytes, so staying below 2^62 samples keeps the byte count within 64
    // bits.
    if (chunk_samples >= (std::uint64_t{1} << 62)) {
        return base::fail(std::string("mixdown byte geometry overflows address space"));
    }
    bool any_solo = std::ranges::any_of(parts, &PartMixSnapshot::solo);

    // Only as much as the longest stem needs: a short export does not pay for a huge chunk.
    std::size_t buffer_samples = static_cast<std::size_t>(std::min(chunk_frames, total)) * channels;
    std::vector<float> mix(buffer_samples, 0.0f);
    std::vector<float> read(buffer_samples, 0.0f);

    for (std::uint64_t offset = 0; offset < total;) {
        // The last chunk may be short: 2500 frames in chunks of 1000 go out as 1000, 1000 and 500.
        std::uint64_t frames = std::min(total - offset, chunk_frames);
        std::size_t n = static_cast<std::size_t>(frames) * channels;
        std::fill_n(mix.begin(), n, 0.0f);
        for (std::size_t i = 0; i < stems.size(); ++i) {
            auto levels = audible_levels(i, parts, any_solo);
            if (!levels) {
                continue;
            }
            RawF32Stem& stem = stems[i];
            // The comparison guards the unsigned subtraction. A stem of 1500 frames gives 500 at
            // offset 1000 and none at offset 2000, where the zeroed mix supplies its silence.
            std::uint64_t left_in_stem = stem.frames > offset ? stem.frames - offset : 0;
            auto k = static_cast<std::size_t>(std::min(left_in_stem, frames));
            if (k == 0) {
                continue;
            }
            std::span<std::uint8_t> bytes(reinterpret_cast<std::uint8_t*>(read.data()), k * channels * 4);
            if (auto got = stem.reader.read_exact(bytes); !got) {
                return base::fail(fmt::format("read raw stem {}: {}", i, got.error()));
            }
            // A not-a-number pan skips the clamp and fails both comparisons below, so it acts as
            // centre.
            float pan = std::isnan(levels->pan) ? levels->pan : std::clamp(levels->pan, -1.0f, 1.0f);
            float left = pan > 0.0f ? 1.0f - pan : 1.0f;
            float right = pan < 0.0f ? 1.0f + pan : 1.0f;
            float gain = levels->gain;
            if (channels == 1) {
                for (std::size_t f = 0; f < k; ++f) {
                    mix[f] += left * (gain * read[f]);
                }
            } else {
                for (std::size_t f = 0; f < k; ++f) {
                    std::size_t b = f * channels;
                    mix[b] += left * (gain * read[b]);
                    float r = right * (gain * read[b + 1]);
                    for (std::size_t c = 1; c < channels; ++c) {
                        mix[b + c] += r;
                    }
                }
            }
        }
        // Gain and clip work on the complete sum, so they must wait until every stem has been
        // added.
        for (std::size_t j = 0; j < n; ++j) {
            mix[j] = output == MixOutput::SoftClipped ? soft_clip(master_gain * mix[j]) : master_gain * mix[j];
        }
        // Checked once per chunk, before delivery: the current chunk is dropped, but earlier ones
        // have already reached the sink. A null flag means the run can't be cancelled.
        if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) {
            return base::fail(std::string("export cancelled"));
        }
        // The span points into the mix buffer, which the next chunk overwrites, so a sink must
        // copy what it wants to keep.
        TRY(sink(std::span<const float>(mix.data(), n)));
        offset += frames;
    }
    return total;
}

base::Result<std::uint64_t, std::string> mixdown_raw_f32_stems_chunks_impl(
    std::span<RawF32Stem> stems, std::uint16_t channels, std::span<const PartMixSnapshot> parts,
    std::uint64_t chunk_frames, const std::atomic<bool>* cancel, wav::WavPcm16Writer& writer, float master_gain) {
    // Holding the writer by reference is enough because the sink lives only for this call. The
    // writer's error is reduced to its text, the error type of the mix.
    ChunkSink sink = [&writer](std::span<const float> chunk) -> base::Result<void, std::string> {
        if (auto written = writer.write_interleaved(chunk); !written) {
            return base::fail(written.error().text);
        }
        return {};
    };
    // The output mode is left at its default, so the file receives the soft-clipped mix.
    return mixdown_raw_f32_stems_chunks_impl(stems, channels, parts, chunk_frames, cancel, sink, master_gain);
}

base::Result<std::uint64_t, std::string> mixdown_raw_f32_stems_chunks_impl(
    std::span<RawF32Stem> stems, std::uint16_t channels, std::span<const PartMixSnapshot> parts,
    std::uint64_t chunk_frames, const std::atomic<bool>* cancel, flac::FlacPcm16Writer& writer, float master_gain) {
    ChunkSink sink = [&writer](std::span<const float> chunk) -> base::Result<void, std::string> {
        if (auto written = writer.write_interleaved(chunk); !written) {
            return base::fail(written.error().text);
        }
        return {};
    };
    return mixdown_raw_f32_stems_chunks_impl(stems, channels, parts, chunk_frames, cancel, sink, master_gain);
}

}  // namespace quova_audio::mixdown
