// MIDI to stereo float audio through the embedded General MIDI SoundFont: one synthesiser per part for plain
// playback, mixed with per-part stereo gains, and the live SoundFont voice of one part in real-time playback,
// fed with time-stamped events and rendered sample-accurately block by block on the audio callback.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "quova/audio/event_body.h"
#include "quova/audio/instrument.h"
#include "quova/audio/synth_instance.h"

namespace quova_audio::soundfont_synth {

/// Frames one render works in.
inline constexpr std::size_t kScratchFrames = 2048;
/// Events a live voice holds ahead of the block being rendered.
inline constexpr std::size_t kQueueCapacity = 4096;

/// The program a part plays: 0 for the default and the piano kinds, 73 for the flute kind, 48 for strings.
[[nodiscard]] std::uint8_t program_of(instrument::BundledInstrument kind);

struct SoundFontPart;

class SoundFontSynth {
  public:
    /// One synthesiser per assignment, each with its channel 0 programmed; nothing when the SoundFont failed to
    /// load (after one line on standard error) or a part's synthesiser could not be made.
    [[nodiscard]] static std::optional<SoundFontSynth> create(std::uint32_t sample_rate,
                                                              const instrument::InstrumentAssignments& assignments,
                                                              bool reverb);
    SoundFontSynth(SoundFontSynth&&) noexcept;
    SoundFontSynth& operator=(SoundFontSynth&&) noexcept;
    ~SoundFontSynth();

    /// Fills both buffers with the mix of all parts at their gains, then the master gain and the soft clip.
    void render_with_gains(std::span<float> left, std::span<float> right, float master_gain);

    /// The part synthesiser of a part key, or none.
    [[nodiscard]] SoundFontPart* part(std::uint64_t part_key);
    [[nodiscard]] std::size_t part_count() const;
    /// One (left, right) pair per part, written before every render.
    [[nodiscard]] std::span<std::pair<float, float>> gains() { return gains_; }
    [[nodiscard]] bool reverb() const { return reverb_; }

    void note_on(SoundFontPart& part, std::uint8_t key, std::uint8_t velocity);
    void note_off(SoundFontPart& part, std::uint8_t key);
    /// Resets every part and programs its channel 0 again.
    void reset();
    /// Releases every sounding note of every part.
    void release_all();

  private:
    SoundFontSynth() = default;
    std::vector<std::unique_ptr<SoundFontPart>> parts_;
    std::vector<std::pair<float, float>> gains_;
    std::vector<float> scratch_left_;
    std::vector<float> scratch_right_;
    bool reverb_ = false;
};

enum class VoiceErrorKind : std::uint8_t { MidiParse, SoundFontUnavailable, Synthesizer };

struct RealtimeSoundFontVoiceError {
    VoiceErrorKind kind = VoiceErrorKind::Synthesizer;
    std::string detail;
    /// "MIDI parse: {}", "bundled SoundFont: {}", "SoundFont synthesizer: {}".
    [[nodiscard]] std::string message() const;
};

/// (channel, program) of a Standard MIDI File's first sounding note, and the program last set on that channel by
/// then; the defaults where the file says nothing.
[[nodiscard]] base::Result<std::pair<std::uint8_t, std::uint8_t>, RealtimeSoundFontVoiceError>
soundfont_patch_from_midi(std::span<const std::uint8_t> smf, std::uint8_t default_channel,
                          std::uint8_t default_program);

class RealtimeSoundFontVoice {
  public:
    /// Built off the audio thread: it allocates. Its own channel is programmed.
    [[nodiscard]] static base::Result<std::unique_ptr<RealtimeSoundFontVoice>, RealtimeSoundFontVoiceError> create(
        std::uint32_t sample_rate, std::uint8_t channel, std::uint8_t program, bool reverb, float gain);
    [[nodiscard]] static base::Result<std::unique_ptr<RealtimeSoundFontVoice>, RealtimeSoundFontVoiceError> from_midi(
        std::uint32_t sample_rate, std::span<const std::uint8_t> smf, std::uint8_t default_channel,
        std::uint8_t default_program, bool reverb, float gain);

    /// Applies one event at once; false for a kind the voice does not play or data out of range.
    bool process_event(const event_body::EventBody& event);
    /// Queues an event while there is room and it is not earlier than the last queued one.
    bool enqueue(const event_body::ScheduledEvent& event);
    /// Renders the block starting at `block_start` (the shorter buffer is its length), each queued event applied
    /// at its frame; events due before the block take effect at its first frame.
    void render_scheduled(std::uint64_t block_start, std::span<float> left, std::span<float> right);
    /// Empties the queue and lets every sounding note decay, as when the part is released.
    void release();
    /// Whether an event waits or a note still sounds, a decaying one included.
    [[nodiscard]] bool sounding() const { return queue_count_ > 0 || synth_.synth().sounding(); }

    [[nodiscard]] std::size_t queued() const { return queue_count_; }
    [[nodiscard]] float gain() const { return gain_; }
    [[nodiscard]] std::uint8_t channel() const { return channel_; }
    [[nodiscard]] std::uint8_t program() const { return program_; }

  private:
    RealtimeSoundFontVoice(synth_instance::LiveSynth synth, std::uint8_t channel, std::uint8_t program, bool reverb,
                           float gain);
    void program_channel(std::uint8_t channel);
    void render_span(std::span<float> left, std::span<float> right, std::size_t from, std::size_t to);

    synth_instance::LiveSynth synth_;
    std::vector<event_body::ScheduledEvent> queue_;  // a ring of kQueueCapacity entries
    std::size_t queue_head_ = 0;
    std::size_t queue_count_ = 0;
    std::array<bool, 16> programmed_{};
    float gain_ = 1.0f;
    std::uint8_t channel_ = 0;
    std::uint8_t program_ = 0;
    bool reverb_ = false;
};

}  // namespace quova_audio::soundfont_synth
