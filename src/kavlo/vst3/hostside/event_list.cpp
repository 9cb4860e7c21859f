/*
 * Implements the VST 3 event list through which a plug-in reads a block's events by index. Calls
 * arrive through one static table, find their object from the view, and run guarded where they
 * copy or store an event. The host empties or refills the same vector, so its storage is kept for
 * later blocks.
 */
#include "kavlo/vst3/hostside/event_list.h"

#include "kavlo/vst3/midi_event.h"

namespace kavlo::hostside::event_list {
namespace {

EventList* self_of(void* self) {
    return owner_of<EventList>(self, 0);
}

vst::tresult query(vst::FUnknown* self, const char* iid, void** obj) {
    return query_single<vst::IEventList>(self_of(self), self, iid, obj);
}

constexpr vst::IEventListVtbl kTable{
    {query, [](vst::FUnknown* self) { return add_reference(self_of(self)); },
     [](vst::FUnknown* self) { return release_reference(self_of(self)); }},
    [](vst::IEventList* self) -> vst::int32 {
        EventList* list = self_of(self);
        return static_cast<vst::int32>(std::min<std::size_t>(list->events.size(), INT32_MAX));
    },
    [](vst::IEventList* self, vst::int32 index, vst::Event* event) -> vst::tresult {
        EventList* list = self_of(self);
        return guarded_call(list->count, [&] {
            if (index < 0 || event == nullptr || static_cast<std::size_t>(index) >= list->events.size()) {
                return vst::kInvalidArgument;
            }
            *event = list->events[static_cast<std::size_t>(index)];
            return vst::kResultOk;
        });
    },
    [](vst::IEventList* self, vst::Event* event) -> vst::tresult {
        EventList* list = self_of(self);
        return guarded_call(list->count, [&] {
            if (event == nullptr) {
                return vst::kInvalidArgument;
            }
            // Only a full list counts as a rejection; a null event is turned away above without
            // touching the counter.
            if (list->events.size() >= list->limit) {
                ++list->rejected;
                return vst::kOutOfMemory;
            }
            list->events.push_back(*event);
            return vst::kResultOk;
        });
    },
};

}  // namespace

EventList::EventList() : vtbl(&kTable) {}

HostRef<EventList> EventList::bounded(std::size_t capacity) {
    auto list = make_host<EventList>();
    list->limit = capacity;
    // Reserving up front means that adds up to the limit do not reallocate the vector.
    list->events.reserve(capacity);
    return list;
}

void EventList::reset() {
    events.clear();
    rejected = 0;
}

void EventList::refill_unbounded(std::span<const midi::BlockEvent> block_events) {
    reset();
    for (const auto& e : block_events) {
        // Skips the limit check, so the vector may grow past it. With a limit of 2 and three block
        // events the size becomes 3, and a following addEvent is refused until the list is reset.
        events.push_back(midi::to_sys_event_on_bus(e.message, static_cast<vst::int32>(e.bus),
                                                   static_cast<vst::int32>(e.sample_offset)));
    }
}

}  // namespace kavlo::hostside::event_list
