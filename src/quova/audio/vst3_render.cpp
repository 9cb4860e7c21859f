/*
 * Turns the bytes of a MIDI file into events a plug-in can be fed block by block. Each track is
 * flattened into records at absolute ticks, with note identities assigned on the way; the records
 * of all tracks are then merged by tick and walked once with a running clock that tempo changes
 * re-rate. framed_events turns the resulting seconds into frames, and collect_block_events hands
 * them out through a cursor the caller keeps between blocks. Each stage keeps the order of the one
 * before, and the last depends on it.
 */
#include "quova/audio/vst3_render.h"

#include <algorithm>
#include <deque>
#include <limits>
#include <map>
#include <utility>

#include "base/midi_file.h"
#include "base/overloaded.h"
#include "quova/audio/tempo.h"

namespace quova_audio::vst3_render {

namespace {

using event_body::EventBody;
using event_body::EventKind;

// Applies until the first tempo change: half a second per quarter note, or 120 quarter notes a
// minute.
constexpr double kDefaultMicrosecondsPerQuarter = 500'000.0;

/// A tempo change or an event, at its absolute tick.
struct Record {
    // Counted from the start of the track, which lets records of different tracks be sorted
    // together.
    std::uint64_t tick = 0;
    std::optional<std::uint32_t> tempo;  // microseconds per quarter, for a tempo change
    // Empty for tempo changes, controllers, bends and releases that matched no open note.
    std::optional<std::uint64_t> note_identity;
    EventBody event;
};

// Narrows a 64-bit identity to the signed 32-bit id in the event body. No identity gives -1, and
// one beyond the range is held at the maximum: 3,000,000,000 becomes 2,147,483,647. Events past
// that point share an id here, while note_identity still tells them apart.
std::int32_t note_id_of(std::optional<std::uint64_t> identity) {
    if (!identity) {
        return -1;
    }
    return static_cast<std::int32_t>(std::min<std::uint64_t>(*identity, std::numeric_limits<std::int32_t>::max()));
}

/// Pairs each release with the oldest open note of its channel and key, across one track.
class NoteIdentities {
  public:
    // The counter belongs to the caller and runs on from track to track, so identities do not
    // restart, while the open notes are kept for one track alone.
    explicit NoteIdentities(std::uint64_t& counter) : counter_(counter) {}

    std::uint64_t open(std::uint8_t channel, std::uint8_t key) {
        std::uint64_t identity = counter_;
        // At its maximum the counter stays put rather than wrapping to 0 and reusing low
        // identities.
        if (counter_ != std::numeric_limits<std::uint64_t>::max()) {
            ++counter_;
        }
        open_[{channel, key}].push_back(identity);
        return identity;
    }

    // Oldest first: if key 60 is struck twice as notes 1 and 2, the first release closes 1 and the
    // second closes 2. A third finds an empty queue and gets no identity, yet its note-off is
    // still recorded, with note id -1.
    std::optional<std::uint64_t> close(std::uint8_t channel, std::uint8_t key) {
        auto found = open_.find({channel, key});
        if (found == open_.end() || found->second.empty()) {
            return std::nullopt;
        }
        std::uint64_t identity = found->second.front();
        found->second.pop_front();
        return identity;
    }

  private:
    std::uint64_t& counter_;
    std::map<std::pair<std::uint8_t, std::uint8_t>, std::deque<std::uint64_t>> open_;
};

Record note_on(std::uint64_t tick, std::uint8_t channel, std::uint8_t key, std::uint8_t velocity,
               std::uint64_t identity) {
    Record r{tick, std::nullopt, identity, {}};
    r.event.kind = EventKind::NoteOn;
    r.event.channel = channel;
    r.event.data1 = key;
    r.event.data2 = velocity;
    r.event.note_id = note_id_of(identity);
    return r;
}

Record note_off(std::uint64_t tick, std::uint8_t channel, std::uint8_t key, std::optional<std::uint64_t> identity) {
    Record r{tick, std::nullopt, identity, {}};
    r.event.kind = EventKind::NoteOff;
    r.event.channel = channel;
    r.event.data1 = key;
    r.event.data2 = 0;  // the release velocity is not kept
    r.event.note_id = note_id_of(identity);
    return r;
}

void collect_track(const base::MidiTrack& track, std::uint64_t& counter, std::vector<Record>& records) {
    NoteIdentities notes(counter);
    std::uint64_t tick = 0;
    for (const base::MidiEvent& event : track.events) {
        // Added before the message is looked at, because a delta counts from the previous event of
        // whatever kind; skipping the deltas of dropped events would pull later notes forward.
        tick += event.delta;
        std::visit(base::overloaded{
                       [&](const base::SetTempo& m) {
                           records.push_back({tick, m.microseconds_per_quarter, std::nullopt, {}});
                       },
                       [&](const base::NoteOn& m) {
                           // A note-on of velocity 0 is MIDI's other way to write a release, so it
                           // closes a note instead of opening one.
                           if (m.velocity > 0) {
                               std::uint64_t identity = notes.open(m.channel, m.key);
                               records.push_back(note_on(tick, m.channel, m.key, m.velocity, identity));
                           } else {
                               records.push_back(note_off(tick, m.channel, m.key, notes.close(m.channel, m.key)));
                           }
                       },
                       [&](const base::NoteOff& m) {
                           records.push_back(note_off(tick, m.channel, m.key, notes.close(m.channel, m.key)));
                       },
                       [&](const base::ControlChange& m) {
                           Record r{tick, std::nullopt, std::nullopt, {}};
                           r.event.kind = EventKind::ControlChange;
                           r.event.channel = m.channel;
                           r.event.data1 = m.controller;
                           r.event.data2 = m.value;
                           records.push_back(r);
                       },
                       [&](const base::PitchBend& m) {
                           // The body carries the 14-bit bend as its low and high seven bits, as every voice
                           // reads it.
                           Record r{tick, std::nullopt, std::nullopt, {}};
                           r.event.kind = EventKind::PitchBend;
                           r.event.channel = m.channel;
                           // A value of 8192 splits into 0 here and 64 in data2.
                           r.event.data1 = static_cast<std::uint8_t>(m.value & 0x7F);
                           r.event.data2 = static_cast<std::uint8_t>((m.value >> 7) & 0x7F);
                           records.push_back(r);
                       },
                       [](const auto&) {},
                   },
                   event.message);
    }
}

}  // namespace

std::string Vst3RenderError::message() const {
    return std::visit(base::overloaded{
                          [](const SmfError& e) { return "SMF parse error: " + e.text; },
                          [](const SmpteTimingUnsupported&) { return std::string("SMPTE timing unsupported"); },
                          [](const Hosting& e) { return "kavlo error: " + e.text; },
                          [](const RenderOutput& e) { return "render output error: " + e.text; },
                          [](const Cancelled&) { return std::string("render cancelled"); },
                      },
                      reason);
}

base::Result<SmfEvents, Vst3RenderError> smf_to_events(std::span<const std::uint8_t> smf) {
    auto file = base::read_midi_file(smf);
    if (!file) {
        const char* lead =
            file.error().kind == base::MidiReadErrorKind::Malformed ? "malformed midi: " : "invalid midi: ";
        return base::fail(Vst3RenderError{SmfError{lead + file.error().message()}});
    }
    const auto* metrical = std::get_if<base::MetricalTiming>(&file->timing);
    if (metrical == nullptr) {
        return base::fail(Vst3RenderError{SmpteTimingUnsupported{}});
    }
    // A resolution of 0 is kept as written by the reader; it times nothing, so it counts as 1.
    const double ticks_per_quarter = std::max<double>(metrical->ticks_per_quarter, 1.0);

    std::vector<Record> records;
    std::uint64_t counter = 1;
    for (const base::MidiTrack& track : file->tracks) {
        collect_track(track, counter, records);
    }
    // Stability matters for equal ticks: records stay in track order and, within a track, in file
    // order. A release written before a new strike of the same key at the same tick is still sent
    // first.
    std::ranges::stable_sort(records, {}, &Record::tick);

    SmfEvents out;
    out.events.reserve(records.size());
    double tempo = kDefaultMicrosecondsPerQuarter;
    double clock = 0.0;
    std::uint64_t previous = 0;
    for (const Record& record : records) {
        std::uint64_t delta = record.tick >= previous ? record.tick - previous : 0;
        // The stretch since the previous record is timed at the tempo in force before this one. At
        // 480 ticks per quarter, with 500,000 changing to 250,000 at tick 480, an event at tick
        // 960 falls at 0.5 + 0.25 = 0.75 seconds.
        clock += (tempo / 1'000'000.0) * (static_cast<double>(delta) / ticks_per_quarter);
        previous = record.tick;
        if (record.tempo) {
            tempo = static_cast<double>(*record.tempo);
            // The clock has already moved up to the change, but a tempo record yields no event and
            // does not extend end_seconds.
            continue;
        }
        // The beat comes straight from the absolute tick, so tempo changes do not affect it: tick
        // 960 at 480 per quarter is beat 2.
        out.events.push_back(
            {record.note_identity, record.event, clock, static_cast<double>(record.tick) / ticks_per_quarter});
        out.end_seconds = std::max(out.end_seconds, clock);
    }
    return out;
}

std::vector<FramedEvent> framed_events(std::span<const TimedEvent> events, std::uint32_t sample_rate) {
    std::vector<FramedEvent> framed;
    framed.reserve(events.size());
    for (const TimedEvent& e : events) {
        // Each frame is computed from the absolute time, so rounding does not build up from event
        // to event. At 48,000 Hz, 0.25 seconds is frame 12,000.
        framed.push_back({e.event, tempo::frames_from_float(e.seconds * static_cast<double>(sample_rate))});
    }
    return framed;
}

// Expects events in ascending frame order, since the scan stops at the first one at or past the
// block's end. The caller passes the same cursor for successive blocks; out is emptied on each
// call.
void collect_block_events(std::span<const FramedEvent> events, std::size_t& cursor, std::uint64_t block_start,
                          std::uint64_t block_frames, std::vector<BlockEvent>& out) {
    out.clear();
    // The end is held at the largest 64-bit value when the sum would wrap; a wrapped end would lie
    // before the start and stop the scan too early.
    std::uint64_t block_end = block_frames > std::numeric_limits<std::uint64_t>::max() - block_start
                                  ? std::numeric_limits<std::uint64_t>::max()
                                  : block_start + block_frames;
    while (cursor < events.size() && events[cursor].frame < block_end) {
        const FramedEvent& e = events[cursor++];
        // An event before the block is consumed without being delivered, so it is not sent late.
        // For a block of 512 frames from 512, frame 700 gets offset 188, and frame 1024 waits for
        // the next block.
        if (e.frame >= block_start) {
            out.push_back({e.event, 0, static_cast<std::uint32_t>(e.frame - block_start)});
        }
    }
}

}  // namespace quova_audio::vst3_render
