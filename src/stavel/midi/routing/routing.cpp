/*
 * Turns quantized note boundaries into ordered MIDI events by seeking a port, channel, key and
 * bend for each attack. The controls, the channels that notes name and the release times are
 * indexed first; the attacks are then routed in list order, against channel states shaped by the
 * attacks routed before them. The results fill tables indexed by note, from which the emission
 * step writes the note messages and whatever setup a channel lacks. The same tables later answer
 * which ports and channels an instrument uses at a given time. Routing has to finish before
 * emission, since setup and release ticks depend on the channels chosen.
 */
#include "stavel/midi/routing/routing.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <tuple>
#include <vector>

#include "base/invariant.h"
#include "base/midi_codes.h"
#include "stavel/midi/exact_values.h"
#include "stavel/midi/routing/control_reading.h"

namespace stavel_midi::routing {

namespace {

using merge::BundleClass;
using merge::PreparedBundleKey;
using merge::PreparedEventBundle;
using quantize::QuantizedNoteEvent;

using lower::kPercussionChannel;
// Zero-based channels that pitched notes may take, in the order they are searched. Index 9 is
// missing because General MIDI keeps it for drums.
constexpr std::array<std::uint8_t, 15> kMelodicChannels = {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15};
/// Ports are written in seven bits.
constexpr std::uint8_t kLastPort = 127;
namespace controller = base::midi_controller;
// Controllers replayed when an instrument first uses a channel or the channel's settings change.
constexpr std::array<std::uint8_t, 5> kSnapshotControllers = {
    controller::kVolume, controller::kPan, controller::kSustain, controller::kSostenuto, controller::kSoftPedal};
// A 14-bit pitch bend runs from 0 to 16383, and 8192 means no bend.
constexpr std::uint16_t kBendCentre = 8192;
// The setup messages before the snapshot take at most ten ordinals, 0 to 9 (two for the bank, one
// for the program, six for the bend range, one for the bend), so numbering the snapshot from 100
// keeps the two groups apart.
constexpr std::uint64_t kSnapshotOrdinal = 100;

// ---- controller and pedal timelines ----------------------------------------------------------------------------

struct ControllerPoint {
    Ratio time;
    // Position in the control list, which decides between points at the same time.
    std::uint64_t index = 0;
    std::uint8_t value = 0;
};

// A stretch during which a pedal is down. An empty end means that no later control lifts it.
struct PedalInterval {
    Ratio start;
    std::optional<Ratio> end;
};

using TimelineKey = std::tuple<std::uint32_t, std::optional<InstrumentId>, std::uint8_t>;
using PedalKey = std::pair<std::uint32_t, PedalKind>;

// Answers what the controls say at a given time. The constructor builds and sorts two maps, one of
// controller values and one of pedal stretches, and the queries use binary search, which relies on
// that sorting. A timeline key with an empty instrument holds values for the whole part.
class RoutingControlIndex {
  public:
    explicit RoutingControlIndex(std::span<const quantize::QuantizedControlEvent> controls) {
        struct Timeline {
            std::optional<Ratio> down_since;
        };
        // Pedals seen so far, with the time each went down if it is still held. Down and up are
        // paired in list order, before anything is sorted.
        std::map<PedalKey, Timeline> open;
        for (std::size_t i = 0; i < controls.size(); ++i) {
            const auto& exact = controls[i].event;
            const auto& control = exact.control;
            const auto append = [&](std::optional<InstrumentId> instrument, std::uint8_t cc, std::uint8_t value) {
                timelines_[{control.part, instrument, cc}].push_back({exact.time, i, value});
            };
            const ControlReading reading = read_control(control);
            if (const auto* change = std::get_if<reading::InstrumentChange>(&reading)) {
                // Settings that name no instrument are dropped here. Channel, bank and program are
                // not indexed either, since routing takes those from the note itself.
                if (change->instrument) {
                    if (change->volume_percent) {
                        append(change->instrument, controller::kVolume, volume_value(*change->volume_percent));
                    }
                    if (change->pan_degrees) {
                        append(change->instrument, controller::kPan, pan_value(*change->pan_degrees));
                    }
                }
            } else if (const auto* pan = std::get_if<reading::PartPan>(&reading)) {
                append(std::nullopt, controller::kPan, pan_value(pan->degrees));
            } else if (const auto* pedal = std::get_if<reading::PedalChange>(&reading)) {
                // The controller timeline keeps the pedal's depth, while the intervals below know
                // only down or up.
                append(std::nullopt, pedal_controller(pedal->pedal), level_value(pedal->depth));
                const PedalKey key{control.part, pedal->pedal};
                Timeline& timeline = open[key];
                // Half depth or more counts as down: 1/2 gives 2 >= 2 and holds, 49/100 gives 98
                // >= 100 and does not. Widening to 128 bits keeps the doubling from overflowing,
                // and a denominator below 1 counts as up.
                const bool down = pedal->depth.den >= 1 && Int128{pedal->depth.num} * 2 >= pedal->depth.den;
                // Further down values while the pedal is held keep the first time, so a change
                // from 3/4 to 1 does not split the interval.
                if (down && !timeline.down_since) {
                    timeline.down_since = exact.time;
                } else if (!down && timeline.down_since) {
                    pedals_[key].push_back({*timeline.down_since, exact.time});
                    timeline.down_since.reset();
                }
            }
        }
        for (auto& [key, timeline] : open) {
            if (timeline.down_since) {
                pedals_[key].push_back({*timeline.down_since, std::nullopt});
            }
        }
        for (auto& [key, intervals] : pedals_) {
            std::ranges::stable_sort(intervals, {}, &PedalInterval::start);
        }
        for (auto& [key, points] : timelines_) {
            std::ranges::stable_sort(points, [](const ControllerPoint& a, const ControllerPoint& b) {
                return a.time != b.time ? a.time < b.time : a.index < b.index;
            });
        }
    }

    /// The controller values in force for the instrument at `time`; pedals that are up are left out.
    [[nodiscard]] std::map<std::uint8_t, std::uint8_t> controller_state_at(std::uint32_t part, InstrumentId instrument,
                                                                           const Ratio& time) const {
        std::map<std::uint8_t, std::uint8_t> out;
        for (const std::uint8_t cc : kSnapshotControllers) {
            const ControllerPoint* part_point = last_point({part, std::nullopt, cc}, time);
            const ControllerPoint* own_point = last_point({part, instrument, cc}, time);
            // The later of the part's value and the instrument's own wins, and at equal times the
            // later in the list. With a part pan at time 0 and an own pan at time 4, a query at 2
            // gives the part's and a query at 5 the instrument's.
            const ControllerPoint* chosen = part_point;
            if (own_point != nullptr && (chosen == nullptr || std::tie(own_point->time, own_point->index) >
                                                                  std::tie(chosen->time, chosen->index))) {
                chosen = own_point;
            }
            if (chosen == nullptr ||
                ((cc == controller::kSustain || cc == controller::kSostenuto || cc == controller::kSoftPedal) &&
                 chosen->value == 0)) {
                continue;
            }
            out[cc] = chosen->value;
        }
        return out;
    }

    /// The last pedal interval of the part that starts strictly before `time`.
    [[nodiscard]] const PedalInterval* last_pedal_before(std::uint32_t part, PedalKind pedal, const Ratio& time) const {
        const auto found = pedals_.find({part, pedal});
        if (found == pedals_.end()) {
            return nullptr;
        }
        const auto& intervals = found->second;
        // This is the first interval starting at or after `time`, so the one before it starts
        // strictly earlier. A pedal pressed exactly at `time` is not returned.
        const auto after = std::ranges::lower_bound(intervals, time, {}, &PedalInterval::start);
        return after == intervals.begin() ? nullptr : &*std::prev(after);
    }

  private:
    /// The last point at or before `time`.
    [[nodiscard]] const ControllerPoint* last_point(const TimelineKey& key, const Ratio& time) const {
        const auto found = timelines_.find(key);
        if (found == timelines_.end()) {
            return nullptr;
        }
        const auto& points = found->second;
        // Unlike in the pedal query, a point exactly at `time` counts, and among several at that
        // time the last in the list is taken.
        const auto after = std::ranges::upper_bound(points, time, {}, &ControllerPoint::time);
        return after == points.begin() ? nullptr : &*std::prev(after);
    }

    std::map<TimelineKey, std::vector<ControllerPoint>> timelines_;
    std::map<PedalKey, std::vector<PedalInterval>> pedals_;
};

// ---- physical channels ------------------------------------------------------------------------------------------

struct ChannelState {
    std::optional<std::uint16_t> bank;
    std::optional<std::uint8_t> program;
    // A request without a bend is stored as the centre, so it matches one that asks for 8192
    // outright, provided their bend ranges agree as well.
    std::uint16_t bend = kBendCentre;
    std::optional<PitchBendRange> bend_range;
    bool percussion = false;
};

// One note occupying a channel, up to but not including `end`, with any holding by a pedal counted
// in.
struct VoiceUse {
    Ratio end;
    std::uint8_t key = 0;
};

// Which kind of note holds a channel. Once a channel leaves Free nothing returns it there, even
// when it falls silent.
enum class Ownership : std::uint8_t { Free, Pitched, Percussion };

// One channel of one port, as the notes routed so far have left it. `state` is empty until the
// first note takes the channel, and `voices` may hold expired entries until the next request
// clears them. For drums, `owner` is the first instrument that took the channel.
struct PhysicalChannel {
    Ownership ownership = Ownership::Free;
    InstrumentId owner;
    std::optional<ChannelState> state;
    std::vector<VoiceUse> voices;

    [[nodiscard]] bool owned_by(InstrumentId instrument, bool percussion) const {
        return ownership == (percussion ? Ownership::Percussion : Ownership::Pitched) && owner == instrument;
    }
    /// A drum kit is one part with a score instrument for each of its sounds; its drums play on one channel.
    [[nodiscard]] bool drums_of_part(std::uint32_t part) const {
        return ownership == Ownership::Percussion && owner.part == part;
    }
    [[nodiscard]] bool sounds(std::uint8_t key) const {
        return std::ranges::any_of(voices, [key](const VoiceUse& v) { return v.key == key; });
    }
    // A voice ending exactly at `time` is dropped too, so a note may start where another ends.
    // Removal is permanent, which is why attacks have to be offered in time order.
    void release_voices_until(const Ratio& time) {
        std::erase_if(voices, [&time](const VoiceUse& v) { return v.end <= time; });
    }
};

// The instrument that first names a channel, for which the channel is kept before routing begins.
struct ChannelOwner {
    bool percussion = false;
    InstrumentId instrument;
};

/// What a note asks of a channel.
struct NoteRequest {
    InstrumentId instrument;
    bool percussion = false;
    // Raised by the allocator when the note has to go to a later port.
    std::uint8_t port = 0;
    // Zero-based channel that the note names, or empty if it leaves the choice open.
    std::optional<std::uint8_t> wire_channel;
    std::uint8_t key = 0;
    std::optional<std::uint16_t> bank;
    std::optional<std::uint8_t> program;
    std::optional<std::uint16_t> bend;
    std::optional<PitchBendRange> bend_range;
    Ratio attack;
    Ratio voice_end;
};

// Whether a note could join voices on the channel without altering their sound. Bank, program,
// bend and bend range act on the whole channel, so all must agree. A channel that has had no note
// yet does not match.
bool compatible(const PhysicalChannel& channel, const NoteRequest& note) {
    if (!channel.state) {
        return false;
    }
    const ChannelState& s = *channel.state;
    return s.percussion == note.percussion && s.bank == note.bank && s.program == note.program &&
           s.bend == note.bend.value_or(kBendCentre) && s.bend_range == note.bend_range;
}

// The default 255 lies outside both the port and the channel range and marks an issue that
// concerns neither.
MidiRoutingIssue issue(MidiRoutingIssueKind kind, std::uint8_t port = 255, std::uint8_t channel = 255,
                       std::int64_t value = 0) {
    return {kind, port, channel, value};
}

// Keeps the state of each port and channel and picks one for each note. A pitched channel belongs
// to one instrument, while the drum channel is shared within a part. `route` clears expired
// voices, lets `choose` pick a channel, and records the note with `take` only once a choice
// stands, so a refused note leaves no voice behind.
class ChannelAllocator {
  public:
    explicit ChannelAllocator(std::map<PortChannel, ChannelOwner> reservations)
        : reservations_(std::move(reservations)) {}

    /// The channel a note takes and, when it could not have the channel it named because another instrument owns
    /// that one, the conflict that moved it.
    struct Choice {
        std::uint8_t channel = 0;
        bool moved = false;
        MidiRoutingIssue conflict;
        // Filled in by `route`; `choose` knows only the port in the request and leaves this at 0.
        std::uint8_t port = 0;
    };

    /// A note moves to a later port when every channel it could take on its own port is owned by other
    /// instruments: a score with more parts than a port has channels keeps every part audible, each on channels
    /// of its own, also when every part names the same port.
    base::Result<Choice, MidiRoutingIssue> route(NoteRequest note) {
        release_voices_until(note);
        auto choice = choose(note);
        // `note` is a copy, so raising its port leaves the caller's request alone. The expired
        // voices of each new port must be cleared before that port is judged, or finished notes
        // would still block it. If port 127 fails as well, its failure is returned.
        while (!choice && needs_another_port(note, choice.error()) && note.port < kLastPort) {
            ++note.port;
            release_voices_until(note);
            choice = choose(note);
        }
        if (!choice) {
            return base::fail(choice.error());
        }
        choice->port = note.port;
        take(choice->channel, note);
        return *choice;
    }

  private:
    // Whether a failure on this port might be cured on the next. Drums move only when another part
    // owns the drum channel; a clash of settings or a key already sounding ends the attempt.
    // Pitched notes move when no channel is left or when the channel they name is the one in
    // dispute. A pitched note that names the percussion channel does not move, as it would be
    // refused on every port alike.
    static bool needs_another_port(const NoteRequest& note, const MidiRoutingIssue& failure) {
        if (note.percussion) {
            return failure.kind == MidiRoutingIssueKind::ChannelOwnedElsewhere;
        }
        return failure.kind == MidiRoutingIssueKind::NoChannelAvailable ||
               (note.wire_channel && failure.channel == *note.wire_channel &&
                (failure.kind == MidiRoutingIssueKind::ChannelOwnedElsewhere ||
                 failure.kind == MidiRoutingIssueKind::ChannelStateConflict));
    }

    void release_voices_until(const NoteRequest& note) {
        if (note.percussion) {
            channel_at(note.port, kPercussionChannel).release_voices_until(note.attack);
            return;
        }
        // All melodic channels are cleared, not just the named one, since the search may look at
        // any of them. Channels without an entry have no voices and are not created here.
        for (const std::uint8_t c : kMelodicChannels) {
            if (auto found = channels_.find({note.port, c}); found != channels_.end()) {
                found->second.release_voices_until(note.attack);
            }
        }
    }

    // Creates a free channel on first access, unlike the lookups with `find`.
    PhysicalChannel& channel_at(std::uint8_t port, std::uint8_t channel) { return channels_[{port, channel}]; }

    // Picks a channel on the request's present port without recording the note. Drums have a
    // single channel to try; a pitched note tries the channel it names and then, in some cases,
    // the search.
    base::Result<Choice, MidiRoutingIssue> choose(const NoteRequest& note) {
        if (note.percussion) {
            if (note.wire_channel && *note.wire_channel != kPercussionChannel) {
                return base::fail(
                    issue(MidiRoutingIssueKind::UnpitchedNoteOffPercussionChannel, note.port, *note.wire_channel));
            }
            const PhysicalChannel& drums = channel_at(note.port, kPercussionChannel);
            if (drums.ownership != Ownership::Free && !drums.drums_of_part(note.instrument.part)) {
                return base::fail(issue(MidiRoutingIssueKind::ChannelOwnedElsewhere, note.port, kPercussionChannel));
            }
            // With nothing sounding, the kit's bank and program may change freely, so the settings
            // are not compared.
            if (drums.voices.empty()) {
                return Choice{kPercussionChannel};
            }
            if (!compatible(drums, note)) {
                return base::fail(issue(MidiRoutingIssueKind::ChannelStateConflict, note.port, kPercussionChannel));
            }
            // A second note on a sounding key cannot share the channel, since a note-off names
            // just channel and key and could not tell the two apart. Drums have no other channel
            // to fall back on, so the note is refused.
            if (drums.sounds(note.key)) {
                return base::fail(
                    issue(MidiRoutingIssueKind::NoChannelAvailable, note.port, kPercussionChannel, note.key));
            }
            return Choice{kPercussionChannel};
        }
        if (note.wire_channel) {
            const std::uint8_t wire = *note.wire_channel;
            if (wire == kPercussionChannel) {
                return base::fail(issue(MidiRoutingIssueKind::PitchedNoteOnPercussionChannel, note.port, wire));
            }
            const auto found = channels_.find({note.port, wire});
            if (found != channels_.end() && found->second.ownership != Ownership::Free &&
                !found->second.owned_by(note.instrument, false)) {
                // Two parts that name one channel would otherwise leave the second silent: it takes a channel of
                // its own as an unassigned part would, and the conflict is reported.
                const MidiRoutingIssue conflict =
                    issue(found->second.voices.empty() ? MidiRoutingIssueKind::ChannelOwnedElsewhere
                                                       : MidiRoutingIssueKind::ChannelStateConflict,
                          note.port, wire);
                // The search may find nothing either. The conflict over the named channel is then
                // returned, so that `needs_another_port` recognises it and the next port is tried.
                const auto searched = search(note);
                if (!searched) {
                    return base::fail(conflict);
                }
                return Choice{*searched, true, conflict};
            }
            // A silent channel that is free or the instrument's own is taken whatever its old
            // settings, and without a look at the reservations: naming the channel is enough.
            if (found == channels_.end() || found->second.voices.empty()) {
                return Choice{wire};
            }
            // The instrument's own voices still sound here with other settings, and changing those
            // would alter the sounding notes. The attempt on this port fails, and `route` goes on
            // to the next one.
            if (!compatible(found->second, note)) {
                return base::fail(issue(MidiRoutingIssueKind::ChannelStateConflict, note.port, wire));
            }
            // If the key already sounds here, control falls through to the search, which looks for
            // a further channel for the same instrument.
            if (!found->second.sounds(note.key)) {
                return Choice{wire};
            }
        }
        return Choice{TRY(search(note))};
    }

    // Three passes in falling order of preference: an own channel sounding with the same settings,
    // an own silent one, then one that nobody owns. Sharing first saves channels. In a chord of an
    // unassigned instrument, two notes with equal bends can share channel 0, while a third with
    // another bend opens channel 1 if that is free and not reserved.
    base::Result<std::uint8_t, MidiRoutingIssue> search(const NoteRequest& note) {
        for (const std::uint8_t c : kMelodicChannels) {
            const auto found = channels_.find({note.port, c});
            if (found != channels_.end() && found->second.owned_by(note.instrument, false) &&
                !found->second.voices.empty() && compatible(found->second, note) && !found->second.sounds(note.key)) {
                return c;
            }
        }
        for (const std::uint8_t c : kMelodicChannels) {
            const auto found = channels_.find({note.port, c});
            if (found != channels_.end() && found->second.owned_by(note.instrument, false) &&
                found->second.voices.empty()) {
                return c;
            }
        }
        for (const std::uint8_t c : kMelodicChannels) {
            const auto found = channels_.find({note.port, c});
            if (found != channels_.end() && found->second.ownership != Ownership::Free) {
                continue;
            }
            // A reservation holds the channel for the instrument that first names it, even before
            // that instrument plays. Without it, an unassigned part entering early could take the
            // channel. An instrument's own reservation does not stand in its way.
            const auto reserved = reservations_.find({note.port, c});
            if (reserved != reservations_.end() &&
                (reserved->second.percussion || reserved->second.instrument != note.instrument)) {
                continue;
            }
            return c;
        }
        return base::fail(issue(MidiRoutingIssueKind::NoChannelAvailable, note.port));
    }

    // Records an accepted note. The state can simply be overwritten: where voices still sound,
    // `choose` and `search` have already required equal settings.
    void take(std::uint8_t c, const NoteRequest& note) {
        PhysicalChannel& channel = channel_at(note.port, c);
        if (channel.ownership == Ownership::Free) {
            channel.ownership = note.percussion ? Ownership::Percussion : Ownership::Pitched;
            channel.owner = note.instrument;
        }
        channel.state =
            ChannelState{note.bank, note.program, note.bend.value_or(kBendCentre), note.bend_range, note.percussion};
        channel.voices.push_back({note.voice_end, note.key});
    }

    // Fixed at construction and consulted only in the search for channels that nobody owns.
    std::map<PortChannel, ChannelOwner> reservations_;
    std::map<PortChannel, PhysicalChannel> channels_;
};

// ---- the note's key, bend and velocity --------------------------------------------------------------------------

struct KeyAndBend {
    std::uint8_t key = 0;
    // Empty when the note asks for no bend at all, which differs from a bend at the centre: an
    // empty bend sends no message.
    std::optional<std::uint16_t> bend;
    std::optional<PitchBendRange> bend_range;
};

// Maps an exact pitch to a key under the chosen microtone handling. Reject accepts whole semitones
// only, Nearest rounds, and the remaining case rounds and makes up the difference with a bend.
// Unpitched notes carry their key already and bypass the policy.
base::Result<KeyAndBend, MidiRoutingIssue> key_and_bend(const stavel_performance::SoundingPitch& pitch,
                                                        const MicrotonePolicy& policy) {
    if (const auto* unpitched = std::get_if<stavel_performance::pitch::Unpitched>(&pitch.value)) {
        if (unpitched->key > 127) {
            return base::fail(issue(MidiRoutingIssueKind::KeyOutOfRange, 255, 255, unpitched->key));
        }
        return KeyAndBend{unpitched->key, std::nullopt, std::nullopt};
    }
    const Ratio& p = std::get<stavel_performance::pitch::Pitched>(pitch.value).chromatic;
    // Tested first, since the remainders and divisions below need a positive denominator.
    if (p.den < 1) {
        return base::fail(issue(MidiRoutingIssueKind::FractionalPitch));
    }
    if (policy.handling == MicrotoneHandling::Reject) {
        if (p.num % p.den != 0) {
            return base::fail(issue(MidiRoutingIssueKind::FractionalPitch));
        }
        const std::int64_t key = p.num / p.den;
        if (key < 0 || key > 127) {
            return base::fail(issue(MidiRoutingIssueKind::KeyOutOfRange, 255, 255, key));
        }
        return KeyAndBend{static_cast<std::uint8_t>(key), std::nullopt, std::nullopt};
    }
    // Nearest key, half away from zero.
    const Int128 magnitude = p.num < 0 ? -Int128{p.num} : Int128{p.num};
    // Rounding the magnitude and then restoring the sign treats both sides of zero alike: 121/2
    // gives 61, and -1/2 gives -1 rather than 0.
    Int128 nearest = round_half_up(magnitude, p.den);
    if (p.num < 0) {
        nearest = -nearest;
    }
    if (policy.handling == MicrotoneHandling::Nearest) {
        if (nearest < 0 || nearest > 127) {
            return base::fail(issue(MidiRoutingIssueKind::KeyOutOfRange, 255, 255, static_cast<std::int64_t>(nearest)));
        }
        return KeyAndBend{static_cast<std::uint8_t>(nearest), std::nullopt, std::nullopt};
    }
    // Clamping lets a pitch just beyond the keyboard sound through the outermost key. 255/2 rounds
    // to 128, is clamped to 127 and keeps a residual of half a semitone upward.
    const Int128 key = std::clamp<Int128>(nearest, 0, 127);
    const Int128 residual_num = Int128{p.num} - key * p.den;  // residual = residual_num / den semitones
    const Int128 range = policy.range.width_cents();
    const Int128 residual_magnitude = residual_num < 0 ? -residual_num : residual_num;
    // Compares the residual in cents with the range by cross-multiplication, so nothing is lost to
    // division. A range of zero lets only exact pitches through, which also keeps it out of the
    // divisors below.
    if (residual_magnitude * 100 > range * p.den) {
        return base::fail(issue(MidiRoutingIssueKind::BendOutOfRange, 255, 255,
                                static_cast<std::int64_t>(round_half_up(residual_num * 100, p.den))));
    }
    // The two sides scale differently because 8191 steps lie above the centre and 8192 below; 100
    // cents to the semitone make the factors 819100 and 819200. With a range of 200 cents, 241/4
    // gives key 60 and 819100 / 800, rounded to 1024, so the bend is 9216. 121/2 gives key 61 and
    // 819200 / 400 = 2048 downward, so the bend is 6144.
    Int128 bend = kBendCentre;
    if (residual_num > 0) {
        bend += round_half_up(residual_num * 819'100, Int128{p.den} * range);
    } else if (residual_num < 0) {
        bend -= round_half_up(residual_magnitude * 819'200, Int128{p.den} * range);
    }
    base::invariant(bend >= 0 && bend < 16'384, "validated residual maps into 14-bit bend");
    return KeyAndBend{static_cast<std::uint8_t>(key), static_cast<std::uint16_t>(bend), policy.range};
}

// ---- emission ---------------------------------------------------------------------------------------------------

struct WireState {
    // These fields hold what the last setup on a channel recorded. An empty one means that the
    // note concerned asked for nothing there.
    std::optional<std::uint16_t> bank;
    std::optional<std::uint8_t> program;
    std::optional<PitchBendRange> bend_range;
    std::optional<std::uint16_t> bend;
};

// Unwraps a message built from values that routing has already checked. An empty result would mean
// that an earlier step let a bad value through.
smf::PreparedMessage checked(smf::PreparedMessage::Made message, const char* rule) {
    base::invariant(message.has_value(), rule);
    return std::move(*message);
}

// Appends the bundles of one note boundary at a time to the caller's vector and remembers the
// settings last recorded for each channel, so that setup goes out only where needed. That memory
// holds good only if attacks arrive in playing order. The vector and the control index are held by
// reference and must outlive the emitter.
class NoteEmitter {
  public:
    NoteEmitter(std::vector<PreparedEventBundle>& bundles, const RoutingControlIndex& controls)
        : bundles_(bundles), controls_(controls) {}

    // `tick` replaces the boundary's own tick in the key, because the caller may have moved the
    // release one tick earlier.
    void release(const QuantizedNoteEvent& boundary, const RoutedNote& note, std::uint64_t tick) {
        PreparedBundleKey key = key_of(boundary, note, BundleClass::NoteOff, note.key);
        key.tick = tick;
        bundles_.push_back(PreparedEventBundle::port_and_channel(
            key, note.part, port_of(note),
            checked(smf::PreparedMessage::note_off(merge::channel(note.channel), note.key, note.release_velocity),
                    "prepared values fit seven bits")));
    }

    void attack(const QuantizedNoteEvent& boundary, const RoutedNote& note) {
        setup(boundary, note);
        bundles_.push_back(PreparedEventBundle::port_and_channel(
            key_of(boundary, note, BundleClass::NoteOn, note.key), note.part, port_of(note),
            checked(smf::PreparedMessage::note_on(merge::channel(note.channel), note.key, note.velocity),
                    "prepared values fit seven bits")));
    }

  private:
    static std::uint8_t port_of(const RoutedNote& note) { return note.port.value_or(0); }

    // The setup and note-on bundles of one attack get keys that differ only in class and ordinal,
    // so those two fields have to settle their order.
    static PreparedBundleKey key_of(const QuantizedNoteEvent& boundary, const RoutedNote& note, BundleClass c,
                                    std::uint64_t ordinal) {
        return {boundary.tick,   boundary.event.time,   c,      note.part, port_of(note), note.channel,
                note.instrument, boundary.event.source, ordinal};
    }

    void push_setup_cc(const QuantizedNoteEvent& boundary, const RoutedNote& note, std::uint8_t controller,
                       std::uint8_t value, std::uint64_t ordinal) {
        base::invariant(value < 128, "prepared values fit seven bits");
        bundles_.push_back(PreparedEventBundle::port_and_channel(
            key_of(boundary, note, BundleClass::Controller, ordinal), note.part, port_of(note),
            checked(smf::PreparedMessage::control_change(merge::channel(note.channel), controller, value),
                    "prepared values fit seven bits")));
    }

    void push_setup(const QuantizedNoteEvent& boundary, const RoutedNote& note, smf::PreparedMessage message,
                    std::uint64_t ordinal) {
        bundles_.push_back(PreparedEventBundle::port_and_channel(
            key_of(boundary, note, BundleClass::Controller, ordinal), note.part, port_of(note), std::move(message)));
    }

    // Prepares the channel for a note about to sound. Nothing is sent if this instrument has used
    // the channel already and the settings are unchanged. A second drum of a kit with equal
    // settings is a first use without a change: it gets its controller snapshot, but the settings
    // already in force are not repeated.
    void setup(const QuantizedNoteEvent& boundary, const RoutedNote& note) {
        const std::uint8_t port = port_of(note);
        const bool first_use = used_.insert({note.instrument, port, note.channel}).second;
        auto& wire = wire_[{port, note.channel}];
        const bool changed = !wire || wire->bank != note.bank || wire->program != note.program ||
                             wire->bend_range != note.bend_range || wire->bend != note.bend;
        if (!first_use && !changed) {
            return;
        }
        std::uint64_t ordinal = 0;
        if (note.bank && (!wire || wire->bank != note.bank)) {
            // Bank select spreads 14 bits over controllers 0 and 32, seven bits each: bank 300 is
            // sent as 2 and 44.
            push_setup_cc(boundary, note, 0, static_cast<std::uint8_t>(*note.bank / 128), ordinal++);
            push_setup_cc(boundary, note, 32, static_cast<std::uint8_t>(*note.bank % 128), ordinal++);
        }
        if (note.program && (!wire || wire->program != note.program)) {
            push_setup(boundary, note,
                       checked(smf::PreparedMessage::program_change(merge::channel(note.channel), *note.program),
                               "prepared values fit seven bits"),
                       ordinal++);
        }
        if (note.bend_range && (!wire || wire->bend_range != note.bend_range)) {
            // Controllers 101 and 100 at 0 select the pitch bend range, 6 and 38 set its semitones
            // and cents, and 127 on both selectors deselects it, so that later data entry does not
            // change the range by accident. The messages work only in this order.
            const std::array<std::pair<std::uint8_t, std::uint8_t>, 6> rpn = {{{101, 0},
                                                                               {100, 0},
                                                                               {6, note.bend_range->semitones},
                                                                               {38, note.bend_range->cents},
                                                                               {101, 127},
                                                                               {100, 127}}};
            for (const auto& [controller, value] : rpn) {
                push_setup_cc(boundary, note, controller, value, ordinal++);
            }
        }
        // A change of range alone also sends the bend again, since the same 14-bit value then
        // stands for another interval.
        if (note.bend && (!wire || !wire->bend || wire->bend_range != note.bend_range || wire->bend != note.bend)) {
            base::invariant(*note.bend < 16'384, "projected bend is valid");
            push_setup(boundary, note,
                       checked(smf::PreparedMessage::pitch_bend(merge::channel(note.channel), *note.bend),
                               "projected bend is valid"),
                       ordinal++);
        }
        // The snapshot is taken at the exact attack time, not at the tick, and a control at that
        // very time is included.
        std::uint64_t snapshot = kSnapshotOrdinal;
        for (const auto& [controller, value] :
             controls_.controller_state_at(note.part, note.instrument, note.attack_time)) {
            push_setup_cc(boundary, note, controller, value, snapshot++);
        }
        // Recorded whole, empty fields included. After a note that asks for no bend, the next one
        // that does has its bend sent even if the value is the same as before.
        wire = WireState{note.bank, note.program, note.bend_range, note.bend};
    }

    std::vector<PreparedEventBundle>& bundles_;
    const RoutingControlIndex& controls_;
    // Which instruments have already sounded on which port and channel. The channel of a drum kit
    // may have several entries, one for each of its instruments.
    std::set<std::tuple<InstrumentId, std::uint8_t, std::uint8_t>> used_;
    std::map<PortChannel, std::optional<WireState>> wire_;
};

// ---- the pieces of the routing pass -----------------------------------------------------------------------------

/// The drum a pitched note plays when its instrument names the percussion channel: its own key, as every General
/// MIDI player reads a note on that channel. None for a fractional pitch or one beyond the keyboard.
std::optional<std::uint8_t> drum_key(const lower::NoteBoundaryEvent& note) {
    const auto* pitched = std::get_if<stavel_performance::pitch::Pitched>(&note.pitch.value);
    if (pitched == nullptr || note.channel != kPercussionChannel) {
        return std::nullopt;
    }
    const Ratio& p = pitched->chromatic;
    // The denominator is tested first so that the remainder and the quotient are defined.
    if (p.den < 1 || p.num % p.den != 0 || p.num / p.den < 0 || p.num / p.den > 127) {
        return std::nullopt;
    }
    return static_cast<std::uint8_t>(p.num / p.den);
}

// A pitched note that names the percussion channel counts as a drum only if `drum_key` finds a
// whole key for it. Otherwise it stays pitched and cannot be placed, because `choose` refuses that
// channel to pitched notes.
bool is_percussion(const lower::NoteBoundaryEvent& note) {
    return std::holds_alternative<stavel_performance::pitch::Unpitched>(note.pitch.value) || drum_key(note);
}

/// The key of a note and, for a pitched note off the percussion channel, its bend.
base::Result<KeyAndBend, MidiRoutingIssue> note_key(const lower::NoteBoundaryEvent& note,
                                                    const MicrotonePolicy& policy) {
    // Drums are settled before the microtone policy is asked, which could otherwise give them a
    // bend and a bend range.
    if (const auto drum = drum_key(note)) {
        return KeyAndBend{*drum, std::nullopt, std::nullopt};
    }
    return key_and_bend(note.pitch, policy);
}

// The first attack in the list that names a channel reserves it. Later claims by other instruments
// have no effect here and are settled by the allocator. An attack without a port counts for port
// 0.
std::map<PortChannel, ChannelOwner> reservations_of(std::span<const QuantizedNoteEvent> notes) {
    std::map<PortChannel, ChannelOwner> out;
    for (const auto& q : notes) {
        const auto& n = q.event;
        if (n.boundary == lower::Boundary::Attack && n.channel) {
            out.try_emplace({n.port.value_or(0), *n.channel}, ChannelOwner{is_percussion(n), n.instrument});
        }
    }
    return out;
}

/// How long a voice holds its channel: to its release, or longer while a pedal of its part holds it.
Ratio voice_end_of(const lower::NoteBoundaryEvent& attack, const Ratio& release, const RoutingControlIndex& controls,
                   const Ratio& performance_end) {
    Ratio end = release;
    const auto extend = [&](const PedalInterval& interval) {
        end = std::max(end, interval.end ? *interval.end : performance_end);
    };
    // Only the last press before the release matters, since an earlier one was lifted before it
    // and no longer holds anything. The press may also come after the attack.
    if (const PedalInterval* damper = controls.last_pedal_before(attack.part, PedalKind::Damper, release)) {
        extend(*damper);
    }
    if (const PedalInterval* sostenuto = controls.last_pedal_before(attack.part, PedalKind::Sostenuto, release)) {
        // Sostenuto holds just the keys already down when it is pressed, so the note must have
        // started before the press.
        if (attack.time < sostenuto->start) {
            extend(*sostenuto);
        }
    }
    // A pedal does not hold a voice past the end of the performance, but a release later than that
    // end is kept. With a release at 1, a pedal down from 1/2 to 3 and the end at 2, the voice
    // ends at 2.
    return std::min(end, std::max(release, performance_end));
}

// Builds, for each port and channel, the stretches during which a program and bank are in use,
// sorted by start as the binary search in `channels_for_at` requires.
void build_route_query_indexes(RoutingTables& tables) {
    std::map<PortChannel, std::vector<ChannelStateInterval>> raw;
    for (const auto& entry : tables.routed) {
        if (!entry) {
            continue;
        }
        const RoutedNote& note = *entry;
        const std::uint8_t port = note.port.value_or(0);
        raw[{port, note.channel}].push_back({note.attack_time, note.voice_end, note.program, note.bank});
    }
    for (auto& [pc, intervals] : raw) {
        std::ranges::stable_sort(intervals, [](const ChannelStateInterval& a, const ChannelStateInterval& b) {
            return a.start != b.start ? a.start < b.start : a.end < b.end;
        });
        ChannelIntervals merged;
        for (const auto& interval : intervals) {
            if (!merged.intervals.empty()) {
                // Overlapping stretches with the same settings become one, while those that merely
                // touch stay apart. From 0 to 4 and from 2 to 6 with one program and bank merge
                // into 0 to 6.
                auto& previous = merged.intervals.back();
                if (previous.program == interval.program && previous.bank == interval.bank &&
                    interval.start < previous.end) {
                    previous.end = std::max(previous.end, interval.end);
                    continue;
                }
            }
            merged.intervals.push_back(interval);
        }
        Ratio latest;
        for (std::size_t i = 0; i < merged.intervals.size(); ++i) {
            // A long stretch may outlast later ones with other settings, so the ends need not
            // rise. The running maximum tells a backward walk when no earlier stretch can still
            // reach its time: ends of 8, 3 and 9 give 8, 8 and 9.
            latest = i == 0 ? merged.intervals[i].end : std::max(latest, merged.intervals[i].end);
            merged.prefix_end.push_back(latest);
        }
        tables.intervals.emplace(pc, std::move(merged));
    }
}

}  // namespace

std::string MidiRoutingDiagnostic::text() const {
    // Indexed by the numeric value of the issue kind, so the names must stand in the order of the
    // enumerators.
    constexpr const char* names[] = {"PitchedNoteOnPercussionChannel",
                                     "UnpitchedNoteOffPercussionChannel",
                                     "ChannelStateConflict",
                                     "ChannelOwnedElsewhere",
                                     "NoChannelAvailable",
                                     "FractionalPitch",
                                     "KeyOutOfRange",
                                     "BendOutOfRange",
                                     "NegativeKey",
                                     "VelocityOutOfRange"};
    const char* name = names[static_cast<std::size_t>(issue.kind)];
    // A moved instrument still sounds, hence the different wording. Channels count from 1 in the
    // text and from 0 in the tables.
    if (moved_to) {
        return std::string("note ") + std::to_string(note) + " and the rest of its instrument play on MIDI channel " +
               std::to_string(*moved_to + 1) + " instead of channel " + std::to_string(issue.channel + 1) + ": " + name;
    }
    return std::string("note ") + std::to_string(note) + " cannot be played over MIDI: " + name;
}

// Lists the ports that an instrument's notes naming `port` may have landed on. Without overflow
// that is the port alone. With overflow, the port itself is listed only if the allocation table
// holds a channel there, and the overflow ports follow.
std::vector<std::uint8_t> PreparedMidiNotes::ports_for(InstrumentId instrument, std::uint8_t port) const {
    const auto found = tables->overflow_ports.find({instrument, port});
    if (found == tables->overflow_ports.end()) {
        return {port};
    }
    // A lane that sounds nothing on its own port must not reach that port's channels: they are other lanes'.
    std::vector<std::uint8_t> ports;
    const auto& allocation = tables->allocation;
    // `false` and the empty channel sort before other values, so the walk starts at the first
    // entry for this instrument and port. It takes in drums, pitched notes and every named
    // channel, and stops when the instrument or the port changes.
    for (auto it = allocation.lower_bound(AllocationKey{instrument, port, false, std::nullopt});
         it != allocation.end() && it->first.instrument == instrument && it->first.port == port; ++it) {
        if (std::holds_alternative<std::uint8_t>(it->second)) {
            ports.push_back(port);
            break;
        }
    }
    ports.insert(ports.end(), found->second.begin(), found->second.end());
    return ports;
}

// Finds the channels of one port that belong to a route at `time`. Candidates come from the notes
// that asked for the same settings; a channel is then dropped if another program or bank is still
// in use there at that time. The result may be empty, and callers have to allow for that.
std::vector<std::uint8_t> PreparedMidiNotes::channels_for_at(InstrumentId instrument, std::uint8_t port,
                                                             const RouteAttributes& route, const Ratio& time) const {
    std::vector<std::uint8_t> candidates;
    const RouteQueryKey key{instrument, route.percussion, port, route.wire_channel, route.bank, route.program};
    const auto found = tables->route_query.find(key);
    if (found != tables->route_query.end()) {
        for (const auto& [c, earliest] : found->second) {
            if (earliest <= time) {
                candidates.push_back(c);
            }
        }
    }
    if (candidates.empty()) {
        // No note of this route has started by `time`. The first channel listed for the route
        // serves then; failing that the recorded allocation, and last the channel the route names,
        // if it is below 16.
        if (found != tables->route_query.end() && !found->second.empty()) {
            candidates.push_back(found->second.begin()->first);
        } else {
            const auto outcome =
                tables->allocation.find(AllocationKey{instrument, port, route.percussion, route.wire_channel});
            if (outcome != tables->allocation.end() && std::holds_alternative<std::uint8_t>(outcome->second)) {
                candidates.push_back(std::get<std::uint8_t>(outcome->second));
            } else if (route.wire_channel && *route.wire_channel < 16) {
                candidates.push_back(*route.wire_channel);
            }
        }
    }
    std::vector<std::uint8_t> out;
    for (const std::uint8_t c : candidates) {
        const auto intervals = tables->intervals.find({port, c});
        bool usable = true;
        if (intervals != tables->intervals.end()) {
            const auto& list = intervals->second.intervals;
            const auto& prefix_end = intervals->second.prefix_end;
            // Intervals that start before `time`; walk back while any of them may still reach past it.
            auto j = static_cast<std::ptrdiff_t>(
                std::ranges::lower_bound(list, time, {}, &ChannelStateInterval::start) - list.begin());
            // With stretches from 0 to 8 and from 2 to 3 and a time of 5, the walk starts at the
            // second, which has ended. The maximum of 8 sends it on to the first, which still
            // sounds and is compared.
            for (--j; j >= 0 && prefix_end[static_cast<std::size_t>(j)] > time; --j) {
                const auto& interval = list[static_cast<std::size_t>(j)];
                if (interval.end > time && (interval.program != route.program || interval.bank != route.bank)) {
                    usable = false;
                    break;
                }
            }
        }
        if (usable) {
            out.push_back(c);
        }
    }
    return out;
}

namespace {

/// Each release's time and velocity by note, and the largest note id.
struct Releases {
    // Taken over attacks and releases alike, since it sizes the table that is indexed by note.
    PerformanceNoteId largest = 0;
    std::map<PerformanceNoteId, std::pair<Ratio, std::uint8_t>> by_note;
};

template <class Notes>
Releases releases_of(const Notes& notes) {
    Releases releases;
    for (const auto& q : notes) {
        releases.largest = std::max(releases.largest, q.event.note);
        if (q.event.boundary == lower::Boundary::Release) {
            // A release without a velocity is given 0. If a note has several releases, the last in
            // the list stands.
            releases.by_note[q.event.note] = {q.event.time, q.event.velocity ? level_value(*q.event.velocity) : 0};
        }
    }
    return releases;
}

/// What routing one attack shares with the others.
struct RoutingRun {
    const quantize::QuantizedMidiEvents& events;
    const MicrotonePolicy& policy;
    const RoutingControlIndex& controls;
    const Releases& releases;
    ChannelAllocator& allocator;
    RoutingTables& tables;
    std::vector<MidiRoutingDiagnostic>& diagnostics;
    std::set<AllocationKey> moved_lanes;  // a lane moved off its channel is reported at its first note only
};

/// The key, bend, velocity, voice end and channel of one attack; a lane moved off its channel is reported once.
template <class Attack>
base::Result<RoutedNote, MidiRoutingIssue> route_attack(RoutingRun& run, const Attack& n,
                                                        const AllocationKey& allocation_key, bool percussion,
                                                        std::uint8_t port) {
    // Key and velocity are checked before a channel is asked for, so a note refused for either
    // takes no channel and adds no voice.
    const KeyAndBend pitch = TRY(note_key(n, run.policy));
    base::invariant(n.velocity.has_value(), "attack events retain exact velocity");
    const Ratio& v = *n.velocity;
    // Scaled to 127 steps: 1/2 gives 63.5 and so 64, and 1/254 is the least that still rounds to
    // 1. A denominator below 1 yields 0. Values below 1 are refused because MIDI reads a note-on
    // of velocity 0 as a note-off.
    const Int128 velocity = v.den >= 1 ? round_half_up(Int128{v.num} * 127, v.den) : 0;
    if (velocity < 1 || velocity > 127) {
        return base::fail(issue(MidiRoutingIssueKind::VelocityOutOfRange, 255, 255,
                                static_cast<std::int64_t>(std::clamp<Int128>(velocity, -1'000'000, 1'000'000))));
    }
    const auto release = run.releases.by_note.find(n.note);
    // An attack must have a release in the list, as its voice would otherwise have no end.
    base::invariant(release != run.releases.by_note.end(), "no entry found for key");
    const Ratio voice_end = voice_end_of(n, release->second.first, run.controls, run.events.end_time);
    NoteRequest request{n.instrument, percussion,       port,   n.channel, pitch.key, n.bank, n.program,
                        pitch.bend,   pitch.bend_range, n.time, voice_end};
    const auto choice = TRY(run.allocator.route(request));
    // Filed under the port the note asked for, so that `ports_for` can lead from there to the
    // ports in use.
    if (choice.port != port) {
        run.tables.overflow_ports[{n.instrument, port}].insert(choice.port);
    }
    if (choice.moved && run.moved_lanes.insert(allocation_key).second) {
        run.diagnostics.push_back({choice.conflict, n.instrument, n.source, n.note, n.secondary_id, choice.channel});
    }
    const std::uint8_t channel = choice.channel;
    // The port stays empty if the note named none and was not moved to another, so that case can
    // still be told from an explicit port 0.
    return RoutedNote{n.instrument,
                      n.part,
                      n.time,
                      voice_end,
                      n.bank,
                      n.program,
                      pitch.bend,
                      pitch.bend_range,
                      percussion,
                      choice.port != port ? std::optional(choice.port) : n.port,
                      channel,
                      pitch.key,
                      static_cast<std::uint8_t>(velocity),
                      release->second.second};
}

/// Route queries are keyed by what the note asked for (its wire channel too), so they are indexed from the
/// attacks themselves.
template <class Notes>
void index_route_queries(const Notes& notes, RoutingTables& tables) {
    for (const auto& q : notes) {
        const auto& n = q.event;
        if (n.boundary != lower::Boundary::Attack || !tables.routed[n.note]) {
            continue;
        }
        const RoutedNote& note = *tables.routed[n.note];
        // The port is the one the note landed on, but the channel is the one it asked for.
        const RouteQueryKey key{n.instrument, note.percussion, note.port.value_or(0), n.channel, n.bank, n.program};
        auto [it, inserted] = tables.route_query[key].try_emplace(note.channel, note.attack_time);
        // Keeps the earliest attack on each channel, which is the time from which
        // `channels_for_at` offers that channel.
        if (!inserted) {
            it->second = std::min(it->second, note.attack_time);
        }
    }
    build_route_query_indexes(tables);
}

/// Every routed note's attack and release as event bundles, in order.
template <class Notes>
std::vector<PreparedEventBundle> emit_notes(const Notes& notes, const RoutingTables& tables,
                                            const RoutingControlIndex& controls) {
    // The attacks are all collected before anything is emitted, because a release can stand in the
    // list ahead of the attack that shares its tick.
    std::set<std::tuple<std::uint8_t, std::uint8_t, std::uint8_t, std::uint64_t>> attack_ticks;
    std::map<PerformanceNoteId, std::uint64_t> attack_tick_of;
    for (const auto& q : notes) {
        if (q.event.boundary == lower::Boundary::Attack && tables.routed[q.event.note]) {
            const RoutedNote& note = *tables.routed[q.event.note];
            attack_ticks.insert({note.port.value_or(0), note.channel, note.key, q.tick});
            attack_tick_of[q.event.note] = q.tick;
        }
    }

    std::vector<PreparedEventBundle> bundles;
    bundles.reserve(notes.size());
    NoteEmitter emitter(bundles, controls);
    for (const auto& q : notes) {
        if (q.event.note >= tables.routed.size() || !tables.routed[q.event.note]) {
            continue;
        }
        const RoutedNote& note = *tables.routed[q.event.note];
        if (q.event.boundary == lower::Boundary::Release) {
            std::uint64_t tick = q.tick;
            // A release on the tick where the same key starts again on this channel moves one tick earlier, unless
            // that would leave the note shorter than one tick.
            if (attack_ticks.contains({note.port.value_or(0), note.channel, note.key, tick}) &&
                attack_tick_of[q.event.note] + 1 < tick) {
                // An attack at 10 with a release at 12 gives 11 < 12, so the release goes to 11.
                // With a release at 11 the test is 11 < 11, and it stays.
                --tick;
            }
            emitter.release(q, note, tick);
        } else {
            emitter.attack(q, note);
        }
    }
    // Bundles were appended in list order, with some releases moved to an earlier tick, so the
    // order has to be restored from their keys.
    merge::sort_bundles(bundles);
    return bundles;
}

}  // namespace

// Runs the whole routing. An attack that cannot be routed ends the run with its diagnostic if
// `fail_on_routing_issue` is set; otherwise it is reported and left out of the events. A lane
// moved to another channel only adds a diagnostic, whatever the flag says.
base::Result<PreparedMidiNotes, MidiRoutingDiagnostic> prepare_midi_notes_with_policy(
    const quantize::QuantizedMidiEvents& events, bool fail_on_routing_issue, const MicrotonePolicy& policy) {
    const auto notes = events.notes.view();
    const RoutingControlIndex controls(events.controls.view());
    ChannelAllocator allocator(reservations_of(notes));
    const Releases releases = releases_of(notes);
    auto tables = std::make_shared<RoutingTables>();
    // Note ids index this table directly, so it needs a slot for each id from 0 to the largest.
    // Slots of notes that are not routed stay empty, and the later steps skip them.
    tables->routed.resize(notes.empty() ? 0 : std::size_t{releases.largest} + 1);
    std::vector<MidiRoutingDiagnostic> diagnostics;
    RoutingRun run{events, policy, controls, releases, allocator, *tables, diagnostics, {}};

    for (const auto& q : notes) {
        const auto& n = q.event;
        if (n.boundary != lower::Boundary::Attack) {
            continue;
        }
        const bool percussion = is_percussion(n);
        const std::uint8_t port = n.port.value_or(0);
        const AllocationKey allocation_key{n.instrument, port, percussion, n.channel};
        const auto routed = route_attack(run, n, allocation_key, percussion, port);
        if (routed) {
            // A success is filed under the port the note landed on, a failure under the port it
            // asked for. In both cases the first outcome for a key stands.
            tables->allocation.try_emplace(AllocationKey{n.instrument, routed->port.value_or(0), percussion, n.channel},
                                           routed->channel);
            tables->routed[n.note] = *routed;
            continue;
        }
        tables->allocation.try_emplace(allocation_key, routed.error());
        MidiRoutingDiagnostic diagnostic{routed.error(), n.instrument, n.source, n.note, n.secondary_id};
        if (fail_on_routing_issue) {
            return base::fail(diagnostic);
        }
        diagnostics.push_back(diagnostic);
    }
    // Runs after the loop, because the indexes and the emission both read the finished `routed`
    // table.
    index_route_queries(notes, *tables);
    std::vector<PreparedEventBundle> bundles = emit_notes(notes, *tables, controls);

    PreparedMidiNotes out;
    // The flat list must be built before the bundles are moved into their own list, which leaves
    // the vector without its contents.
    out.events = lower::SharedList<smf::PreparedMidiEvent>(merge::flatten_bundles(bundles));
    out.bundles = lower::SharedList<PreparedEventBundle>(std::move(bundles));
    out.diagnostics = lower::SharedList<MidiRoutingDiagnostic>(std::move(diagnostics));
    out.tables = std::move(tables);
    out.revision = events.revision;
    out.plan = events.plan;
    out.end_tick = events.end_tick;
    out.ticks_per_quarter = events.ticks_per_quarter;
    return out;
}

}  // namespace stavel_midi::routing
