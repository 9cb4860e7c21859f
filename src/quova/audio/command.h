// The commands the UI thread sends to the audio callback: small plain values copied whole into the slots of the
// command ring, so that sending one never allocates and the callback reads it without touching the heap.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quova_audio::command {

enum class EngineCommandKind : std::uint8_t {
    Seek = 0,
    SetPlaybackTempo = 1,
    SetMetronomeEnabled = 2,
    SetMetronomeLevel = 3,
    SetLoop = 4,
    SetPartGain = 5,
    SetPartPan = 6,
    SetPartMute = 7,
    SetPartSolo = 8,
    SetRackReturnMix = 9,
};

// Every payload begins with its kind, so that the kind shares the payload's padding and the largest command (a
// rack return's mix) still fits in 32 bytes.

/// Move playback to an output frame.
struct Seek {
    EngineCommandKind kind = EngineCommandKind::Seek;
    std::uint64_t frame = 0;
};
/// Play at `bpm` (held to 20..=300 by the receiver) instead of the score's tempo, or return to it; a receiver
/// applies only a generation newer than the last it applied.
struct SetPlaybackTempo {
    EngineCommandKind kind = EngineCommandKind::SetPlaybackTempo;
    bool enabled = false;
    std::uint64_t generation = 0;
    double bpm = 120.0;
};
struct SetMetronomeEnabled {
    EngineCommandKind kind = EngineCommandKind::SetMetronomeEnabled;
    bool enabled = false;
};
/// 0..=1; a receiver takes a non-finite level as 0.
struct SetMetronomeLevel {
    EngineCommandKind kind = EngineCommandKind::SetMetronomeLevel;
    float level = 0.0f;
};
struct SetLoop {
    EngineCommandKind kind = EngineCommandKind::SetLoop;
    bool enabled = false;
};
/// Linear gain, held to 0..=2 by the receiver.
struct SetPartGain {
    EngineCommandKind kind = EngineCommandKind::SetPartGain;
    float gain = 1.0f;
    std::size_t part = 0;
};
/// -1 full left .. 1 full right, held by the receiver.
struct SetPartPan {
    EngineCommandKind kind = EngineCommandKind::SetPartPan;
    float pan = 0.0f;
    std::size_t part = 0;
};
struct SetPartMute {
    EngineCommandKind kind = EngineCommandKind::SetPartMute;
    bool muted = false;
    std::size_t part = 0;
};
struct SetPartSolo {
    EngineCommandKind kind = EngineCommandKind::SetPartSolo;
    bool soloed = false;
    std::size_t part = 0;
};
/// Sent only with a finite gain in 0..=2, a finite pan within -1..=1 and nonzero ids.
struct SetRackReturnMix {
    EngineCommandKind kind = EngineCommandKind::SetRackReturnMix;
    bool muted = false;
    bool soloed = false;
    float gain = 1.0f;
    float pan = 0.0f;
    std::uint64_t rack = 0;
    std::uint64_t return_id = 0;
};

/// One command: exactly one of the payloads above, told apart by the kind they all begin with.
class EngineCommand {
  public:
    EngineCommand(const Seek& c) : seek_(c) {}  // NOLINT(google-explicit-constructor): a command is its payload
    EngineCommand(const SetPlaybackTempo& c) : tempo_(c) {}         // NOLINT(google-explicit-constructor)
    EngineCommand(const SetMetronomeEnabled& c) : metronome_(c) {}  // NOLINT(google-explicit-constructor)
    EngineCommand(const SetMetronomeLevel& c) : level_(c) {}        // NOLINT(google-explicit-constructor)
    EngineCommand(const SetLoop& c) : loop_(c) {}                   // NOLINT(google-explicit-constructor)
    EngineCommand(const SetPartGain& c) : gain_(c) {}               // NOLINT(google-explicit-constructor)
    EngineCommand(const SetPartPan& c) : pan_(c) {}                 // NOLINT(google-explicit-constructor)
    EngineCommand(const SetPartMute& c) : mute_(c) {}               // NOLINT(google-explicit-constructor)
    EngineCommand(const SetPartSolo& c) : solo_(c) {}               // NOLINT(google-explicit-constructor)
    EngineCommand(const SetRackReturnMix& c) : rack_(c) {}          // NOLINT(google-explicit-constructor)

    /// The kind every payload starts with; reading it through any member is reading their common beginning.
    [[nodiscard]] EngineCommandKind kind() const { return seek_.kind; }

    /// Calls `visitor` with the payload this command holds.
    template <class Visitor>
    decltype(auto) visit(Visitor&& visitor) const {
        switch (kind()) {
            case EngineCommandKind::Seek:
                return visitor(seek_);
            case EngineCommandKind::SetPlaybackTempo:
                return visitor(tempo_);
            case EngineCommandKind::SetMetronomeEnabled:
                return visitor(metronome_);
            case EngineCommandKind::SetMetronomeLevel:
                return visitor(level_);
            case EngineCommandKind::SetLoop:
                return visitor(loop_);
            case EngineCommandKind::SetPartGain:
                return visitor(gain_);
            case EngineCommandKind::SetPartPan:
                return visitor(pan_);
            case EngineCommandKind::SetPartMute:
                return visitor(mute_);
            case EngineCommandKind::SetPartSolo:
                return visitor(solo_);
            case EngineCommandKind::SetRackReturnMix:
                break;
        }
        return visitor(rack_);
    }

  private:
    union {
        Seek seek_;
        SetPlaybackTempo tempo_;
        SetMetronomeEnabled metronome_;
        SetMetronomeLevel level_;
        SetLoop loop_;
        SetPartGain gain_;
        SetPartPan pan_;
        SetPartMute mute_;
        SetPartSolo solo_;
        SetRackReturnMix rack_;
    };
};

static_assert(sizeof(EngineCommand) <= 32, "a command fits one 32-byte ring slot");

/// The number of commands the ring holds between two callbacks.
inline constexpr std::size_t kCommandRingSlots = 64;

}  // namespace quova_audio::command
