/*
 * Holds a block's parameter changes as one queue of points per parameter, in a pool that is reused
 * from block to block. Adding a parameter finds its queue through a hash index or takes the next
 * pool entry; points are then added to that queue, which keeps them ordered by offset. The first
 * active entries of the pool are the current ones, and those behind them wait for reuse. The
 * object and its queues share one drop counter, so refusals at either level add up in one place.
 */
#include "kavlo/vst3/hostside/param_changes.h"

#include <algorithm>
#include <bit>
#include <limits>

namespace kavlo::hostside::param_changes {
namespace {

constexpr std::size_t kLazyQueues = 256;
constexpr std::size_t kLazyPoints = 4096;
constexpr std::size_t kLazyIndexSlots = 512;

void count_drop(const std::shared_ptr<std::atomic<std::uint32_t>>& dropped) {
    dropped->fetch_add(1, std::memory_order_relaxed);
}

ParamQueueObject* queue_of(void* self) {
    return owner_of<ParamQueueObject>(self, 0);
}

ParameterChangesObject* changes_of(void* self) {
    return owner_of<ParameterChangesObject>(self, 0);
}

vst::tresult query_queue(vst::FUnknown* self, const char* iid, void** obj) {
    return query_single<vst::IParamValueQueue>(queue_of(self), self, iid, obj);
}

vst::tresult query_changes(vst::FUnknown* self, const char* iid, void** obj) {
    return query_single<vst::IParameterChanges>(changes_of(self), self, iid, obj);
}

constexpr vst::IParamValueQueueVtbl kQueueTable{
    {query_queue, [](vst::FUnknown* self) { return add_reference(queue_of(self)); },
     [](vst::FUnknown* self) { return release_reference(queue_of(self)); }},
    [](vst::IParamValueQueue* self) -> vst::ParamID { return queue_of(self)->id; },
    [](vst::IParamValueQueue* self) -> vst::int32 {
        return static_cast<vst::int32>(std::min<std::size_t>(queue_of(self)->points.size(), INT32_MAX));
    },
    [](vst::IParamValueQueue* self, vst::int32 index, vst::int32* offset, vst::ParamValue* value) -> vst::tresult {
        ParamQueueObject* q = queue_of(self);
        return guarded_call(q->count, [&] {
            if (index < 0 || offset == nullptr || value == nullptr ||
                static_cast<std::size_t>(index) >= q->points.size()) {
                return vst::kInvalidArgument;
            }
            const Point& point = q->points[static_cast<std::size_t>(index)];
            *offset = point.sample_offset;
            *value = point.value;
            return vst::kResultOk;
        });
    },
    [](vst::IParamValueQueue* self, vst::int32 offset, vst::ParamValue value, vst::int32* index) -> vst::tresult {
        ParamQueueObject* q = queue_of(self);
        return guarded_call(q->count, [&] {
            if (q->points.size() >= q->max_points) {
                count_drop(q->dropped);
                return vst::kOutOfMemory;
            }
            // After every point at the same or an earlier offset.
            auto at = std::upper_bound(q->points.begin(), q->points.end(), offset,
                                       [](std::int32_t o, const Point& p) { return o < p.sample_offset; });
            // The position is taken before the insert, which can invalidate the iterator. For
            // offsets 0, 10, 10, 20, a new point at 10 goes to position 3, so points at one offset
            // keep the order in which they were added.
            auto position = at - q->points.begin();
            q->points.insert(at, Point{offset, value});
            if (index != nullptr) {
                *index = static_cast<vst::int32>(position);
            }
            return vst::kResultOk;
        });
    },
};

constexpr vst::IParameterChangesVtbl kChangesTable{
    {query_changes, [](vst::FUnknown* self) { return add_reference(changes_of(self)); },
     [](vst::FUnknown* self) { return release_reference(changes_of(self)); }},
    [](vst::IParameterChanges* self) -> vst::int32 {
        return static_cast<vst::int32>(std::min<std::size_t>(changes_of(self)->active, INT32_MAX));
    },
    [](vst::IParameterChanges* self, vst::int32 index) -> vst::IParamValueQueue* {
        ParameterChangesObject* c = changes_of(self);
        return guarded<vst::IParamValueQueue*>(c->count, nullptr, [&]() -> vst::IParamValueQueue* {
            if (index < 0 || static_cast<std::size_t>(index) >= c->active) {
                return nullptr;
            }
            return c->pool[static_cast<std::size_t>(index)]->queue();
        });
    },
    [](vst::IParameterChanges* self, const vst::ParamID* id, vst::int32* index) -> vst::IParamValueQueue* {
        ParameterChangesObject* c = changes_of(self);
        return guarded<vst::IParamValueQueue*>(c->count, nullptr, [&]() -> vst::IParamValueQueue* {
            if (id == nullptr) {
                return nullptr;
            }
            ParamQueueObject* queue = c->add_parameter(*id, index);
            return queue != nullptr ? queue->queue() : nullptr;
        });
    },
};

}  // namespace

// The counter is shared by pointer because a plug-in's reference can keep a queue alive after the
// object that made it is gone.
ParamQueueObject::ParamQueueObject(std::size_t max, std::shared_ptr<std::atomic<std::uint32_t>> shared_dropped)
    : vtbl(&kQueueTable), max_points(max), dropped(std::move(shared_dropped)) {}

// The number of index slots must be a power of two larger than the number of queues, as
// add_parameter masks with size minus one and its probe ends only at a free slot or a match.
ParameterChangesObject::ParameterChangesObject(std::size_t queues, std::size_t points, std::size_t index_slots)
    : vtbl(&kChangesTable),
      max_queues(queues),
      max_points(points),
      index(index_slots),
      dropped(std::make_shared<std::atomic<std::uint32_t>>(0)) {
    pool.reserve(queues);
}

// Returns the queue already active for the id, or opens the next pool entry for it. The position
// is written only on success; when max_queues are active, a new id gets null and counts as a drop.
ParamQueueObject* ParameterChangesObject::add_parameter(std::uint32_t id, std::int32_t* index_out) {
    auto report = [&](std::size_t position) {
        if (index_out != nullptr) {
            *index_out = static_cast<std::int32_t>(position);
        }
    };
    if (active > 0 && pool[active - 1]->id == id) {
        report(active - 1);
        return pool[active - 1].get();
    }
    std::size_t mask = index.size() - 1;
    std::size_t slot = static_cast<std::uint32_t>(id * 0x9E3779B1u) & mask;
    // A slot whose stamp is not the current generation counts as free. Probing is linear and wraps
    // at the end: with 512 slots the mask is 511, and slot 511 is followed by 0.
    while (index[slot].stamp == generation) {
        if (index[slot].id == id) {
            auto position = static_cast<std::size_t>(index[slot].position);
            report(position);
            return pool[position].get();
        }
        slot = (slot + 1) & mask;
    }
    if (active == max_queues) {
        count_drop(dropped);
        return nullptr;
    }
    if (active == pool.size()) {
        pool.push_back(make_host<ParamQueueObject>(max_points, dropped));
    }
    ParamQueueObject* queue = pool[active].get();
    queue->id = id;
    // The plug-in may have kept this queue since an earlier block and added points after the
    // clear, so it is emptied again before reuse.
    queue->points.clear();
    // The probe stopped at this free slot, so the same walk finds the entry next time.
    index[slot] = Slot{active, generation, id};
    report(active);
    ++active;
    return queue;
}

ParameterChanges ParameterChanges::pooled(std::size_t max_queues, std::size_t max_points) {
    // Twice the queues keeps the index at most half full, and rounding up fits the mask: 100
    // queues give 200, then 256 slots, and 0 queues still give 2.
    std::size_t slots = std::bit_ceil(std::max<std::size_t>(2, 2 * max_queues));
    auto object = make_host<ParameterChangesObject>(max_queues, max_points, slots);
    for (std::size_t i = 0; i < max_queues; ++i) {
        auto queue = make_host<ParamQueueObject>(max_points, object->dropped);
        queue->points.reserve(max_points);
        object->pool.push_back(std::move(queue));
    }
    return ParameterChanges(std::move(object));
}

ParameterChanges ParameterChanges::lazy_pooled() {
    // Queues are made on first use and then stay in the pool; room for their points is not
    // reserved.
    return ParameterChanges(make_host<ParameterChangesObject>(kLazyQueues, kLazyPoints, kLazyIndexSlots));
}

void ParameterChanges::clear() {
    ParameterChangesObject& c = *object_;
    for (std::size_t i = 0; i < c.active; ++i) {
        c.pool[i]->points.clear();
    }
    c.active = 0;
    // Raising the generation frees every index slot at once. At the largest value the stamps are
    // wiped and counting restarts at 1, since an old stamp could otherwise match again after a
    // wrap.
    if (c.generation == std::numeric_limits<std::uint32_t>::max()) {
        for (auto& slot : c.index) {
            slot.stamp = 0;
        }
        c.generation = 1;
    } else {
        ++c.generation;
    }
    c.dropped->store(0, std::memory_order_relaxed);
}

std::uint32_t ParameterChanges::panics() const {
    std::uint32_t total = object_->count.panics;
    // Queues waiting for reuse count too, and clear leaves these counters alone.
    for (const auto& queue : object_->pool) {
        total += queue->count.panics;
    }
    return total;
}

}  // namespace kavlo::hostside::param_changes
