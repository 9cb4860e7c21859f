// Hosted instruments that play one part live in real-time playback: how long a voice keeps sounding after its
// last event, the in-process instrument whose processor runs on the audio callback, and the clock a part's voice
// carries from one real-time engine to the next.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "base/result.h"
#include "kavlo/realtime/lanes.h"
#include "kavlo/realtime/token.h"
#include "quova/audio/note_map.h"
#include "quova/audio/transport.h"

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
    /// Ends the session: the processor, stopped, for its control to take back; none for a session without one.
    virtual std::optional<kavlo::realtime::StoppedRealtimeProcessor> into_stopped() { return std::nullopt; }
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

/// The UI side of an in-process voice: the plug-in's stream while its processor is away, and its module. It never
/// leaves the thread that opened the voice.
class VoiceControlState;

class VoiceControl {
  public:
    VoiceControl(std::shared_ptr<VoiceControlState> state, std::size_t id);
    VoiceControl(VoiceControl&& other) noexcept;
    VoiceControl& operator=(VoiceControl&& other) noexcept;
    /// Unregisters the control's id.
    ~VoiceControl();

    /// Takes the processor back into its stream and finishes the stream; "realtime voice control was already
    /// finished" the second time.
    base::Result<void, std::string> finish(kavlo::realtime::StoppedRealtimeProcessor stopped) &&;

    [[nodiscard]] std::size_t id() const { return id_; }

  private:
    std::shared_ptr<VoiceControlState> state_;
    std::size_t id_ = 0;
};

/// Registers a control state under a new process-wide id, on this thread's table of abandoned voices.
std::size_t register_voice_control(const std::shared_ptr<VoiceControlState>& state);
void unregister_voice_control(std::size_t id);
/// Takes this thread's callback for a voice retired without its control: it finishes the control while that still
/// exists and otherwise releases the processor.
std::optional<std::function<void(kavlo::realtime::StoppedRealtimeProcessor)>> take_voice_abandonment(std::size_t id);

struct OpenedRealtimeVoice {
    std::unique_ptr<RealtimeVoice> voice;
    VoiceControl control;
};

/// Opens the bundle's first processing class for playing on the audio callback: `state` restored when not empty,
/// blocks of at most `block_frames`, the score's transport at frame 0. Fails with the failing step's message.
[[nodiscard]] base::Result<OpenedRealtimeVoice, std::string> open_realtime_voice(
    const std::filesystem::path& bundle, std::span<const std::uint8_t> state, std::uint32_t sample_rate,
    std::size_t block_frames, const transport::BlockTransport& initial);

}  // namespace quova_audio::live_voice
