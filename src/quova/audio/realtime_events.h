// What real-time playback knows of a part's score: its timed commands, stamped with the output frame and the beat
// at which they fall, and the mixer settings of every part that the audio callback reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <vector>

#include "quova/audio/event_body.h"

namespace quova_audio::realtime_events {

/// An event frame of this value means the event has none.
inline constexpr std::uint64_t kNoFrame = std::numeric_limits<std::uint64_t>::max();

struct FramedNote {
    event_body::EventBody body;
    std::uint64_t frame = kNoFrame;  // at the authored tempo
    double beat = 0.0;               // quarter notes from the start of the score
};

/// A part's command at a time in seconds from the start.
struct TimedEvent {
    event_body::EventBody body;
    double seconds = 0.0;
    double beat = 0.0;
};

/// A part's commands in ascending frame order (equal frames in their input order); shared and immutable, so the UI
/// thread may keep it while the callback reads it.
class FramedPartEvents {
  public:
    FramedPartEvents() = default;
    /// Frames are the seconds at the rate, rounded half away from zero, negative as 0.
    [[nodiscard]] static FramedPartEvents from_timed(std::span<const TimedEvent> events, std::uint32_t sample_rate);
    /// Takes events already in ascending frame order.
    [[nodiscard]] static FramedPartEvents from_framed(std::vector<FramedNote> notes);

    [[nodiscard]] std::span<const FramedNote> notes() const {
        return notes_ ? std::span<const FramedNote>(*notes_) : std::span<const FramedNote>();
    }
    [[nodiscard]] std::size_t size() const { return notes().size(); }
    [[nodiscard]] bool empty() const { return notes().empty(); }
    /// How many events have a beat below `beat` (beats never decrease along the list).
    [[nodiscard]] std::size_t count_below(double beat) const;

  private:
    std::shared_ptr<const std::vector<FramedNote>> notes_;
};

enum class SourceWorkState : std::uint8_t {
    Active,    // renders and receives events
    Draining,  // a worker's last lap is in flight; no more events
    Finished,  // nothing more to play
};

struct RealtimeMixState {
    std::vector<float> gains;  // 0 to 2
    std::vector<float> pans;   // -1 to 1
    std::vector<bool> muted;
    std::vector<bool> soloed;
    bool looping = false;

    explicit RealtimeMixState(std::size_t parts) : gains(parts, 1.0f), pans(parts, 0.0f), muted(parts), soloed(parts) {}
};

}  // namespace quova_audio::realtime_events
