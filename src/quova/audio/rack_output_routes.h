// Where each used output of a shared rack's plug-in goes, the one check every rack consumer applies to those
// routes, and the errors that say why a rack cannot be used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <variant>

#include "base/result.h"

namespace quova_audio::rack_worker {

/// The whole plug-in output folded to stereo; kept for racks made before outputs were routed bus by bus.
struct AllBusesDownmix {
    friend bool operator==(const AllBusesDownmix&, const AllBusesDownmix&) = default;
};
struct OutputBus {
    std::uint64_t index = 0;
    friend bool operator==(const OutputBus&, const OutputBus&) = default;
};
using RackOutput = std::variant<AllBusesDownmix, OutputBus>;

/// A member part's own mixer strip.
struct MemberPartDestination {
    std::uint64_t part = 0;
    friend bool operator==(const MemberPartDestination&, const MemberPartDestination&) = default;
};
/// A mixer strip of the rack itself.
struct RackReturnDestination {
    std::uint64_t return_id = 0;  // never 0
    float gain = 1.0f;            // 0 to 2
    float pan = 0.0f;             // -1 to 1
    bool mute = false;
    bool solo = false;
    friend bool operator==(const RackReturnDestination&, const RackReturnDestination&) = default;
};
using RackOutputDestination = std::variant<MemberPartDestination, RackReturnDestination>;

struct RackOutputRoute {
    RackOutput output;
    RackOutputDestination destination;
    friend bool operator==(const RackOutputRoute&, const RackOutputRoute&) = default;
};

enum class RackPrepareErrorKind : std::uint8_t {
    CoreUnavailable,
    ZeroRackId,
    RackAlreadyInstalled,
    NoMembers,
    MemberPartMissing,
    MemberPartOwned,
    MemberPartNotSilent,
    RepeatedMember,
    ZeroBlockSize,
    UnmatchedNoteOff,
    InactiveNoteId,
    ReusedNoteId,
    NoteIdentityExhausted,
    TooManySimultaneousNotes,
    TooManyEventsPerBlock,
    InvalidEffectiveClockDensity,
    LapMismatch,
    DeviceBlockChanged,
    LoopShorterThanLap,
    CommandBudgetExceeded,
    PluginEventBudgetExceeded,
    AlignmentShiftTooLarge,
    NoOutputDestinations,
    BusAbsent,
    BusWithoutChannels,
    BusWithSeveralDestinations,
    PartWithSeveralDestinations,
    ReturnWithSeveralDestinations,
    ReturnSetMismatch,
    ReturnTelemetryCapacity,
    ZeroReturnId,
    InvalidReturnGain,
    InvalidReturnPan,
    MemberWithoutDestination,
    NonmemberPart,
    AllBusesNeedsSingleMember,
    FrozenChannelMismatch,
    FrozenRateMismatch,
    ZeroFrozenRate,
    FrozenSamplesNotDivisible,
    FrozenLengthMismatch,
};

/// One reason a rack cannot be prepared, validated or installed. The arguments are those its text names, in
/// order; a part index or a note pitch is held as the number the text shows.
struct RackPrepareError {
    RackPrepareErrorKind kind;
    std::uint64_t first = 0;
    std::uint64_t second = 0;
    std::uint64_t third = 0;
    std::int64_t note_id = 0;  // for the two note-id kinds, whose id is signed

    [[nodiscard]] std::string message() const;
    friend bool operator==(const RackPrepareError&, const RackPrepareError&) = default;
};

/// Checks a rack's routes against its members (in member order) and the channel count of each plug-in output
/// bus (in bus order); the first broken rule is the error.
[[nodiscard]] base::Result<void, RackPrepareError> validate_rack_output_routes(
    std::span<const std::uint64_t> member_parts, std::span<const std::size_t> bus_channels,
    std::span<const RackOutputRoute> routes);

}  // namespace quova_audio::rack_worker
