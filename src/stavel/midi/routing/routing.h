// Note routing: decides on which physical channel of which port every note sounds, so that notes that cannot
// share a channel (another program, bank or bend, or the same key already sounding) get channels of their own.
// It follows the controller and pedal timelines, emits each routed note with the channel setup that must precede
// it, and keeps the indexes through which the controller pass reaches exactly the channels an instrument uses.
#pragma once

#include <compare>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "base/result.h"
#include "stavel/midi/merge/bundle.h"
#include "stavel/midi/quantize/quantize.h"
#include "stavel/performance/plan/pedal.h"

namespace stavel_midi::routing {

using lower::InstrumentId;
using lower::PerformanceNoteId;
using lower::Ratio;
using lower::SourceId;
using stavel_performance::plan::PedalKind;

struct PitchBendRange {
    std::uint8_t semitones = 2;
    std::uint8_t cents = 0;

    [[nodiscard]] std::uint32_t width_cents() const { return std::uint32_t{semitones} * 100 + cents; }
    friend constexpr auto operator<=>(const PitchBendRange&, const PitchBendRange&) = default;
};

/// What happens to a pitch that is not a whole MIDI key.
enum class MicrotoneHandling : std::uint8_t { Reject = 0, Nearest = 1, PitchBend = 2 };

struct MicrotonePolicy {
    MicrotoneHandling handling = MicrotoneHandling::Reject;
    PitchBendRange range;  ///< announced on every channel under `PitchBend`
};

enum class MidiRoutingIssueKind : std::uint8_t {
    PitchedNoteOnPercussionChannel = 0,
    UnpitchedNoteOffPercussionChannel = 1,
    ChannelStateConflict = 2,
    ChannelOwnedElsewhere = 3,
    NoChannelAvailable = 4,
    FractionalPitch = 5,
    KeyOutOfRange = 6,
    BendOutOfRange = 7,
    NegativeKey = 8,
    VelocityOutOfRange = 9,
};

/// The kind, with the port and channel concerned (255 when none) and the offending value (a key, a velocity or
/// a residual in cents) where there is one.
struct MidiRoutingIssue {
    MidiRoutingIssueKind kind = MidiRoutingIssueKind::NoChannelAvailable;
    std::uint8_t port = 255;
    std::uint8_t channel = 255;
    std::int64_t value = 0;

    friend constexpr bool operator==(const MidiRoutingIssue&, const MidiRoutingIssue&) = default;
};

struct MidiRoutingDiagnostic {
    MidiRoutingIssue issue;
    InstrumentId instrument;
    SourceId source;
    PerformanceNoteId note = 0;
    std::uint32_t secondary_id = 0;
    /// Present when the note was not dropped but moved off the channel it named, to this one; the instrument's
    /// later notes follow it without a diagnostic of their own.
    std::optional<std::uint8_t> moved_to;

    [[nodiscard]] std::string text() const;
    friend constexpr bool operator==(const MidiRoutingDiagnostic&, const MidiRoutingDiagnostic&) = default;
};

struct RoutedNote {
    InstrumentId instrument;
    std::uint32_t part = 0;
    Ratio attack_time;
    Ratio voice_end;
    std::optional<std::uint16_t> bank;
    std::optional<std::uint8_t> program;
    std::optional<std::uint16_t> bend;
    std::optional<PitchBendRange> bend_range;
    bool percussion = false;
    std::optional<std::uint8_t> port;
    std::uint8_t channel = 0;
    std::uint8_t key = 0;
    std::uint8_t velocity = 1;
    std::uint8_t release_velocity = 0;

    friend constexpr bool operator==(const RoutedNote&, const RoutedNote&) = default;
};

/// What the controller pass knows of an instrument lane when it asks for channels.
struct RouteAttributes {
    bool percussion = false;
    std::optional<std::uint8_t> wire_channel;
    std::optional<std::uint16_t> bank;
    std::optional<std::uint8_t> program;
};

struct AllocationKey {
    InstrumentId instrument;
    std::uint8_t port = 0;
    bool percussion = false;
    std::optional<std::uint8_t> wire_channel;

    friend constexpr auto operator<=>(const AllocationKey&, const AllocationKey&) = default;
};

struct RouteQueryKey {
    InstrumentId instrument;
    bool percussion = false;
    std::uint8_t port = 0;
    std::optional<std::uint8_t> wire_channel;
    std::optional<std::uint16_t> bank;
    std::optional<std::uint8_t> program;

    friend constexpr auto operator<=>(const RouteQueryKey&, const RouteQueryKey&) = default;
};

struct ChannelStateInterval {
    Ratio start;
    Ratio end;
    std::optional<std::uint8_t> program;
    std::optional<std::uint16_t> bank;
};

using AllocationOutcome = std::variant<std::uint8_t, MidiRoutingIssue>;
using PortChannel = std::pair<std::uint8_t, std::uint8_t>;

/// Channel intervals of one (port, channel), sorted and merged, with the latest end over each prefix.
struct ChannelIntervals {
    std::vector<ChannelStateInterval> intervals;
    std::vector<Ratio> prefix_end;
};

struct RoutingTables {
    std::map<AllocationKey, AllocationOutcome> allocation;
    std::vector<std::optional<RoutedNote>> routed;
    std::map<RouteQueryKey, std::map<std::uint8_t, Ratio>> route_query;
    std::map<PortChannel, ChannelIntervals> intervals;
    /// The later ports an instrument moved to from the port its lane names, because that port had no channel left.
    std::map<std::pair<InstrumentId, std::uint8_t>, std::set<std::uint8_t>> overflow_ports;
};

struct PreparedMidiNotes {
    lower::SharedList<smf::PreparedMidiEvent> events;
    lower::SharedList<merge::PreparedEventBundle> bundles;
    lower::SharedList<MidiRoutingDiagnostic> diagnostics;
    std::shared_ptr<const RoutingTables> tables;
    lower::ScoreRevisionId revision;
    lower::PerformancePlanId plan;
    std::uint64_t end_tick = 0;
    std::uint16_t ticks_per_quarter = 0;

    /// The channels, ascending, on which the lane's messages reach what it plays at `time`.
    [[nodiscard]] std::vector<std::uint8_t> channels_for_at(InstrumentId instrument, std::uint8_t port,
                                                            const RouteAttributes& route, const Ratio& time) const;
    /// The ports the lane's notes sound on: its own, then those it moved on to when its own had no channel left.
    [[nodiscard]] std::vector<std::uint8_t> ports_for(InstrumentId instrument, std::uint8_t port) const;
};

[[nodiscard]] base::Result<PreparedMidiNotes, MidiRoutingDiagnostic> prepare_midi_notes_with_policy(
    const quantize::QuantizedMidiEvents& events, bool fail_on_routing_issue, const MicrotonePolicy& policy);

}  // namespace stavel_midi::routing
