/*
 * Plays a shared rack through a worker voice and mixes its output routes to stereo. Creation
 * checks the budgets and routes, then takes over the voice, events and routes. While playing, due
 * events become commands stamped with frames, a channel gate silences members that should not
 * sound when the rack feeds returns only, and audio is pulled into the route buffers before it is
 * mixed from them. Sending, gating, rerouting and panic share a table of sounding notes and an
 * earliest send frame. At the end the voice leaves with its command state, which the next rack
 * picks up.
 */
#include "quova/audio/rack_worker.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "base/checked.h"
#include "base/midi_codes.h"
#include "quova/audio/mixer.h"
#include "quova/audio/realtime_core_support.h"

namespace quova_audio::rack_worker {

namespace {

namespace rt = kavlo::realtime;
using event_body::EventBody;
using event_body::EventKind;

using base::midi_controller::kAllNotesOff;
using base::midi_controller::kSustain;
constexpr std::size_t kChannels = 16;

RackPrepareError routing_mismatch() {
    return {RackPrepareErrorKind::ReturnSetMismatch};
}

bool ends_note(const EventBody& body) {
    // A note-on with velocity 0 is a note-off, as MIDI defines it.
    return body.kind == EventKind::NoteOff || (body.kind == EventKind::NoteOn && body.data2 == 0);
}

// These events refer to an earlier note-on by its id; in a returns-only rack send_due_beats drops
// them when that note is not sounding.
bool names_note(const EventBody& body) {
    return ends_note(body) || body.kind == EventKind::PolyPressure || body.kind == EventKind::NoteExpression;
}

// Bit n stands for channel n, so the mask 0b101 holds channels 0 and 2.
bool channel_in(std::uint16_t mask, std::size_t channel) {
    return ((mask >> channel) & 1U) != 0;
}

/// A return's gain and pan as the mix may use them: non-finite values fall back to unity and centre.
RackOutputDestination sanitised(RackOutputDestination destination) {
    if (auto* ret = std::get_if<RackReturnDestination>(&destination)) {
        // The finite test comes first because a clamp lets NaN through. A gain of 3 becomes 2,
        // while an infinite or NaN gain becomes 1.
        ret->gain = std::clamp(std::isfinite(ret->gain) ? ret->gain : 1.0f, 0.0f, 2.0f);
        ret->pan = std::clamp(std::isfinite(ret->pan) ? ret->pan : 0.0f, -1.0f, 1.0f);
    }
    return destination;
}

// A route that downmixes all buses does not count, even when it ends in a return, so a rack with
// such a route is not gated by channel.
bool to_return_bus(const RackOutputRoute& route) {
    return std::holds_alternative<RackReturnDestination>(route.destination) &&
           std::holds_alternative<OutputBus>(route.output);
}

/// Commands a lap reserves beyond the score's own: per-block transport and parameter updates, the silencing of
/// every note and channel, and the re-sent note-ons of a reposition.
std::uint64_t reserved_commands(std::uint64_t blocks_per_lap, std::uint64_t peak_notes, std::uint64_t lap_note_ons) {
    using base::saturating_add;
    // For 10 blocks, a peak of 8 notes and 20 note-ons a lap this gives 160 + 34 + 8 + 8 + 11 =
    // 221; the re-sent note-ons are capped at the peak.
    std::uint64_t reserved = base::saturating_mul<std::uint64_t>(16, blocks_per_lap);
    reserved = saturating_add<std::uint64_t>(reserved, 34);
    reserved = saturating_add(reserved, peak_notes);
    reserved = saturating_add(reserved, std::min(lap_note_ons, peak_notes));
    return saturating_add<std::uint64_t>(reserved, 11);
}

/// Plug-in events one reset may need on top of the score's: a note-off per note, three controller resets per used
/// channel, the sustain releases and the note-ons resent after it.
std::uint64_t reset_events(const PreparedRackEvents& events) {
    using base::saturating_add;
    // With two used channels, a peak of 8 notes and a note-on budget of 100 this gives 8 + 6 + 48
    // + 16 = 78.
    std::uint64_t channels = static_cast<std::uint64_t>(std::popcount(events.channel_mask));
    std::uint64_t reset = saturating_add(events.peak_notes, 3 * channels);
    reset = saturating_add<std::uint64_t>(reset, 48);
    return saturating_add(reset,
                          std::min(events.note_on_budget, base::saturating_mul<std::uint64_t>(2, events.peak_notes)));
}

/// The largest alignment shift the worker's pending-command lane can hold: as many whole laps of commands as fit,
/// less one lap of slack, less one frame.
std::uint64_t alignment_limit(std::uint64_t lap, std::uint64_t lap_commands) {
    // If five laps of commands fit and a lap is 48000 frames, one lap is given up as slack and the
    // limit is 4 * 48000 - 1 = 191999. When only one lap fits, or none, the limit is 0. The guards
    // keep the unsigned subtractions from wrapping.
    std::uint64_t laps = kPendingCommandCapacity / std::max<std::uint64_t>(lap_commands, 1);
    laps -= laps != 0 ? 1 : 0;
    std::uint64_t limit = base::saturating_mul(lap, laps);
    return limit - (limit != 0 ? 1 : 0);
}

}  // namespace

// The released flags are indexed like the members. Their count is read from parts_ after the move
// into it, so parts_ must stay declared before released_ in the class.
RackWorker::RackWorker(RackWorkerParts parts) : parts_(std::move(parts)), released_(parts_.members.size(), 0) {}

base::Result<std::unique_ptr<RackWorker>, RackWorkerRefusal> RackWorker::try_new(
    std::uint64_t rack_id, std::unique_ptr<worker_voice::WorkerVoice> voice, PreparedRackEvents events,
    std::vector<RackOutputRoute> routes, std::size_t block_frames) {
    // A refusal gives the voice, events and routes back to the caller with the error. That is why
    // each check must come before the code below starts to take them apart.
    auto refuse = [&](RackPrepareError error) {
        return base::fail(RackWorkerRefusal{error, std::move(voice), std::move(events), std::move(routes)});
    };
    if (rack_id == 0) {
        return refuse({RackPrepareErrorKind::ZeroRackId});
    }
    if (block_frames == 0) {
        return refuse({RackPrepareErrorKind::ZeroBlockSize});
    }
    if (voice == nullptr) {
        return refuse({RackPrepareErrorKind::CoreUnavailable});
    }
    // Events prepared for one lap length cannot play on a voice that loops at another, since the
    // two would wrap at different frames.
    const std::uint64_t lap = voice->lap_frames();
    if (lap != events.lap_frames) {
        return refuse({RackPrepareErrorKind::LapMismatch, events.lap_frames, lap});
    }
    // Rounds up so that a partial last block counts: a lap of 1000 frames in blocks of 256 makes
    // 4. The earlier zero check keeps the division valid.
    const std::uint64_t blocks = (lap + block_frames - 1) / block_frames;
    const std::uint64_t reserved = reserved_commands(blocks, events.peak_notes, events.max_lap_note_ons);
    const std::uint64_t lap_commands = base::saturating_add(events.max_lap_events, reserved);
    if (lap_commands > kLapCommandCapacity) {
        return refuse(
            {RackPrepareErrorKind::CommandBudgetExceeded, events.max_lap_events, reserved, kLapCommandCapacity});
    }
    // The check above counts queued commands; this one counts the score's plug-in events plus
    // those of one reset, against the same limit.
    const std::uint64_t reset = reset_events(events);
    if (base::saturating_add(events.score_event_budget, reset) > kLapCommandCapacity) {
        return refuse(
            {RackPrepareErrorKind::PluginEventBudgetExceeded, events.score_event_budget, reset, kLapCommandCapacity});
    }
    std::vector<std::uint64_t> member_parts(events.member_parts.begin(), events.member_parts.end());
    if (auto valid = validate_rack_output_routes(member_parts, voice->bus_channels(), routes); !valid) {
        return refuse(valid.error());
    }

    RackWorkerParts parts;
    parts.rack_id = rack_id;
    parts.members = events.member_parts;
    for (const RackOutputRoute& route : routes) {
        // Each route gets buffers of one block here, and extract_window and mix_window clip to
        // their size. Gain and pan are sanitised on the way in.
        parts.routes.push_back({route.output, sanitised(route.destination), 0.0f, 0.0f, false,
                                std::vector<float>(block_frames, 0.0f), std::vector<float>(block_frames, 0.0f)});
    }
    parts.subchunk_frames = block_frames;
    parts.alignment_horizon = alignment_limit(lap, lap_commands);
    // Takes the command state a previous rack left on the voice and clears it there, so that it is
    // applied once.
    std::optional<worker_voice::CarriedCommandState> carried = std::exchange(voice->carried_commands, std::nullopt);
    // Read now, because the voice is moved away on the next line.
    const std::uint64_t own_delay = voice->latency();
    parts.voice = std::move(voice);
    parts.events = realtime_events::FramedPartEvents::from_framed(std::move(events.events));

    std::unique_ptr<RackWorker> rack(new RackWorker(std::move(parts)));
    // Slots are indexed by note id, and id 0 names no note: a peak of 8 needs 9 slots for the ids
    // 1 to 8.
    rack->notes_.assign(static_cast<std::size_t>(events.peak_notes) + 1, std::nullopt);
    if (events.channel_plan != nullptr) {
        rack->member_channels_ = events.channel_plan->member_channels;
        rack->preserved_channel_mask_ = events.channel_plan->preserved_channel_mask;
    }
    // Members without an entry in the plan, or all of them when there is no plan, get no channel,
    // and update_midi_gate passes over them.
    rack->member_channels_.resize(rack->parts_.members.size());
    rack->channel_mask_ = events.channel_mask;
    // The empty test is needed because all_of holds for an empty list.
    rack->returns_only_ = !routes.empty() && std::ranges::all_of(routes, to_return_bus);
    // A takeover continues at the old stream position and keeps the old earliest send frame, so
    // that its events are not stamped earlier than that frame. The latch keeps a panic already
    // sent for a frame from being repeated.
    if (carried) {
        rack->panic_latch_ = carried->panic_latch;
        rack->cursors.pending_panic = carried->pending_panic;
        rack->cursors.stream_cursor = carried->stream_position;
        rack->cursors.span_cursor = carried->stream_position;
        rack->cursors.event_floor = carried->earliest_send_frame;
    }
    // The larger delay wins, so a takeover does not shorten the command delay: 1024 carried over
    // against an own latency of 512 stays 1024.
    rack->cursors.retained_peer_delay = std::max(carried ? carried->command_delay : 0, own_delay);
    return rack;
}

std::uint64_t RackWorker::command_delay() const {
    // A latency above the retained delay takes effect at once, while a lower one changes nothing.
    return std::max<std::uint64_t>(cursors.retained_peer_delay, latency());
}

std::uint64_t RackWorker::end_frame() const {
    std::uint64_t end = 0;
    for (const realtime_events::FramedNote& note : parts_.events.notes()) {
        // An event marked kNoFrame has no place in time and must not count towards the end.
        if (note.frame != realtime_events::kNoFrame) {
            end = std::max(end, base::saturating_add<std::uint64_t>(note.frame, 1));
        }
    }
    return end;
}

bool RackWorker::queue(const rt::RealtimeCommand& command) {
    const auto& handle = parts_.voice->handle();
    // A missing handle and a refused send are treated alike: the refusal is counted and the caller
    // sees false.
    if (!handle || !handle->send(command)) {
        cursors.refused_commands = base::saturating_add<std::uint64_t>(cursors.refused_commands, 1);
        return false;
    }
    return true;
}

void RackWorker::send_command(const rt::RealtimeCommand& command) {
    (void)queue(command);
}

bool RackWorker::sounding(std::int32_t id) const {
    // Ids of zero or less and ids beyond the table count as not sounding, so an event's id can be
    // passed in unchecked.
    return id > 0 && static_cast<std::size_t>(id) < notes_.size() && notes_[static_cast<std::size_t>(id)].has_value();
}

// The slot must be filled, as it is read without a test. Clearing it is left to the caller,
// because callers differ in what a refused note-off should leave behind.
bool RackWorker::queue_note_off(std::size_t id, std::uint64_t frame) {
    const SoundingNote note = *notes_[id];
    rt::event::NoteOff off{note.channel, note.pitch, 0, static_cast<std::int32_t>(id)};
    return queue(rt::command::Event{frame, off, 0});
}

// Called once the command is queued, so the table follows what was really sent. After a refused
// note-off the note stays listed, and a later release or panic can still end it.
void RackWorker::record_sent(const EventBody& body) {
    if (body.note_id <= 0 || static_cast<std::size_t>(body.note_id) >= notes_.size()) {
        return;
    }
    auto id = static_cast<std::size_t>(body.note_id);
    if (ends_note(body)) {
        notes_[id].reset();
    } else if (body.kind == EventKind::NoteOn) {
        notes_[id] = SoundingNote{static_cast<std::uint8_t>(body.channel & 15), body.data1};
    }
}

void RackWorker::send_due_beats(const effective_clock::EffectiveClock& clock, std::uint64_t position,
                                std::uint64_t rack_frame, std::size_t chunk, double end_beat) {
    std::span<const realtime_events::FramedNote> all = parts_.events.notes();
    if (cursors.event_cursor >= all.size()) {
        return;
    }
    std::span<const realtime_events::FramedNote> rest = all.subspan(cursors.event_cursor);
    // The binary search needs the events sorted by beat. The cursor then passes all due events,
    // including those dropped below, so a later chunk starts after them.
    auto due_end = std::ranges::partition_point(rest, [&](const auto& note) { return note.beat < end_beat; });
    std::span<const realtime_events::FramedNote> due(rest.begin(), due_end);
    cursors.event_cursor += due.size();
    const double start_beat = clock.beat_at_frame(position);
    // The last frame inside the chunk, 255 for a chunk of 256; it keeps rounding from pushing an
    // event into the next chunk.
    const std::uint64_t last_offset = chunk == 0 ? 0 : chunk - 1;
    const std::uint64_t floor = cursors.event_floor;
    for (const realtime_events::FramedNote& note : due) {
        const EventBody& body = note.body;
        const std::size_t channel = body.channel & 15;
        const bool starts = body.kind == EventKind::NoteOn && body.data2 > 0;
        // A gated channel starts no notes, and events naming a note that was never sent go with
        // it. Controllers still pass, so the channel's state is current when the gate opens.
        if (returns_only_ &&
            ((names_note(body) && !sounding(body.note_id)) || (starts && channel_in(gated_channels_, channel)))) {
            continue;
        }
        std::uint64_t frame = rack_frame;
        // An event whose beat lies behind the chunk, or is not finite, goes out at the chunk's
        // first frame. Otherwise its offset is carried over: with position 1000, a beat reached at
        // frame 1100 and rack frame 5000, it is stamped 5100 if the chunk is long enough.
        if (std::isfinite(note.beat) && note.beat >= start_beat) {
            if (auto reached = clock.frame_for_future_beat(note.beat)) {
                std::uint64_t offset = *reached > position ? *reached - position : 0;
                frame = base::saturating_add(rack_frame, std::min(offset, last_offset));
            }
        }
        // A note-on held back to the floor marks its pitch so that its note-off lands later. With
        // a floor of 5000, a note-on due at 4900 goes out at 5000 and its note-off due at 4950 at
        // 5001; on the same frame the note could end before it starts.
        if (starts && frame < floor) {
            frame = floor;
            deferred_[channel].set(body.data1 & 127);
        } else if (ends_note(body) && deferred_[channel].test(body.data1 & 127)) {
            deferred_[channel].reset(body.data1 & 127);
            frame = std::max(frame, base::saturating_add<std::uint64_t>(floor, 1));
        } else {
            frame = std::max(frame, floor);
        }
        auto command = realtime_stems::support::event_command(body, frame);
        if (!command) {
            continue;
        }
        if (queue(*command)) {
            record_sent(body);
        }
    }
}

void RackWorker::update_midi_gate(const realtime_events::RealtimeMixState& mix, bool any_solo,
                                  std::uint64_t rack_frame) {
    // When some route is not a bus feeding a return, no channel is gated; mute and solo then act
    // on the routes' audio in mix_window.
    if (!returns_only_) {
        return;
    }
    const bool return_soloed = std::ranges::any_of(parts_.routes, [](const PreparedOutputRoute& route) {
        const auto* ret = std::get_if<RackReturnDestination>(&route.destination);
        return ret != nullptr && ret->solo;
    });
    std::uint16_t audible = 0;
    std::uint16_t explicit_channels = 0;
    for (std::size_t m = 0; m < parts_.members.size(); ++m) {
        if (!member_channels_[m]) {
            continue;
        }
        const std::size_t part = parts_.members[m];
        const bool released = released_[m] != 0;
        const bool muted = part < mix.muted.size() && mix.muted[part];
        const bool soloed = part < mix.soloed.size() && mix.soloed[part];
        // Mute and release win over solo. A member without solo still sounds when a return is
        // soloed, so that soloing a return does not starve it of its notes.
        const bool sounds = soloed ? !muted && !released : !released && !muted && (!any_solo || return_soloed);
        const auto bit = static_cast<std::uint16_t>(1U << (*member_channels_[m] & 15));
        explicit_channels |= bit;
        audible |= sounds ? bit : 0;
    }
    // Members may share a channel, and one audible member keeps it open. With a muted member on
    // channel 0 and one muted and one audible on channel 1, the explicit mask is 0b11, the audible
    // mask 0b10 and the gated mask 0b01.
    const auto gated = static_cast<std::uint16_t>(explicit_channels & ~audible & ~preserved_channel_mask_);
    // Silencing is sent just for channels that close in this call. A channel that opens again gets
    // no command here and is heard from its next note-on.
    const auto newly = static_cast<std::uint16_t>(gated & ~gated_channels_);
    gated_channels_ = gated;
    if (newly == 0) {
        return;
    }
    const std::uint64_t frame = std::max(rack_frame, cursors.event_floor);
    bool all_queued = true;
    for (std::size_t id = 1; id < notes_.size(); ++id) {
        if (!notes_[id] || !channel_in(newly, notes_[id]->channel)) {
            continue;
        }
        PitchSet& deferred = deferred_[notes_[id]->channel];
        // A note-on moved forward to the earliest send frame must be followed, not preceded, by its note-off.
        const bool moved = deferred.test(notes_[id]->pitch);
        deferred.reset(notes_[id]->pitch);
        // The send stands to the left of the && so that it runs even after an earlier refusal.
        all_queued = queue_note_off(id, moved ? base::saturating_add<std::uint64_t>(frame, 1) : frame) && all_queued;
        notes_[id].reset();
    }
    for (std::size_t channel = 0; channel < kChannels; ++channel) {
        if (channel_in(newly, channel)) {
            deferred_[channel].reset();
            auto ch = static_cast<std::uint8_t>(channel);
            // Lifts the sustain pedal, which would otherwise hold notes past their note-off.
            all_queued = queue(rt::command::Event{frame, rt::event::ControlChange{ch, kSustain, 0}, 0}) && all_queued;
        }
    }
    // A refused command could leave a note hanging, so one all-notes-off is tried in its place.
    if (!all_queued) {
        (void)queue(rt::command::AllNotesOff{frame});
    }
}

void RackWorker::extract_window(std::size_t offset, std::size_t chunk) {
    const worker_voice::WorkerVoice& voice = *parts_.voice;
    for (PreparedOutputRoute& route : parts_.routes) {
        // The window is cleared before the voice fills it, so where the voice writes nothing there
        // is silence and not the previous window. Frames are clipped to the route's buffers.
        const std::size_t frames = std::min({chunk, route.left.size(), route.right.size()});
        std::span<float> left(route.left.data(), frames);
        std::span<float> right(route.right.data(), frames);
        std::ranges::fill(left, 0.0f);
        std::ranges::fill(right, 0.0f);
        if (const auto* bus = std::get_if<OutputBus>(&route.output)) {
            voice.consume_bus_window(static_cast<std::size_t>(bus->index), offset, left, right, frames);
        } else {
            voice.consume_window(offset, left, right, frames);
        }
    }
}

void RackWorker::mix_window(std::size_t chunk, const realtime_events::RealtimeMixState& mix, bool any_solo,
                            std::span<float> left, std::span<float> right,
                            std::span<std::pair<float, float>> part_peaks) {
    const std::size_t frames = std::min({chunk, left.size(), right.size()});
    // In a returns-only rack members have no route of their own, so a soloed member counts as a
    // solo on the returns it plays through; the gate keeps the other members quiet.
    bool member_soloed = false;
    if (returns_only_) {
        for (std::size_t m = 0; m < parts_.members.size(); ++m) {
            const std::size_t part = parts_.members[m];
            member_soloed = member_soloed || (released_[m] == 0 && part < mix.soloed.size() && mix.soloed[part]);
        }
    }
    for (PreparedOutputRoute& route : parts_.routes) {
        if (route.released) {
            continue;
        }
        float gain = 0.0f;
        float pan = 0.0f;
        bool muted = false;
        bool soloed = false;
        std::optional<std::size_t> part;
        if (const auto* ret = std::get_if<RackReturnDestination>(&route.destination)) {
            gain = ret->gain;
            pan = ret->pan;
            muted = ret->mute;
            soloed = ret->solo || member_soloed;
        } else {
            const auto index = static_cast<std::size_t>(std::get<MemberPartDestination>(route.destination).part);
            // A part beyond the end of one of the mixer's arrays is passed over instead of being
            // read out of range.
            if (index >= mix.gains.size() || index >= mix.pans.size() || index >= mix.muted.size() ||
                index >= mix.soloed.size()) {
                continue;
            }
            gain = mix.gains[index];
            pan = mix.pans[index];
            muted = mix.muted[index];
            soloed = mix.soloed[index];
            part = index;
        }
        // Cleared before the silence test, so a muted or soloed-out route shows a peak of zero.
        route.peak_left = 0.0f;
        route.peak_right = 0.0f;
        if (gain <= 0.0f || muted || (any_solo && !soloed)) {
            continue;
        }
        const auto [left_factor, right_factor] = mixer::balance(pan);
        const std::size_t n = std::min({frames, route.left.size(), route.right.size()});
        for (std::size_t j = 0; j < n; ++j) {
            const float l = route.left[j] * gain * left_factor;
            const float r = route.right[j] * gain * right_factor;
            // Adds to what the buffers already hold, so the routes sum with each other and with
            // the caller's earlier audio.
            left[j] += l;
            right[j] += r;
            route.peak_left = std::max(route.peak_left, std::abs(l));
            route.peak_right = std::max(route.peak_right, std::abs(r));
        }
        // Keeps the larger value, so a peak already noted for this part is not lowered.
        if (part && *part < part_peaks.size()) {
            part_peaks[*part].first = std::max(part_peaks[*part].first, route.peak_left);
            part_peaks[*part].second = std::max(part_peaks[*part].second, route.peak_right);
        }
    }
}

RerouteRelease RackWorker::release_for_reroute(std::uint16_t channels) {
    const std::uint64_t own = latency();
    const std::uint64_t delay = command_delay();
    // Commands are stamped later than the stream position by the delay beyond the voice's own
    // latency: cursor 10000, delay 1024 and latency 512 give frame 10512, or the floor if that is
    // later.
    const std::uint64_t shift = delay > own ? delay - own : 0;
    const std::uint64_t frame = std::max(base::saturating_add(cursors.stream_cursor, shift), cursors.event_floor);
    RerouteRelease release;
    release.channels = channels;
    bool all_queued = true;
    for (std::size_t id = 1; id < notes_.size(); ++id) {
        if (!notes_[id]) {
            continue;
        }
        if (queue_note_off(id, frame)) {
            ++release.note_offs;
        } else {
            all_queued = false;
        }
        // Cleared even after a refusal, since a refusal leads to the all-notes-off below.
        notes_[id].reset();
    }
    for (std::size_t channel = 0; channel < kChannels; ++channel) {
        if (!channel_in(channels, channel)) {
            continue;
        }
        auto ch = static_cast<std::uint8_t>(channel);
        // Sustain is lifted before all-notes-off, which a held pedal could otherwise keep from
        // ending the notes.
        all_queued = queue(rt::command::Event{frame, rt::event::ControlChange{ch, kSustain, 0}, 0}) && all_queued;
        all_queued = queue(rt::command::Event{frame, rt::event::ControlChange{ch, kAllNotesOff, 0}, 0}) && all_queued;
    }
    if (!all_queued) {
        (void)queue(rt::command::AllNotesOff{frame});
        release.catch_all = true;
    }
    return release;
}

void RackWorker::panic(std::uint64_t stamp) {
    // Panics that resolve to the same frame are sent once: with a floor of 500, stamps 100 and 200
    // both become 500, and the second returns at once.
    const std::uint64_t frame = std::max(stamp, cursors.event_floor);
    if (panic_latch_ == frame) {
        return;
    }
    panic_latch_ = frame;
    for (std::size_t id = 1; id < notes_.size(); ++id) {
        // Unlike the reroute release, a refused note-off keeps its slot, so a panic at another
        // frame tries it again.
        if (notes_[id] && queue_note_off(id, frame)) {
            notes_[id].reset();
        }
    }
    for (std::size_t channel = 0; channel < kChannels; ++channel) {
        if (channel_in(channel_mask_, channel)) {
            auto ch = static_cast<std::uint8_t>(channel);
            (void)queue(rt::command::Event{frame, rt::event::ControlChange{ch, kSustain, 0}, 0});
        }
    }
    (void)queue(rt::command::AllNotesOff{frame});
}

std::size_t RackWorker::return_route_count() const {
    return static_cast<std::size_t>(std::ranges::count_if(parts_.routes, [](const PreparedOutputRoute& route) {
        return std::holds_alternative<RackReturnDestination>(route.destination);
    }));
}

std::uint64_t RackWorker::tail_frames() const {
    return parts_.voice->tail().applied_frames;
}

base::Result<void, RackPrepareError> RackWorker::rebind_return_mixes(std::span<const ReturnMix> mixes) {
    // Every mix is checked before the first is applied, so a failure leaves all routes as they
    // were. Matching counts together with distinct, known ids mean that no return is left without
    // a new mix.
    if (mixes.size() != return_route_count()) {
        return base::fail(routing_mismatch());
    }
    for (std::size_t i = 0; i < mixes.size(); ++i) {
        const ReturnMix& mix = mixes[i];
        bool gain_ok = std::isfinite(mix.gain) && mix.gain >= 0.0f && mix.gain <= 2.0f;
        bool pan_ok = std::isfinite(mix.pan) && mix.pan >= -1.0f && mix.pan <= 1.0f;
        // Compares with the earlier mixes only, which is enough to find a repeated id.
        bool repeated =
            std::ranges::any_of(mixes.subspan(0, i), [&](const ReturnMix& m) { return m.return_id == mix.return_id; });
        bool named = std::ranges::any_of(parts_.routes, [&](const PreparedOutputRoute& route) {
            const auto* ret = std::get_if<RackReturnDestination>(&route.destination);
            return ret != nullptr && ret->return_id == mix.return_id;
        });
        if (!gain_ok || !pan_ok || mix.return_id == 0 || repeated || !named) {
            return base::fail(routing_mismatch());
        }
    }
    for (PreparedOutputRoute& route : parts_.routes) {
        auto* ret = std::get_if<RackReturnDestination>(&route.destination);
        if (ret == nullptr) {
            continue;
        }
        for (const ReturnMix& mix : mixes) {
            if (mix.return_id == ret->return_id) {
                ret->gain = mix.gain;
                ret->pan = mix.pan;
                ret->mute = mix.mute;
                ret->solo = mix.solo;
            }
        }
    }
    return {};
}

// Marks the member, which the gate and the solo test read, and its own route, which mix_window
// then skips. Parts outside the rack are ignored, and releasing a part twice changes nothing.
void RackWorker::release_member_parts(std::span<const std::size_t> parts) {
    for (std::size_t m = 0; m < parts_.members.size(); ++m) {
        if (std::ranges::find(parts, parts_.members[m]) != parts.end()) {
            released_[m] = 1;
        }
    }
    for (PreparedOutputRoute& route : parts_.routes) {
        const auto* part = std::get_if<MemberPartDestination>(&route.destination);
        if (part != nullptr && std::ranges::find(parts, part->part) != parts.end()) {
            route.released = true;
        }
    }
}

std::unique_ptr<worker_voice::WorkerVoice> RackWorker::into_voice(std::unique_ptr<RackWorker> rack) {
    if (!rack) {
        return nullptr;
    }
    if (rack->parts_.voice == nullptr) {
        return nullptr;
    }
    // Stored before the voice is moved out; try_new reads it when the voice joins its next rack.
    // The effective command delay is stored, so one retained from an earlier rack is passed on as
    // well.
    rack->parts_.voice->carried_commands =
        worker_voice::CarriedCommandState{rack->panic_latch_, rack->cursors.pending_panic, rack->cursors.stream_cursor,
                                          rack->cursors.event_floor, rack->command_delay()};
    return std::move(rack->parts_.voice);
}

}  // namespace quova_audio::rack_worker
