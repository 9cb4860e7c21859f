// Hosted instruments that play one part live in real-time playback: how long a voice keeps sounding after its
// last event, the in-process instrument whose processor runs on the audio callback, and the clock a part's voice
// carries from one real-time engine to the next.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "kavlo/realtime/lanes.h"
#include "quova/audio/note_map.h"

namespace quova_audio::live_voice {

/// What a voice sounds after its last event, held to ten seconds of frames.
struct BoundedRealtimeTail {
    enum class Kind : std::uint8_t { None, Finite, Infinite };
    Kind kind = Kind::None;
    std::uint32_t reported_frames = 0;
    std::uint32_t applied_frames = 0;
    bool cut = false;  // the plug-in reported an infinite tail, or one longer than the bound

    /// A report of the largest 32-bit value means an infinite tail.
    [[nodiscard]] static BoundedRealtimeTail from_report(std::uint32_t reported, std::uint32_t sample_rate);
    /// Ten seconds of frames at a rate, saturating.
    [[nodiscard]] static std::uint32_t bound_for(std::uint32_t sample_rate);

    [[nodiscard]] bool present() const { return kind != Kind::None; }
    friend bool operator==(const BoundedRealtimeTail&, const BoundedRealtimeTail&) = default;
};

/// The timeline position, the sounding notes and the pedal state of a part's voice, handed from the engine that
/// gives the voice up to the one that adopts it.
struct PartClockHandover {
    note_map::NoteMap held_notes;
    std::uint64_t stream_cursor = 0;
    std::uint64_t release_frame = 0;
    std::uint16_t pedal_mask = 0;  // channels whose sustain pedal must be lifted
};

/// The processor of an in-process instrument as the audio callback drives it.
class RealtimeVoiceSession {
  public:
    virtual ~RealtimeVoiceSession() = default;
    /// Renders one block into planar buffers of `frames` each; the frames rendered.
    virtual std::size_t process(std::span<const std::span<float>> outputs, std::size_t frames) = 0;
    /// Whether the processor has acknowledged a quiesce request made through the voice's handle.
    [[nodiscard]] virtual bool quiesce_acknowledged() const = 0;
};

/// An in-process instrument ready for the audio callback.
struct RealtimeVoice {
    std::unique_ptr<RealtimeVoiceSession> session;
    kavlo::realtime::RealtimeHandle handle;
    std::size_t control_id = 0;
    std::uint32_t latency = 0;  // frames
    std::size_t output_channels = 2;
    BoundedRealtimeTail tail;
};

}  // namespace quova_audio::live_voice
