/*
 * Walks the quantized controls in groups that share one exact time and appends bundles and
 * diagnostics to a pass object, whose bundles are then sorted and flattened into the result.
 * Carried from group to group are each instrument's current sound, the last value of each part's
 * pedals and the channels each pedal is held on. Within a group the order matters: lanes are
 * updated, patch and port messages are written from them, held pedals are carried to new channels,
 * and last the pedal changes are sent. Destinations are asked from the routed notes each time, so
 * they follow the lanes as they stand at that step.
 */
#include "stavel/midi/prepare/controls.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <vector>

#include "base/invariant.h"
#include "base/midi_codes.h"
#include "stavel/midi/exact_values.h"
#include "stavel/midi/routing/control_reading.h"

namespace stavel_midi::prepare {

namespace {

using lower::InstrumentId;
using lower::Ratio;
using merge::BundleClass;
using merge::PreparedBundleKey;
using merge::PreparedEventBundle;
using quantize::QuantizedControlEvent;
using routing::PedalKind;
using routing::PortChannel;
namespace reading = routing::reading;

using lower::kPercussionChannel;
// Handover bundles of different pedals for one destination carry equal keys, so only this order of
// appending tells them apart when they reach the sort.
constexpr std::array<PedalKind, 3> kHandoverOrder = {PedalKind::Damper, PedalKind::Sostenuto, PedalKind::Soft};

// The sound an instrument has at the current point of the pass. Port, channel, bank and program
// count from zero here, while the sound-change readings count from one.
struct LaneState {
    InstrumentId instrument;
    std::uint32_t part = 0;
    std::uint8_t port = 0;
    std::optional<std::uint8_t> wire_channel;
    std::optional<std::uint16_t> bank;
    std::optional<std::uint8_t> program;
    bool percussion = false;
};

// One physical channel with the instrument that led to it. The instrument goes into the bundle key
// only; the message itself needs just the channel.
struct Destination {
    InstrumentId instrument;
    std::uint8_t port = 0;
    std::uint8_t channel = 0;
};

using Destinations = std::map<PortChannel, Destination>;
using PedalKey = std::pair<std::uint32_t, PedalKind>;

// Callers bring values into range first, so an empty message counts as a broken invariant and not
// as an input to be reported in a diagnostic.
smf::PreparedMessage checked(smf::PreparedMessage::Made message) {
    base::invariant(message.has_value(), "prepared controller values fit seven bits");
    return std::move(*message);
}

// Holds the state of one pass over one plan. Both output lists are in processing order until the
// caller sorts the bundles. The notes are kept by reference and must outlive the pass.
class ControllerPass {
  public:
    ControllerPass(const quantize::QuantizedMidiEvents& events, const routing::PreparedMidiNotes& notes)
        : notes_(notes) {
        // The first lane stays when an instrument is listed twice. A missing port becomes 0, but a
        // missing bank or program stays empty, so that no patch value is made up for it.
        for (const auto& lane : events.lanes) {
            lanes_.try_emplace(lane.instrument,
                               LaneState{lane.instrument, lane.part, lane.wire.port.value_or(0), lane.wire.channel,
                                         lane.wire.bank, lane.wire.program, lane.percussion});
        }
    }

    // Only neighbours are compared, so the controls must arrive ordered by time: times 0, 0, 1/2
    // give one group of two and one of one. The exact time is compared, not the tick, so two
    // controls rounded to the same tick can still be separate groups.
    void run(std::span<const QuantizedControlEvent> controls) {
        std::size_t start = 0;
        while (start < controls.size()) {
            std::size_t end = start + 1;
            while (end < controls.size() && controls[end].event.time == controls[start].event.time) {
                ++end;
            }
            group(controls.subspan(start, end - start));
            start = end;
        }
    }

    std::vector<PreparedEventBundle> bundles;
    std::vector<MidiControlDiagnostic> diagnostics;

  private:
    // ---- destinations -----------------------------------------------------------------------------------------

    [[nodiscard]] Destinations destinations(const LaneState& lane, const Ratio& time) const {
        Destinations out;
        // The route holds the lane's present channel, bank and program, so the same instrument and
        // time can give other channels once update_lanes has run.
        const routing::RouteAttributes route{lane.percussion, lane.wire_channel, lane.bank, lane.program};
        for (const std::uint8_t port : notes_.ports_for(lane.instrument, lane.port)) {
            for (const std::uint8_t c : notes_.channels_for_at(lane.instrument, port, route, time)) {
                // A percussion lane keeps only the percussion channel, and any other lane keeps
                // everything but that one. What is dropped here goes unnoticed unless nothing is
                // left, which the callers report.
                if ((c == kPercussionChannel) == lane.percussion) {
                    out.try_emplace({port, c}, Destination{lane.instrument, port, c});
                }
            }
        }
        return out;
    }

    // Joins the destinations of a part's lanes. Where two instruments share a port and channel,
    // the first in instrument order stays, so a part-wide control is sent once per physical
    // channel and not once per instrument.
    [[nodiscard]] Destinations destinations_for_part(std::uint32_t part, const Ratio& time) const {
        Destinations out;
        for (const LaneState* lane : affected(part)) {
            for (const auto& [pc, destination] : destinations(*lane, time)) {
                out.try_emplace(pc, destination);
            }
        }
        return out;
    }

    /// The lanes of a part, in instrument order; an instrument belongs to its part, so they lie together.
    [[nodiscard]] std::vector<const LaneState*> affected(std::uint32_t part) const {
        std::vector<const LaneState*> out;
        for (auto it = lanes_.lower_bound(InstrumentId{part, 0}); it != lanes_.end() && it->first.part == part; ++it) {
            out.push_back(&it->second);
        }
        return out;
    }

    // ---- messages ---------------------------------------------------------------------------------------------

    void push_channel_message(const QuantizedControlEvent& control, const Destination& destination, BundleClass c,
                              smf::PreparedMessage message, std::uint64_t ordinal) {
        const auto& performed = control.event.control;
        // The ordinal tells apart the messages one control sends to one destination: 0 and 1 for
        // the bank halves, 2 for the program, 3 for volume, 4 and 5 for pan. Pedals use 1 when
        // handed over and 2 when sent by their own control.
        const PreparedBundleKey key{control.tick,           control.event.time, c,
                                    performed.part,         destination.port,   merge::channel(destination.channel),
                                    destination.instrument, performed.source,   ordinal};
        bundles.push_back(
            PreparedEventBundle::port_and_channel(key, performed.part, destination.port, std::move(message)));
    }

    // One control can be reported more than once: an instrument change reports its patch, volume
    // and pan separately when they find no channel.
    void no_destination(const QuantizedControlEvent& control) {
        diagnostics.push_back(
            {control.event.control.source, control.event.id, MidiControlDiagnosticKind::NoDestination});
    }

    // Reaches the channels of a single instrument, where send_to_part covers the whole part. Other
    // instruments are affected only if they share one of these channels.
    bool push_lane_cc(const QuantizedControlEvent& control, const LaneState& lane, std::uint8_t controller,
                      std::uint8_t value, std::uint64_t ordinal) {
        const Destinations targets = destinations(lane, control.event.time);
        for (const auto& [pc, destination] : targets) {
            push_channel_message(control, destination, BundleClass::Controller,
                                 checked(smf::PreparedMessage::control_change(destination.channel, controller, value)),
                                 ordinal);
        }
        if (targets.empty()) {
            no_destination(control);
        }
        return !targets.empty();
    }

    // Sends the values held in the lane, not those of the control, so the lanes must be updated
    // first. A value goes out only when it is both requested and known. The result is true only if
    // at least one message was written.
    bool push_effective_patch(const QuantizedControlEvent& control, const LaneState& lane, bool bank_requested,
                              bool program_requested) {
        const bool send_bank = bank_requested && lane.bank.has_value();
        const bool send_program = program_requested && lane.program.has_value();
        const Destinations targets = destinations(lane, control.event.time);
        for (const auto& [pc, destination] : targets) {
            if (send_bank) {
                // The bank is split into two seven-bit halves for controllers 0 and 32: bank 300
                // is sent as 2 and 44, since 2 * 128 + 44 = 300. The check matters for banks taken
                // from the initial lanes, which did not pass the range test in update_lanes.
                base::invariant(*lane.bank / 128 < 128, "bank MSB fits seven bits");
                push_channel_message(control, destination, BundleClass::PatchAndPort,
                                     checked(smf::PreparedMessage::control_change(
                                         destination.channel, 0, static_cast<std::uint8_t>(*lane.bank / 128))),
                                     0);
                push_channel_message(control, destination, BundleClass::PatchAndPort,
                                     checked(smf::PreparedMessage::control_change(
                                         destination.channel, 32, static_cast<std::uint8_t>(*lane.bank % 128))),
                                     1);
            }
            // The program follows both bank halves because a MIDI receiver applies a selected bank
            // at the next program change.
            if (send_program) {
                push_channel_message(control, destination, BundleClass::PatchAndPort,
                                     checked(smf::PreparedMessage::program_change(destination.channel, *lane.program)),
                                     2);
            }
        }
        // A lane with nothing to send is not reported; only a known, requested value that finds no
        // channel is.
        if (targets.empty() && (send_bank || send_program)) {
            no_destination(control);
        }
        return !targets.empty() && (send_bank || send_program);
    }

    // A port message belongs to the part's track and not to a channel, so its key has neither
    // channel nor instrument. It is written once per control, while the patch is repeated for each
    // lane concerned.
    void push_port(const QuantizedControlEvent& control, std::uint8_t port) {
        const auto& performed = control.event.control;
        const auto message = smf::PreparedMessage::midi_port(port);
        base::invariant(message.has_value(), "normalized MIDI ports fit seven bits");
        auto event = smf::PreparedMidiEvent::make(smf::PreparedTrack::musical(performed.part), control.tick, *message);
        base::invariant(event.has_value(), "preparation constructs only valid track/message pairs");
        const PreparedBundleKey key{control.tick,
                                    control.event.time,
                                    BundleClass::PatchAndPort,
                                    performed.part,
                                    port,
                                    merge::kNoChannel,
                                    std::nullopt,
                                    performed.source,
                                    0};
        bundles.push_back({key, std::move(*event), std::nullopt});
    }

    // ---- one group of simultaneous controls --------------------------------------------------------------------

    static bool is_sound_change(const routing::ControlReading& r) {
        // Part pan is left out because it changes no lane, so it needs neither a lane update nor a
        // pedal handover.
        return std::holds_alternative<reading::InstrumentChange>(r) || std::holds_alternative<reading::PortChange>(r);
    }

    // Ports count from 1 in the reading and from 0 here: 1 gives 0 and 16 gives 15. A change
    // without a port means port 0, while a number such as 0 or 17 gives nothing and the callers
    // then ignore the change.
    static std::optional<std::uint8_t> valid_port(const reading::PortChange& change) {
        if (!change.port) {
            return 0;
        }
        if (*change.port >= 1 && *change.port <= 16) {
            return static_cast<std::uint8_t>(*change.port - 1);
        }
        return std::nullopt;
    }

    // Each field is taken on its own: an absent or out-of-range value leaves the old one in place
    // without spoiling the others. Unknown instruments are ignored, and volume and pan are not
    // kept in the lane.
    void update_lanes(const QuantizedControlEvent& control, const routing::ControlReading& r) {
        if (const auto* change = std::get_if<reading::InstrumentChange>(&r)) {
            if (!change->instrument) {
                return;
            }
            const auto lane = lanes_.find(*change->instrument);
            if (lane == lanes_.end()) {
                return;
            }
            // The limits are those of values counted from one: channel 10 is stored as 9, bank
            // 16384 as 16383 and program 128 as 127.
            if (change->channel && *change->channel >= 1 && *change->channel <= 16) {
                lane->second.wire_channel = static_cast<std::uint8_t>(*change->channel - 1);
            }
            if (change->bank && *change->bank >= 1 && *change->bank <= 16'384) {
                lane->second.bank = static_cast<std::uint16_t>(*change->bank - 1);
            }
            if (change->program && *change->program >= 1 && *change->program <= 128) {
                lane->second.program = static_cast<std::uint8_t>(*change->program - 1);
            }
        } else if (const auto* port_change = std::get_if<reading::PortChange>(&r)) {
            const auto port = valid_port(*port_change);
            if (!port) {
                return;
            }
            // With an instrument named, only that lane moves, whatever its part; without one, the
            // lanes of the control's own part all move.
            for (auto& [id, lane] : lanes_) {
                const bool named =
                    port_change->instrument ? id == *port_change->instrument : lane.part == control.event.control.part;
                if (named) {
                    lane.port = *port;
                }
            }
        }
    }

    // Runs after update_lanes has finished for the whole group, so each message shows the final
    // state. If one instrument changes to program 5 and then 9 at the same time, both controls
    // send the stored value 8.
    void sound_change_messages(const QuantizedControlEvent& control, const routing::ControlReading& r) {
        const Ratio& time = control.event.time;
        if (const auto* port_change = std::get_if<reading::PortChange>(&r)) {
            const auto port = valid_port(*port_change);
            if (!port) {
                return;
            }
            // The port message comes with bank and program for each lane that moved, because the
            // receiver on the new port may not have been given them.
            push_port(control, *port);
            for (auto& [id, lane] : lanes_) {
                const bool named =
                    port_change->instrument ? id == *port_change->instrument : lane.part == control.event.control.part;
                if (named) {
                    push_effective_patch(control, lane, true, true);
                }
            }
        } else if (const auto* change = std::get_if<reading::InstrumentChange>(&r)) {
            // A channel of 0 keeps the whole change from sending anything, volume and pan
            // included.
            if (!change->instrument || (change->channel && *change->channel == 0)) {
                return;
            }
            const auto lane = lanes_.find(*change->instrument);
            if (lane == lanes_.end()) {
                return;
            }
            // The count taken here lets the check further down see whether the change added any
            // message.
            const std::size_t before = bundles.size();
            // A new channel needs bank and program together, even when the change names only the
            // channel. Without a channel, only the value that was named is sent.
            push_effective_patch(control, lane->second, change->channel || change->bank,
                                 change->channel || change->program);
            if (change->volume_percent) {
                push_lane_cc(control, lane->second, base::midi_controller::kVolume,
                             volume_value(*change->volume_percent), 3);
            }
            if (change->pan_degrees) {
                push_lane_cc(control, lane->second, base::midi_controller::kPan, pan_value(*change->pan_degrees), 4);
            }
            // Reached, for example, by a channel change on a lane that has neither bank nor
            // program. Volume and pan are excluded because they either write a message or report
            // that they found no destination.
            if (change->channel && !change->volume_percent && !change->pan_degrees && bundles.size() == before) {
                diagnostics.push_back({control.event.control.source, control.event.id,
                                       MidiControlDiagnosticKind::ChannelChangeWithoutEffect});
            }
        } else if (const auto* pan = std::get_if<reading::PartPan>(&r)) {
            send_to_part(control, base::midi_controller::kPan, pan_value(pan->degrees), BundleClass::Controller, 5,
                         time);
        }
    }

    void send_to_part(const QuantizedControlEvent& control, std::uint8_t controller, std::uint8_t value, BundleClass c,
                      std::uint64_t ordinal, const Ratio& time) {
        const Destinations targets = destinations_for_part(control.event.control.part, time);
        for (const auto& [pc, destination] : targets) {
            push_channel_message(control, destination, c,
                                 checked(smf::PreparedMessage::control_change(destination.channel, controller, value)),
                                 ordinal);
        }
        if (targets.empty()) {
            no_destination(control);
        }
    }

    // Reads each control once and then goes over the group several times, because each stage needs
    // the one before it finished for the whole group. The group must not be empty, since its first
    // element supplies the time.
    void group(std::span<const QuantizedControlEvent> controls) {
        const Ratio time = controls.front().event.time;
        std::vector<routing::ControlReading> readings;
        readings.reserve(controls.size());
        for (const auto& control : controls) {
            readings.push_back(routing::read_control(control.event.control));
        }

        // Sound-change parts, with where they sounded before the group and their last sound change in it.
        std::map<std::uint32_t, std::pair<Destinations, std::size_t>> sound_parts;
        for (std::size_t i = 0; i < controls.size(); ++i) {
            if (is_sound_change(readings[i])) {
                const std::uint32_t part = controls[i].event.control.part;
                // The first sound change of a part records its destinations, and later ones only
                // move the index. This has to happen before update_lanes, or the channels being
                // left could no longer be worked out.
                auto found = sound_parts.find(part);
                if (found == sound_parts.end()) {
                    found = sound_parts.emplace(part, std::pair{destinations_for_part(part, time), i}).first;
                }
                found->second.second = i;
            }
        }
        // These are the pedal values at the end of the group, where the last change of a pedal
        // wins. The member map keeps the earlier values for now, because the handover compares
        // both.
        std::map<PedalKey, std::uint8_t> pedals_after = pedal_values_;
        for (std::size_t i = 0; i < controls.size(); ++i) {
            if (const auto* pedal = std::get_if<reading::PedalChange>(&readings[i])) {
                pedals_after[{controls[i].event.control.part, pedal->pedal}] = level_value(pedal->depth);
            }
        }
        for (std::size_t i = 0; i < controls.size(); ++i) {
            if (is_sound_change(readings[i])) {
                update_lanes(controls[i], readings[i]);
            }
        }
        for (std::size_t i = 0; i < controls.size(); ++i) {
            // This takes the other controls too: part pan is sent from here, and pedal changes
            // pass through without a message.
            sound_change_messages(controls[i], readings[i]);
        }
        // The handover comes before the group's own pedal changes, so a release at the same time
        // already finds the old channels recorded and reaches them.
        for (const auto& [part, before] : sound_parts) {
            hand_over_pedals(part, before.first, controls[before.second], pedals_after, time);
        }
        for (std::size_t i = 0; i < controls.size(); ++i) {
            if (const auto* pedal = std::get_if<reading::PedalChange>(&readings[i])) {
                pedal_control(controls[i], *pedal, time);
            }
        }
    }

    /// A sound change moves a part's instruments; a pedal held across it must be down on the new channels too.
    void hand_over_pedals(std::uint32_t part, const Destinations& before, const QuantizedControlEvent& last_change,
                          const std::map<PedalKey, std::uint8_t>& pedals_after, const Ratio& time) {
        for (const PedalKind kind : kHandoverOrder) {
            const PedalKey key{part, kind};
            const auto value_before = pedal_values_.find(key);
            // A pedal that was down counts as pressed on the channels the part is leaving, so that
            // its release will reach them. Destinations already recorded stay as they are.
            if (value_before != pedal_values_.end() && value_before->second != 0) {
                auto& pressed = pressed_[key];
                for (const auto& [pc, destination] : before) {
                    pressed.try_emplace(pc, destination);
                }
            }
            // The value at the end of the group decides: a pedal released at this time is not
            // pressed on the new channels, and one still down is pressed with its final depth.
            const auto value_after = pedals_after.find(key);
            if (value_after == pedals_after.end() || value_after->second == 0) {
                continue;
            }
            auto& pressed = pressed_[key];
            for (const auto& [pc, destination] : destinations_for_part(part, time)) {
                // Only channels new to the pedal get a press. If the part moves from channels 0
                // and 1 to 1 and 2, just 2 gets a message, and 0 stays recorded until the release.
                if (pressed.contains(pc)) {
                    continue;
                }
                // The press is keyed to the part's last sound change in the group, since there may
                // be no pedal control at this time to name as its source.
                push_channel_message(last_change, destination, BundleClass::Controller,
                                     checked(smf::PreparedMessage::control_change(
                                         destination.channel, routing::pedal_controller(kind), value_after->second)),
                                     1);
                pressed.emplace(pc, destination);
            }
        }
    }

    void pedal_control(const QuantizedControlEvent& control, const reading::PedalChange& pedal, const Ratio& time) {
        const std::uint32_t part = control.event.control.part;
        const PedalKey key{part, pedal.pedal};
        const std::uint8_t value = level_value(pedal.depth);
        Destinations targets = destinations_for_part(part, time);
        // A release goes to the present channels and also to those recorded at earlier presses,
        // which the part may have left since. Where both name a channel, the recorded destination
        // wins and its instrument goes into the key.
        if (value == 0) {
            if (const auto pressed = pressed_.find(key); pressed != pressed_.end()) {
                for (const auto& [pc, destination] : pressed->second) {
                    targets.insert_or_assign(pc, destination);
                }
            }
        }
        for (const auto& [pc, destination] : targets) {
            // Any value above 0 counts as held, so a partly lowered pedal is sent as a press.
            // Releases have their own class, which lets the sort tell them from other controllers.
            push_channel_message(control, destination, value == 0 ? BundleClass::PedalRelease : BundleClass::Controller,
                                 checked(smf::PreparedMessage::control_change(
                                     destination.channel, routing::pedal_controller(pedal.pedal), value)),
                                 2);
        }
        // The value is kept even if no channel took the message, so a later sound change can still
        // press the held pedal on channels found then.
        pedal_values_[key] = value;
        // Repeated presses add to the recorded channels; only a release clears them.
        if (value != 0) {
            auto& pressed = pressed_[key];
            for (const auto& [pc, destination] : targets) {
                pressed.insert_or_assign(pc, destination);
            }
        } else {
            pressed_.erase(key);
        }
        if (targets.empty()) {
            no_destination(control);
        }
    }

    const routing::PreparedMidiNotes& notes_;
    // Ordered by instrument with the part first, which affected() relies on to find a part's lanes
    // as one range.
    std::map<InstrumentId, LaneState> lanes_;
    // A pedal with no entry has not been changed yet and is treated as up.
    std::map<PedalKey, std::uint8_t> pedal_values_;
    // The channels each held pedal must be released on, including some the part may no longer use.
    std::map<PedalKey, Destinations> pressed_;
};

}  // namespace

// Inputs that do not belong together fail before any work is done. A control that reaches no
// channel is no failure; it comes back as a diagnostic beside the messages.
base::Result<PreparedMidiControls, MidiPreparationError> prepare_midi_controls(
    const quantize::QuantizedMidiEvents& events, const routing::PreparedMidiNotes& notes) {
    if (events.revision != notes.revision) {
        return base::fail(MidiPreparationError::RevisionMismatch);
    }
    if (events.plan != notes.plan) {
        return base::fail(MidiPreparationError::PlanMismatch);
    }
    // One plan can be quantized in different ways, so matching plans are not enough: with another
    // division, the same tick number would mean another time in notes and controls.
    if (events.ticks_per_quarter != notes.ticks_per_quarter) {
        return base::fail(MidiPreparationError::DivisionMismatch);
    }
    if (events.end_tick != notes.end_tick) {
        return base::fail(MidiPreparationError::EndTickMismatch);
    }
    ControllerPass pass(events, notes);
    pass.run(events.controls.view());
    // Sorting comes before flattening, so that the event list is built from the sorted bundles.
    merge::sort_bundles(pass.bundles);

    PreparedMidiControls out;
    // Flattening reads the bundles, so it must stay ahead of the move on the next line.
    out.events = lower::SharedList<smf::PreparedMidiEvent>(merge::flatten_bundles(pass.bundles));
    out.bundles = lower::SharedList<PreparedEventBundle>(std::move(pass.bundles));
    out.diagnostics = lower::SharedList<MidiControlDiagnostic>(std::move(pass.diagnostics));
    out.routed_against = notes.tables;
    out.revision = events.revision;
    out.plan = events.plan;
    out.end_tick = events.end_tick;
    out.ticks_per_quarter = events.ticks_per_quarter;
    return out;
}

}  // namespace stavel_midi::prepare
