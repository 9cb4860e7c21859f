// Renders Standard MIDI File bytes offline into interleaved 32-bit float PCM through the embedded General MIDI
// SoundFont.
//
// The bank is parsed once per process and shared by every synthesiser. Each render takes a synthesiser of its
// own, since one that has been reset does not sound exactly like a new one, and produces frames up to the file's
// last event (a tail still sounding there is cut) unless asked to let the last notes ring out. Renders stream in chunks
// of at most 4096 frames and stop between chunks when their cancellation flag is set. A file whose tracks send to
// several MIDI ports (MIDI Port meta events) plays each port on a synthesiser of its own, so that every port has
// sixteen channels with programs of their own.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"

namespace quova_audio::render {

/// Frames per chunk handed to a chunk callback.
inline constexpr std::uint64_t kChunkFrames = 4096;

/// A render is as loud as the final mix should sound at the default master volume of playback and export, 0.32
/// (-9.9 dB). Whatever mixes SoundFont audio under that master gain first brings it up by the inverse, so that the
/// score sounds alike in a render, in playback and in an exported file.
inline constexpr float kLevelUnderMasterGain = 1.0f / 0.32f;

/// The sample rates the synthesiser accepts.
inline constexpr std::uint32_t kMinSampleRate = 8'000;
inline constexpr std::uint32_t kMaxSampleRate = 96'000;

/// The parsed bank; every synthesiser made from it shares its samples.
class SoundFontBank;
using SharedSoundFont = std::shared_ptr<const SoundFontBank>;

/// The bank, parsed on the first request; a failed parse ("soundfont parse: ...") is final for the process.
[[nodiscard]] base::Result<SharedSoundFont, std::string> bundled_sound_font();

/// "export cancelled" once the caller has set the flag.
[[nodiscard]] base::Result<void, std::string> check_cancelled(const std::atomic<bool>* cancel);

/// A sequencer already playing one MIDI file once, and the frames a render of it produces.
class PreparedSequencer;
struct Prepared {
    std::unique_ptr<PreparedSequencer> sequencer;
    std::uint64_t total_frames = 0;

    Prepared();
    Prepared(Prepared&&) noexcept;
    Prepared& operator=(Prepared&&) noexcept;
    ~Prepared();
};

/// Parses the file and starts it on a new synthesiser. The rate and the flag of reverb and chorus are the
/// synthesiser's; `sample_rate` must already be at least 1.
[[nodiscard]] base::Result<Prepared, std::string> prepare_sequencer(std::span<const std::uint8_t> smf,
                                                                    std::uint32_t sample_rate, bool reverb_and_chorus);

/// Receives each chunk's interleaved samples, in time order; the view is reused, so keep a copy of what is kept.
using ChunkCallback = std::function<base::Result<void, std::string>(std::span<const float>)>;

/// Renders `total_frames` frames of `channels` (at least 1): mono as the mean of left and right; otherwise left,
/// right and silence in any further channel.
[[nodiscard]] base::Result<void, std::string> render_prepared_pcm_chunks(Prepared& prepared, std::uint64_t total_frames,
                                                                         std::uint16_t channels,
                                                                         const std::atomic<bool>* cancel,
                                                                         const ChunkCallback& on_chunk);

/// The longest a render plays on after the file's last event while its notes still ring (their release and the
/// reverb): as long as a plug-in's stem render runs past its last event.
inline constexpr std::uint32_t kRingOutSeconds = 2;

/// Renders to the file's last event, as `render_prepared_pcm_chunks` does, and then on, chunk by chunk, while the
/// last chunk still holds a sample that a 16-bit file keeps, for at most `kRingOutSeconds`; so that a file written
/// from it ends in silence rather than an audible cut. `sample_rate` is the one the sequencer was prepared with.
/// Gives the frames rendered.
[[nodiscard]] base::Result<std::uint64_t, std::string> render_prepared_pcm_ringing_out(Prepared& prepared,
                                                                                       std::uint32_t sample_rate,
                                                                                       std::uint16_t channels,
                                                                                       const std::atomic<bool>* cancel,
                                                                                       const ChunkCallback& on_chunk);

/// The whole render as one buffer, or nothing on any failure, cancellation included, or when the whole buffer
/// cannot be reserved. Expects a rate and a channel count of at least 1.
[[nodiscard]] std::optional<std::vector<float>> render_midi_pcm_inner(std::span<const std::uint8_t> smf,
                                                                      std::uint32_t sample_rate, std::uint16_t channels,
                                                                      bool reverb_and_chorus,
                                                                      const std::atomic<bool>* cancel);

/// The whole render; empty on any failure. A rate or a channel count of 0 counts as 1.
[[nodiscard]] std::vector<float> render_midi_pcm(std::span<const std::uint8_t> smf, std::uint32_t sample_rate,
                                                 std::uint16_t channels, bool reverb_and_chorus);

/// The whole render, or nothing on failure or cancellation.
[[nodiscard]] std::optional<std::vector<float>> render_midi_pcm_cancellable(std::span<const std::uint8_t> smf,
                                                                            std::uint32_t sample_rate,
                                                                            std::uint16_t channels,
                                                                            bool reverb_and_chorus,
                                                                            const std::atomic<bool>& cancel);

/// Streams the render to `on_chunk` and returns the frames rendered.
[[nodiscard]] base::Result<std::uint64_t, std::string> render_midi_pcm_chunks(std::span<const std::uint8_t> smf,
                                                                              std::uint32_t sample_rate,
                                                                              std::uint16_t channels,
                                                                              bool reverb_and_chorus,
                                                                              const ChunkCallback& on_chunk);

[[nodiscard]] base::Result<std::uint64_t, std::string> render_midi_pcm_chunks_cancellable(
    std::span<const std::uint8_t> smf, std::uint32_t sample_rate, std::uint16_t channels, bool reverb_and_chorus,
    const ChunkCallback& on_chunk, const std::atomic<bool>& cancel);

}  // namespace quova_audio::render
