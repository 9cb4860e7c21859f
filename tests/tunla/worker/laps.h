// Both ends of the laps the session tests drive over the four shared regions.
#pragma once

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tunla/core/mapping.h"
#include "tunla/regions/active.h"
#include "tunla/regions/batch.h"
#include "tunla/session/values.h"
#include "worker/allocations.h"
#include "worker/protocol.h"
#include "worker/system_calls.h"

namespace tunla_test {

using ReadRegion = tunla_core::ReaderRegion<tunla::regions::BoundReadMapping>;
using WriteRegion = tunla_core::WriterRegion<tunla::regions::BoundWriteMapping>;

/// The regions one side writes and the regions it reads, bound to the set.
struct LapSide {
    std::optional<WriteRegion> audio_out;  // the audio this side writes (region 1 on the coordinator, 2 on the worker)
    std::optional<WriteRegion> control_out;
    std::optional<ReadRegion> audio_in;
    std::optional<ReadRegion> control_in;
};

inline std::string bind_writer(tunla::regions::ActiveRegionSet& set, uint32_t role,
                               const std::shared_ptr<const tunla_core::RegionSetLayout>& layout,
                               std::optional<WriteRegion>& out) {
    auto writer = set.take_writer(tunla::regions::RegionId(role));
    if (!writer) {
        return writer.error().message();
    }
    auto validated = tunla_core::ValidatedRegionLayout::validate(
        writer->mapped_bytes(), expectation_for(*layout->region({role}), writer->usable_length()), *layout);
    if (!validated) {
        return validated.error().message();
    }
    auto bound = std::move(*writer).bind(std::move(*validated), layout);
    if (!bound) {
        return bound.error().error.message();
    }
    out.emplace(std::move(*bound));
    return {};
}

inline std::string bind_reader(tunla::regions::ActiveRegionSet& set, uint32_t role,
                               const std::shared_ptr<const tunla_core::RegionSetLayout>& layout,
                               std::optional<ReadRegion>& out) {
    auto reader = set.take_reader(tunla::regions::RegionId(role));
    if (!reader) {
        return reader.error().message();
    }
    std::vector<uint8_t> copy(reader->usable_length());
    if (reader->read_into(0, copy) != tunla::regions::ReadOutcome::Copied) {
        return "the region could not be copied";
    }
    auto validated = tunla_core::ValidatedRegionLayout::validate(
        copy, expectation_for(*layout->region({role}), reader->usable_length()), *layout);
    if (!validated) {
        return validated.error().message();
    }
    auto bound = std::move(*reader).bind(std::move(*validated), layout);
    if (!bound) {
        return bound.error().error.message();
    }
    out.emplace(std::move(*bound));
    return {};
}

/// Spins until `ready` holds, yielding now and then unless `may_yield` is false; false once the deadline passed.
template <class Ready>
bool spin_until(Ready&& ready, const tunla::session::AbsoluteDeadline& deadline, bool may_yield) {
    for (uint64_t spins = 1;; ++spins) {
        if (ready()) {
            return true;
        }
        if (spins % 1024 == 0) {
            if (deadline.is_expired()) {
                return false;
            }
            if (may_yield) {
                std::this_thread::yield();
            }
        }
    }
}

/// The bytes of lap `lap` on one stream: the coordinator sends `lap`, the worker answers with `lap + 1`.
inline void fill(std::vector<uint8_t>& payload, uint64_t value) {
    for (size_t i = 0; i < payload.size(); i += sizeof value) {
        std::memcpy(payload.data() + i, &value, std::min(sizeof value, payload.size() - i));
    }
}

struct LapResult {
    std::string failure;  // empty when every lap arrived intact
    uint64_t allocations = 0;
    bool watched = false;  // whether the laps ran with their system calls trapped
    TrappedCalls calls;
};

/// One side's laps: publish its audio and control payload for each lap, and consume the peer's. The coordinator
/// publishes first; the worker consumes first. Counts the allocations made while the laps run. With a `watch`, the
/// laps trap the calling thread's system calls once the buffers exist, and wait for the peer without yielding.
inline LapResult run_laps(LapSide& side, bool coordinator, const tunla::session::AbsoluteDeadline& deadline,
                          SystemCallWatch* watch = nullptr) {
    std::vector<uint8_t> audio(kAudioPayload);
    std::vector<uint8_t> control(kControlPayload);
    std::vector<uint8_t> received(kAudioPayload);
    auto publish = [&](WriteRegion& region, uint32_t slots, uint64_t lap, const std::vector<uint8_t>& payload,
                       ReadRegion& acknowledgements) -> bool {
        const uint32_t slot = static_cast<uint32_t>((lap - 1) % slots);
        auto word = acknowledgements.acknowledgement({region.layout().header().role}, slot);
        if (!word) {
            return false;
        }
        return spin_until(
            [&] {
                std::optional<tunla_core::AcknowledgementObservation> seen;
                if (lap > slots) {
                    seen = word->observe();
                }
                return region.publish(slot, lap, seen, payload).has_value();
            },
            deadline, watch == nullptr);
    };
    auto consume = [&](ReadRegion& region, uint32_t slots, uint64_t lap, uint64_t expected,
                       WriteRegion& acknowledgements) -> bool {
        const uint32_t slot = static_cast<uint32_t>((lap - 1) % slots);
        uint32_t length = 0;
        bool copied = spin_until(
            [&] {
                auto got = region.copy_payload_into(slot, lap, received);
                if (got) {
                    length = *got;
                }
                return got.has_value();
            },
            deadline, watch == nullptr);
        if (!copied) {
            return false;
        }
        uint64_t carried = 0;
        std::memcpy(&carried, received.data(), sizeof carried);
        auto seen = region.slot(slot).value().observe(lap);
        auto word = acknowledgements.acknowledgement({region.layout().header().role}, slot);
        return carried == expected && length >= sizeof carried && seen && word && word->acknowledge(*seen);
    };

    const uint64_t before = allocations();
    const bool watched = watch != nullptr && watch->begin();
    for (uint64_t lap = 1; lap <= kLaps; ++lap) {
        const uint64_t sent = coordinator ? lap : lap + 1;
        const uint64_t expected = coordinator ? lap + 1 : lap;
        auto send_both = [&] {
            fill(audio, sent);
            fill(control, sent);
            return publish(*side.audio_out, kAudioSlots, lap, audio, *side.audio_in) &&
                   publish(*side.control_out, kControlSlots, lap, control, *side.control_in);
        };
        auto receive_both = [&] {
            return consume(*side.audio_in, kAudioSlots, lap, expected, *side.audio_out) &&
                   consume(*side.control_in, kControlSlots, lap, expected, *side.control_out);
        };
        const bool ok = coordinator ? send_both() && receive_both() : receive_both() && send_both();
        if (!ok) {
            if (watched) {
                watch->end();
            }
            return {"lap " + std::to_string(lap) + " failed", allocations() - before, watched, {}};
        }
    }
    const uint64_t allocated = allocations() - before;
    if (watched) {
        watch->end();
    }
    return {"", allocated, watched, {}};
}

/// The laps on a thread of their own whose system calls are trapped from the first lap to the last; the result,
/// with what was trapped, comes back through memory once that thread has ended.
inline LapResult run_watched_laps(LapSide& side, bool coordinator, const tunla::session::AbsoluteDeadline& deadline) {
    SystemCallWatch watch;
    LapResult result;
    std::thread laps([&] { result = run_laps(side, coordinator, deadline, &watch); });
    laps.join();
    result.calls = watch.trapped();
    return result;
}

/// What the laps' system calls came to, for a report: empty when none was made, or none could be watched here.
inline std::string trapped_calls_failure(const LapResult& result) {
    if (!result.watched) {
        return kSystemCallsUnwatchable != nullptr ? "" : "the system call filter could not be installed";
    }
    if (result.calls.count == 0) {
        return {};
    }
    return std::to_string(result.calls.count) + " system calls on the slot path, the first number " +
           std::to_string(result.calls.first);
}

}  // namespace tunla_test
