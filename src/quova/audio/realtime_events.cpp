/*
 * Builds the immutable, frame-ordered event list that playback shares, and finds places in it by
 * beat.
 */
#include "quova/audio/realtime_events.h"

#include <algorithm>

#include "quova/audio/tempo.h"

namespace quova_audio::realtime_events {

FramedPartEvents FramedPartEvents::from_timed(std::span<const TimedEvent> events, std::uint32_t sample_rate) {
    std::vector<FramedNote> notes;
    notes.reserve(events.size());
    for (const TimedEvent& event : events) {
        // At 48000 frames a second, an event at 1.5 seconds is stamped 72000.
        notes.push_back(
            {event.body, tempo::frames_from_float(event.seconds * static_cast<double>(sample_rate)), event.beat});
    }
    // Stability matters where a note-off and a note-on share a frame: swapping them could silence
    // the new note.
    std::ranges::stable_sort(notes, {}, &FramedNote::frame);
    return from_framed(std::move(notes));
}

FramedPartEvents FramedPartEvents::from_framed(std::vector<FramedNote> notes) {
    FramedPartEvents framed;
    framed.notes_ = std::make_shared<const std::vector<FramedNote>>(std::move(notes));
    return framed;
}

std::size_t FramedPartEvents::count_below(double beat) const {
    std::span<const FramedNote> all = notes();
    // A binary search, right only while beats ascend.
    auto end = std::ranges::partition_point(all, [&](const FramedNote& note) { return note.beat < beat; });
    return static_cast<std::size_t>(end - all.begin());
}

}  // namespace quova_audio::realtime_events
