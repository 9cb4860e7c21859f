// The parameter changes of a block: one point queue per changed parameter, from a pool made up front (or grown
// a queue at a time up to its bound) and found again by an index that is cleared in constant time, so that no
// block allocates. Parameters and points beyond the bounds are refused and counted.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "kavlo/vst3/hostside/object.h"
#include "kavlo/vst3/sys/parameters.h"

namespace kavlo::hostside::param_changes {

struct Point {
    std::int32_t sample_offset = 0;
    double value = 0.0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct ParamQueueObject {
    const vst::IParamValueQueueVtbl* vtbl;
    Counted count;
    std::uint32_t id = 0;
    std::size_t max_points = 0;
    std::vector<Point> points;  // ordered by sample offset
    std::shared_ptr<std::atomic<std::uint32_t>> dropped;

    ParamQueueObject(std::size_t max_points, std::shared_ptr<std::atomic<std::uint32_t>> dropped);
    [[nodiscard]] vst::IParamValueQueue* queue() { return reinterpret_cast<vst::IParamValueQueue*>(this); }
};

struct ParameterChangesObject {
    struct Slot {
        std::uint64_t position = 0;
        std::uint32_t stamp = 0;  // occupied while equal to the generation
        std::uint32_t id = 0;
    };

    const vst::IParameterChangesVtbl* vtbl;
    Counted count;
    std::size_t active = 0;
    std::size_t max_queues = 0;
    std::size_t max_points = 0;
    std::vector<HostRef<ParamQueueObject>> pool;  // queue i serves the i-th parameter added in a block
    std::vector<Slot> index;                      // a power of two, at least twice max_queues
    std::uint32_t generation = 1;
    std::shared_ptr<std::atomic<std::uint32_t>> dropped;

    ParameterChangesObject(std::size_t max_queues, std::size_t max_points, std::size_t index_slots);
    [[nodiscard]] vst::IParameterChanges* changes() { return reinterpret_cast<vst::IParameterChanges*>(this); }
    /// The queue for a parameter this block, found or newly taken; none when the block is full.
    ParamQueueObject* add_parameter(std::uint32_t id, std::int32_t* index);
};

/// The host's side of one container.
class ParameterChanges {
  public:
    /// All `max_queues` queues made now, each with room for `max_points` points.
    [[nodiscard]] static ParameterChanges pooled(std::size_t max_queues, std::size_t max_points);
    /// At most 256 parameters of at most 4096 points; queues are made when first needed and then kept.
    [[nodiscard]] static ParameterChanges lazy_pooled();

    [[nodiscard]] vst::IParameterChanges* changes() const { return object_->changes(); }
    [[nodiscard]] ParameterChangesObject& object() const { return *object_; }
    /// Empties every active queue and the index; the dropped count goes back to 0.
    void clear();
    [[nodiscard]] std::uint32_t dropped() const { return object_->dropped->load(std::memory_order_relaxed); }
    /// The panics caught by the container and every queue of its pool.
    [[nodiscard]] std::uint32_t panics() const;

  private:
    explicit ParameterChanges(HostRef<ParameterChangesObject> object) : object_(std::move(object)) {}
    HostRef<ParameterChangesObject> object_;
};

}  // namespace kavlo::hostside::param_changes
