/*
 * Merges the events of a rack's members into one stream ordered by frame and gives each note an id
 * within the rack. prepare_inner checks the members, sorts pointers to their events, measures the
 * densest lap when there is one, and last walks the sorted stream through a NoteLedger that
 * matches releases to notes. The walk must follow the sorted order, because the ledger's state at
 * an event is what the earlier events left. tighten_for_effective_clock works on the finished
 * stream and can only raise its measures and budgets.
 */
#include "quova/audio/rack_events.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <map>
#include <set>
#include <tuple>

namespace quova_audio::rack_worker {

namespace {

using event_body::EventKind;
using realtime_events::FramedNote;

// Ids are handed out as std::int32_t, and this is the largest value it holds, so the casts in
// NoteLedger keep the id intact. Counting starts at 1, so 0 and -1 are never issued.
constexpr std::uint64_t kLargestRackNoteId = 2'147'483'647;

// Points into the member's own events, which must outlive it. The source body stays unchanged
// there while prepare_inner rewrites a copy; member and index break ties between events at one
// frame.
struct RoutedEvent {
    const FramedNote* note = nullptr;
    std::size_t member = 0;
    std::size_t index = 0;
};

// Relies on the order of the EventKind enumerators: all up to PitchBend count, so adding or moving
// one can change which events have their channel rewritten and put in the mask.
bool channel_message(EventKind kind) {
    return static_cast<std::uint8_t>(kind) <= static_cast<std::uint8_t>(EventKind::PitchBend);
}

// A note-on with velocity 0 is a release by MIDI convention, so it goes to NoteLedger::close and
// never takes an id.
bool releases(const event_body::EventBody& e) {
    return e.kind == EventKind::NoteOff || (e.kind == EventKind::NoteOn && e.data2 == 0);
}

// The test comes before the doubling, which could wrap. A count of 200 gives 400, and 300 gives
// 600, cut to the cap of 513.
std::uint64_t doubled_budget(std::uint64_t count) {
    std::uint64_t doubled =
        count > std::numeric_limits<std::uint64_t>::max() / 2 ? std::numeric_limits<std::uint64_t>::max() : count * 2;
    return std::min(doubled, kRackBudgetCap);
}

// One bit per channel: an explicit channel 3 gives 8, and source channels 0 and 2 give 5.
std::uint16_t member_mask(const RackMemberEvents& member) {
    if (member.channel) {
        return static_cast<std::uint16_t>(1u << (*member.channel & 0x0F));
    }
    std::uint16_t mask = 0;
    for (const FramedNote& note : member.events.notes()) {
        if (channel_message(note.body.kind)) {
            mask |= static_cast<std::uint16_t>(1u << (note.body.channel & 0x0F));
        }
    }
    // A member that uses no channel, or only the first, claims the first.
    return mask == 0 ? 1 : mask;
}

/// Hands out rack note ids, the smallest freed one first, and pairs each member's releases with its notes.
class NoteLedger {
  public:
    explicit NoteLedger(bool bounded) : bounded_(bounded) {}

    // Notes without an id of their own (-1) wait in a queue per member, channel and pitch, the
    // others in by_id_. With 1, 2 and 3 issued and 2 freed, the next note gets 2 and fresh_ stays
    // 3, so fresh_ grows only when every issued id is in use.
    base::Result<std::int32_t, RackPrepareError> open(const RoutedEvent& r, std::size_t part) {
        const event_body::EventBody& e = r.note->body;
        if (bounded_ && sounding_ >= kRackNoteCapacity) {
            return base::fail(
                RackPrepareError{RackPrepareErrorKind::TooManySimultaneousNotes, sounding_ + 1, kRackNoteCapacity});
        }
        std::uint64_t id = 0;
        if (!free_.empty()) {
            id = *free_.begin();
            free_.erase(free_.begin());
        } else {
            if (fresh_ >= kLargestRackNoteId) {
                return base::fail(RackPrepareError{RackPrepareErrorKind::NoteIdentityExhausted});
            }
            id = ++fresh_;
        }
        if (e.note_id == -1) {
            by_pitch_[{r.member, e.channel, e.data1}].push_back(id);
        } else if (!by_id_.emplace(std::pair{r.member, e.note_id}, id).second) {
            // emplace refuses a second sounding note with the same id in one member; the id may be
            // used again once close has erased it.
            RackPrepareError error{RackPrepareErrorKind::ReusedNoteId, part};
            error.note_id = e.note_id;
            return base::fail(error);
        }
        ++sounding_;
        return static_cast<std::int32_t>(id);
    }

    // The oldest note of a pitch is released first: if ids 4 and then 7 were opened on one key,
    // the first note-off ends 4. A release that carries an id looks only in by_id_, and one that
    // matches nothing fails the whole preparation.
    base::Result<std::int32_t, RackPrepareError> close(const RoutedEvent& r, std::size_t part) {
        const event_body::EventBody& e = r.note->body;
        std::optional<std::uint64_t> id;
        if (e.note_id == -1) {
            auto queue = by_pitch_.find({r.member, e.channel, e.data1});
            if (queue != by_pitch_.end() && !queue->second.empty()) {
                id = queue->second.front();
                queue->second.pop_front();
            }
        } else if (auto found = by_id_.find({r.member, e.note_id}); found != by_id_.end()) {
            id = found->second;
            by_id_.erase(found);
        }
        if (!id) {
            return base::fail(RackPrepareError{RackPrepareErrorKind::UnmatchedNoteOff, part, e.data1});
        }
        free_.insert(*id);
        if (sounding_ > 0) {
            --sounding_;
        }
        return static_cast<std::int32_t>(*id);
    }

    // Looks the note up without ending it, and finds only notes opened with an explicit id that
    // are still sounding.
    base::Result<std::int32_t, RackPrepareError> per_note(const RoutedEvent& r, std::size_t part) const {
        const event_body::EventBody& e = r.note->body;
        auto found = by_id_.find({r.member, e.note_id});
        if (found == by_id_.end()) {
            RackPrepareError error{RackPrepareErrorKind::InactiveNoteId, part};
            error.note_id = e.note_id;
            return base::fail(error);
        }
        return static_cast<std::int32_t>(found->second);
    }

    [[nodiscard]] std::uint64_t peak() const { return fresh_; }

  private:
    bool bounded_;
    std::uint64_t fresh_ = 0;
    std::uint64_t sounding_ = 0;
    std::set<std::uint64_t> free_;
    std::map<std::tuple<std::size_t, std::uint8_t, std::uint8_t>, std::deque<std::uint64_t>> by_pitch_;
    std::map<std::pair<std::size_t, std::int32_t>, std::uint64_t> by_id_;
};

}  // namespace

bool sounding_note_on(const FramedNote& note) {
    return note.body.kind == EventKind::NoteOn && note.body.data2 > 0;
}

base::Result<PreparedRackEvents, RackPrepareError> PreparedRackEvents::prepare_inner(
    std::span<const RackMemberEvents> members, std::optional<std::uint64_t> lap_frames, std::uint64_t event_capacity) {
    if (members.empty()) {
        return base::fail(RackPrepareError{RackPrepareErrorKind::NoMembers});
    }
    if (lap_frames && *lap_frames == 0) {
        return base::fail(RackPrepareError{RackPrepareErrorKind::ZeroBlockSize});
    }
    std::uint64_t total = 0;
    for (const RackMemberEvents& member : members) {
        if (member.events.size() > std::numeric_limits<std::uint64_t>::max() - total) {
            return base::fail(RackPrepareError{RackPrepareErrorKind::NoteIdentityExhausted});
        }
        total += member.events.size();
    }

    PreparedRackEvents prepared;
    prepared.channel_plan = std::make_unique<RackChannelPlan>();
    RackChannelPlan& plan = *prepared.channel_plan;
    std::vector<RoutedEvent> routed;
    routed.reserve(static_cast<std::size_t>(total));
    std::set<std::size_t> seen;
    for (std::size_t m = 0; m < members.size(); ++m) {
        const RackMemberEvents& member = members[m];
        if (!seen.insert(member.part).second) {
            return base::fail(RackPrepareError{RackPrepareErrorKind::RepeatedMember, member.part});
        }
        prepared.member_parts.push_back(member.part);
        const std::uint16_t mask = member_mask(member);
        if (member.channel) {
            const std::uint8_t channel = *member.channel & 0x0F;
            plan.member_channels.push_back(channel);
            if (!plan.channel_owner[channel]) {
                plan.channel_owner[channel] = member.part;
            }
        } else {
            plan.member_channels.push_back(std::nullopt);
            plan.preserved_channel_mask |= mask;
        }
        prepared.channel_mask |= mask;
        std::span<const FramedNote> notes = member.events.notes();
        for (std::size_t i = 0; i < notes.size(); ++i) {
            routed.push_back({&notes[i], m, i});
        }
    }
    // Member order decides at equal frames, so a note-on of an earlier member comes before a
    // note-off of a later one; both notes then count as sounding and need separate ids.
    std::ranges::stable_sort(routed, [](const RoutedEvent& a, const RoutedEvent& b) {
        return std::tie(a.note->frame, a.member, a.index) < std::tie(b.note->frame, b.member, b.index);
    });

    if (lap_frames) {
        std::vector<FramedNote> sorted;
        sorted.reserve(routed.size());
        for (const RoutedEvent& r : routed) {
            sorted.push_back(*r.note);
        }
        prepared.lap_frames = *lap_frames;
        prepared.max_lap_events =
            max_events_in_circular_window(sorted, *lap_frames, [](const FramedNote&) { return true; });
        if (prepared.max_lap_events > event_capacity) {
            return base::fail(
                RackPrepareError{RackPrepareErrorKind::TooManyEventsPerBlock, prepared.max_lap_events, event_capacity});
        }
        prepared.max_lap_note_ons = max_events_in_circular_window(sorted, *lap_frames, sounding_note_on);
        prepared.score_event_budget = doubled_budget(prepared.max_lap_events);
        prepared.note_on_budget = doubled_budget(prepared.max_lap_note_ons);
    }

    NoteLedger ledger(lap_frames.has_value());
    prepared.events.reserve(routed.size());
    for (const RoutedEvent& r : routed) {
        const RackMemberEvents& member = members[r.member];
        // A copy: the ledger goes on reading r.note, so notes and releases pair by source channel
        // even when both are re-addressed here. Two source channels sent to one channel therefore
        // don't mix up their notes.
        FramedNote out = *r.note;
        event_body::EventBody& e = out.body;
        if (channel_message(e.kind) && member.channel) {
            e.channel = *member.channel & 0x0F;
        }
        switch (e.kind) {
            case EventKind::NoteOn:
            case EventKind::NoteOff:
                e.note_id =
                    releases(r.note->body) ? TRY(ledger.close(r, member.part)) : TRY(ledger.open(r, member.part));
                break;
            case EventKind::PolyPressure:
            case EventKind::NoteExpression:
                e.note_id = TRY(ledger.per_note(r, member.part));
                break;
            case EventKind::ControlChange:
            case EventKind::ChannelPressure:
            case EventKind::PitchBend:
            case EventKind::ProgramChange:
                break;
        }
        if (channel_message(e.kind)) {
            e.channel &= 0x0F;
        }
        prepared.events.push_back(out);
    }
    prepared.peak_notes = ledger.peak();
    return prepared;
}

base::Result<PreparedRackEvents, RackPrepareError> PreparedRackEvents::prepare_offline(
    std::span<const RackMemberEvents> members) {
    return prepare_inner(members, std::nullopt, 0);
}

base::Result<void, RackPrepareError> PreparedRackEvents::tighten_for_effective_clock(std::uint64_t lap,
                                                                                     std::uint32_t sample_rate,
                                                                                     std::uint64_t event_capacity,
                                                                                     double density) {
    if (sample_rate == 0 || !std::isfinite(density) || !(density > 0.0)) {
        return base::fail(RackPrepareError{RackPrepareErrorKind::InvalidEffectiveClockDensity});
    }
    // Beats in one lap at the given density: 4 beats a second, a lap of 480 frames and a rate of
    // 48000 give 0.04.
    const double window = density * static_cast<double>(lap) / static_cast<double>(sample_rate);
    const std::uint64_t all =
        max_events_in_circular_beat_window(events, window, [](const FramedNote&) { return true; });
    if (all > event_capacity) {
        return base::fail(RackPrepareError{RackPrepareErrorKind::TooManyEventsPerBlock, all, event_capacity});
    }
    const std::uint64_t note_ons = max_events_in_circular_beat_window(events, window, sounding_note_on);
    // Written only after the capacity check, so a refusal leaves the measures and budgets as they
    // were. The larger value is kept, since the lap measured in frames still has to fit.
    max_lap_events = std::max(max_lap_events, all);
    max_lap_note_ons = std::max(max_lap_note_ons, note_ons);
    score_event_budget = doubled_budget(max_lap_events);
    note_on_budget = doubled_budget(max_lap_note_ons);
    return {};
}

// The sort put the latest event last: a last frame of 999 gives 1000. The largest possible frame
// is returned as it is, as adding 1 would wrap to 0.
std::uint64_t PreparedRackEvents::end_frame() const {
    if (events.empty()) {
        return 0;
    }
    const std::uint64_t last = events.back().frame;
    return last == std::numeric_limits<std::uint64_t>::max() ? last : last + 1;
}

}  // namespace quova_audio::rack_worker
