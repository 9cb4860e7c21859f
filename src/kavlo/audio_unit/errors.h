// The failures of an Audio Unit instance, of changing a unit's state and of user presets. The instance error has
// no text of its own: the workers word it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kavlo/audio_unit/discovery.h"

namespace kavlo::audio_unit {

struct AudioUnitInstanceError {
    enum class Kind : std::uint8_t { Lookup, Invalid, Call, FrameCount, InvalidEvent, UnsupportedEvent, InvalidState };
    Kind kind = Kind::Invalid;
    AudioUnitLookupError lookup;  // Lookup
    // Fixed texts, never built: a chunk that fails on the audio thread reports its error without allocating.
    std::string_view text;     // Invalid: the message; InvalidEvent: the reason
    std::string_view call;     // Call
    OSStatus status = 0;       // Call
    std::uint64_t frames = 0;  // FrameCount
    std::uint64_t max = 0;     // FrameCount
    std::size_t index = 0;     // InvalidEvent, UnsupportedEvent

    [[nodiscard]] static AudioUnitInstanceError invalid(const char* message) { return {Kind::Invalid, {}, message}; }
    [[nodiscard]] static AudioUnitInstanceError of_call(const char* call, OSStatus status) {
        AudioUnitInstanceError e{Kind::Call};
        e.call = call;
        e.status = status;
        return e;
    }
    [[nodiscard]] static AudioUnitInstanceError of_lookup(AudioUnitLookupError lookup) {
        return {Kind::Lookup, std::move(lookup)};
    }
    friend bool operator==(const AudioUnitInstanceError&, const AudioUnitInstanceError&) = default;
};

struct AudioUnitUserPresetError {
    enum class Kind : std::uint8_t { InvalidName, TooLarge, Malformed, WrongTarget };
    Kind kind = Kind::Malformed;
    const char* reason = "";        // Malformed
    AudioUnitComponentId found;     // WrongTarget
    AudioUnitComponentId expected;  // WrongTarget
    friend bool operator==(const AudioUnitUserPresetError& a, const AudioUnitUserPresetError& b) {
        return a.kind == b.kind && std::string_view(a.reason) == b.reason && a.found == b.found &&
               a.expected == b.expected;
    }
};

/// "invalid Audio Unit user-preset name", "malformed Audio Unit user preset: …", "Audio Unit user preset targets
/// AudioUnitComponentId { … }, expected AudioUnitComponentId { … }".
[[nodiscard]] std::string message(const AudioUnitUserPresetError& error);

struct ComponentStateError {
    enum class Kind : std::uint8_t { NotApplied, RolledBack, RollbackFailed, StateNotWritable, InvalidUserPreset };
    Kind kind = Kind::NotApplied;
    AudioUnitInstanceError error;     // NotApplied, RolledBack, RollbackFailed: why the new state was refused
    AudioUnitInstanceError rollback;  // RollbackFailed
    AudioUnitUserPresetError preset;  // InvalidUserPreset
    friend bool operator==(const ComponentStateError&, const ComponentStateError&) = default;
};

}  // namespace kavlo::audio_unit
