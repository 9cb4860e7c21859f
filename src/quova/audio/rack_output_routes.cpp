/*
 * Words the reasons for refusing a rack and checks a rack's output routes against its members and
 * buses. validate_rack_output_routes goes from the rules on the route list as a whole to those on
 * single routes, filling sets of the buses, returns and parts seen so far, and ends with the rule
 * that needs the complete set of routed parts. It stops at the first broken rule, so the order of
 * the checks decides which error is reported. The sets last for one call, and the routes
 * themselves are left unchanged.
 */
#include "quova/audio/rack_output_routes.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <set>

namespace quova_audio::rack_worker {

// The numbers first, second and third mean something different for each kind, so whoever builds an
// error must fill them in the order its text reads them. TooManySimultaneousNotes with 257 and 256
// reads as a need of 257 against a capacity of 256.
std::string RackPrepareError::message() const {
    using enum RackPrepareErrorKind;
    // There is no default, so a compiler that warns about unhandled enumerators can point out a
    // new kind that has no text.
    switch (kind) {
        case CoreUnavailable:
            return "the realtime core is no longer available";
        case ZeroRackId:
            return "rack id must be nonzero";
        case RackAlreadyInstalled:
            return fmt::format("realtime rack id {} is already installed", first);
        case NoMembers:
            return "rack has no members";
        case MemberPartMissing:
            return fmt::format("rack member part {} does not exist in the realtime core", first);
        case MemberPartOwned:
            return fmt::format("rack member part {} is already owned by another rack", first);
        case MemberPartNotSilent:
            return fmt::format("rack member part {} must have a silent standalone source", first);
        case RepeatedMember:
            return fmt::format("rack repeats member part {}", first);
        case ZeroBlockSize:
            return "rack block size must be nonzero";
        // Here second is the key of the release, as NoteLedger::close stores it; the next two
        // kinds read note_id instead, which is set apart from the numbered fields.
        case UnmatchedNoteOff:
            return fmt::format("part {} note-off has no matching note-on for note {}", first, second);
        case InactiveNoteId:
            return fmt::format("part {} per-note event has no active note id {}", first, note_id);
        case ReusedNoteId:
            return fmt::format("part {} reuses active note id {}", first, note_id);
        case NoteIdentityExhausted:
            return "rack note identity space is exhausted";
        case TooManySimultaneousNotes:
            return fmt::format("rack needs {} simultaneous notes but capacity is {}", first, second);
        case TooManyEventsPerBlock:
            return fmt::format("rack needs {} events in one block but capacity is {}", first, second);
        case InvalidEffectiveClockDensity:
            return "rack effective-clock density must be finite and positive";
        case LapMismatch:
            return fmt::format("rack events were prepared for {} frames but worker lap is {}", first, second);
        case DeviceBlockChanged:
            return fmt::format("rack worker opened for {} frames but the device now reports {}", first, second);
        case LoopShorterThanLap:
            return fmt::format("rack loop period {} is shorter than the worker lap {}", first, second);
        case CommandBudgetExceeded:
            return fmt::format("rack needs {} score events plus {} reserved commands in one lap; capacity is {}", first,
                               second, third);
        case PluginEventBudgetExceeded:
            return fmt::format(
                "rack needs {} score MIDI events plus {} reset MIDI events in one lap; plug-in event capacity is {}",
                first, second, third);
        case AlignmentShiftTooLarge:
            return fmt::format(
                "rack {} needs an alignment shift of {} frames but its pending-command proof permits at most {}", first,
                second, third);
        case NoOutputDestinations:
            return "rack has no output destinations";
        case BusAbsent:
            return fmt::format("rack output bus {} is absent from the runtime layout", first);
        case BusWithoutChannels:
            return fmt::format("rack output bus {} has no channels", first);
        case BusWithSeveralDestinations:
            return fmt::format("rack output bus {} has more than one destination", first);
        case PartWithSeveralDestinations:
            return fmt::format("rack part {} has more than one output destination", first);
        case ReturnWithSeveralDestinations:
            return fmt::format("rack return {} has more than one output destination", first);
        case ReturnSetMismatch:
            return "rack return destination set does not match the current routing model";
        case ReturnTelemetryCapacity:
            return fmt::format("realtime return telemetry needs {} slots but capacity is {}", first, second);
        case ZeroReturnId:
            return "rack return id must be nonzero";
        case InvalidReturnGain:
            return fmt::format("rack return {} gain must be finite and within 0..=2", first);
        case InvalidReturnPan:
            return fmt::format("rack return {} pan must be finite and within -1..=1", first);
        case MemberWithoutDestination:
            return fmt::format("rack member part {} has no output destination", first);
        case NonmemberPart:
            return fmt::format("rack output names nonmember part {}", first);
        case AllBusesNeedsSingleMember:
            return "all-buses compatibility output requires one member and no returns";
        case FrozenChannelMismatch:
            return fmt::format("frozen rack artifacts were rendered for {} channels but the device has {}", first,
                               second);
        case FrozenRateMismatch:
            return fmt::format("frozen rack artifacts were rendered at {} Hz but the device runs at {} Hz", first,
                               second);
        case ZeroFrozenRate:
            return "frozen rack sample rate must be nonzero";
        case FrozenSamplesNotDivisible:
            return fmt::format("frozen rack output has {} samples, which is not divisible by {} channels", first,
                               second);
        case FrozenLengthMismatch:
            return fmt::format("frozen rack outputs disagree on length: expected {} frames, found {}", first, second);
    }
    // Reached only by a value outside the listed enumerators, and then the text is empty.
    return {};
}

namespace {

// Enough for the route errors below, whose texts use at most the first number.
RackPrepareError failure(RackPrepareErrorKind kind, std::uint64_t first = 0) {
    return {kind, first};
}

bool is_member(std::span<const std::uint64_t> members, std::uint64_t part) {
    return std::ranges::find(members, part) != members.end();
}

// The downmix of all buses stands in for a one-part rack's whole output, so it admits no other route.
bool all_buses_route_is_allowed(std::span<const std::uint64_t> members, std::span<const RackOutputRoute> routes) {
    // With part 4 as the one member, the single route must lead to part 4; a return as its
    // destination gives a null part and is refused.
    if (members.size() != 1 || routes.size() != 1) {
        return false;
    }
    const auto* part = std::get_if<MemberPartDestination>(&routes.front().destination);
    return part != nullptr && part->part == members.front();
}

}  // namespace

base::Result<void, RackPrepareError> validate_rack_output_routes(std::span<const std::uint64_t> member_parts,
                                                                 std::span<const std::size_t> bus_channels,
                                                                 std::span<const RackOutputRoute> routes) {
    using enum RackPrepareErrorKind;
    if (routes.empty()) {
        return base::fail(failure(NoOutputDestinations));
    }
    // Found before the loop, because the rule concerns the list as a whole and one such route
    // rules out all others.
    bool uses_all_buses = std::ranges::any_of(
        routes, [](const RackOutputRoute& r) { return std::holds_alternative<AllBusesDownmix>(r.output); });
    if (uses_all_buses && !all_buses_route_is_allowed(member_parts, routes)) {
        return base::fail(failure(AllBusesNeedsSingleMember));
    }

    std::set<std::uint64_t> used_buses;
    std::set<std::uint64_t> used_returns;
    std::set<std::uint64_t> routed_parts;
    for (const RackOutputRoute& route : routes) {
        // A downmix route names no bus, so it skips these checks and goes straight to those on its
        // destination.
        if (const auto* bus = std::get_if<OutputBus>(&route.output)) {
            // The range check guards the lookup below, and the cast there loses nothing once the
            // index is below a size. With 2 buses, index 2 is absent.
            if (bus->index >= bus_channels.size()) {
                return base::fail(failure(BusAbsent, bus->index));
            }
            if (bus_channels[static_cast<std::size_t>(bus->index)] == 0) {
                return base::fail(failure(BusWithoutChannels, bus->index));
            }
            // insert reports whether the value was new, so one set both records the bus and finds
            // its second use.
            if (!used_buses.insert(bus->index).second) {
                return base::fail(failure(BusWithSeveralDestinations, bus->index));
            }
        }
        if (const auto* ret = std::get_if<RackReturnDestination>(&route.destination)) {
            if (ret->return_id == 0) {
                return base::fail(failure(ZeroReturnId));
            }
            // isfinite is needed beside the bounds: NaN compares false with both and would pass.
            // Gains of exactly 0 and 2 are accepted.
            if (!std::isfinite(ret->gain) || ret->gain < 0.0f || ret->gain > 2.0f) {
                return base::fail(failure(InvalidReturnGain, ret->return_id));
            }
            // fabs covers both sides at once, so -1 and 1 pass and -1.5 doesn't; NaN needs the
            // separate test here too.
            if (!std::isfinite(ret->pan) || std::fabs(ret->pan) > 1.0f) {
                return base::fail(failure(InvalidReturnPan, ret->return_id));
            }
            // A return may be the destination of one route only, so two buses can't both lead to
            // it.
            if (!used_returns.insert(ret->return_id).second) {
                return base::fail(failure(ReturnWithSeveralDestinations, ret->return_id));
            }
        } else {
            // std::get throws std::bad_variant_access on any other alternative, so a new kind of
            // destination would need a branch of its own above.
            std::uint64_t part = std::get<MemberPartDestination>(route.destination).part;
            if (!is_member(member_parts, part)) {
                return base::fail(failure(NonmemberPart, part));
            }
            if (!routed_parts.insert(part).second) {
                return base::fail(failure(PartWithSeveralDestinations, part));
            }
        }
    }

    // A rack heard only through its returns needs no strip of its members; once one member is routed, all are.
    if (!routed_parts.empty() || uses_all_buses) {
        // With members 2 and 5 and a route to part 2 alone, part 5 is reported; with routes to
        // returns alone the loop is skipped and the rack passes. This must come after the route
        // loop, as routed_parts is complete only then.
        for (std::uint64_t member : member_parts) {
            if (!routed_parts.contains(member)) {
                return base::fail(failure(MemberWithoutDestination, member));
            }
        }
    }
    return {};
}

}  // namespace quova_audio::rack_worker
