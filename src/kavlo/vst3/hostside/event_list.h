// The input event list of a block: the VST 3 events the host hands a plug-in, bounded when it is made for the
// audio thread, refused (and counted) once full.
#pragma once

#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "kavlo/midi.h"
#include "kavlo/vst3/hostside/object.h"
#include "kavlo/vst3/sys/events.h"

namespace kavlo::hostside::event_list {

struct EventList {
    const vst::IEventListVtbl* vtbl;
    Counted count;
    std::uint64_t limit = std::numeric_limits<std::uint64_t>::max();
    std::vector<vst::Event> events;
    std::uint32_t rejected = 0;  // addEvent calls refused because the list was full (wrapping)

    EventList();

    /// An empty list with room for `capacity` events and that limit.
    [[nodiscard]] static HostRef<EventList> bounded(std::size_t capacity);

    [[nodiscard]] vst::IEventList* list() { return reinterpret_cast<vst::IEventList*>(this); }
    /// Empties the list and its refusal count.
    void reset();
    /// Empties the list, then holds the VST 3 event of every block event, whatever the limit.
    void refill_unbounded(std::span<const midi::BlockEvent> block_events);
};

}  // namespace kavlo::hostside::event_list
