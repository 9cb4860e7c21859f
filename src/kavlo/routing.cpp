/*
 * Builds audio-bus topologies, refusing a list whose reported indices do not match its order and
 * stamping each accepted one with an id from a counter shared by the whole process. It also words
 * the errors.
 */
#include "kavlo/routing.h"

#include <atomic>
#include <limits>

#include "base/debug_text.h"

namespace kavlo::routing {
namespace {

std::atomic<std::uint64_t> next_topology_id{1};

}  // namespace

std::string debug_text_of(const AudioBusTopologyError& error) {
    if (error.kind == AudioBusTopologyError::Kind::IdentityExhausted) {
        return "IdentityExhausted";
    }
    return base::DebugRecord("BusIndexMismatch")
        .field("position", error.position)
        .field("reported_index", error.reported_index)
        .finish();
}

std::string message(const AudioBusTopologyError& error) {
    return "invalid audio-bus topology: " + debug_text_of(error);
}

base::Result<AudioBusTopology, AudioBusTopologyError> AudioBusTopology::create(std::vector<AudioBusInfo> buses) {
    for (std::size_t i = 0; i < buses.size(); ++i) {
        if (buses[i].index != i) {
            return base::fail(AudioBusTopologyError{AudioBusTopologyError::Kind::BusIndexMismatch, i, buses[i].index});
        }
    }
    std::uint64_t id = next_topology_id.load(std::memory_order_relaxed);
    do {
        // The largest 64-bit value is never handed out, so the counter stops there instead of
        // wrapping and repeating ids. A failed exchange reloads id, and this test then runs on the
        // fresh value.
        if (id == std::numeric_limits<std::uint64_t>::max()) {
            return base::fail(AudioBusTopologyError{AudioBusTopologyError::Kind::IdentityExhausted});
        }
    } while (!next_topology_id.compare_exchange_weak(id, id + 1, std::memory_order_relaxed));
    return AudioBusTopology(std::move(buses), id);
}

}  // namespace kavlo::routing
