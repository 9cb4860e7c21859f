// What sounds at the playhead: the measure a tick lies in and the events held at that moment, answered in
// logarithmic time once a frame during playback. Unlike the projections' measure grid, which assumes one meter,
// each measure here spans from where its earliest event starts to where the next measure's does.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "quova/score/document.h"
#include "quova/score/ids.h"
#include "quova/score/selection.h"
#include "quova/score/time.h"

namespace quova_score::sync {

/// The extent of a measure's events while the index is built.
struct MeasureEventRange {
    std::uint64_t start = 0;  // the earliest start
    std::uint64_t end = 0;    // the latest end
};

struct ActiveEvent {
    std::uint64_t start = 0;
    std::uint64_t duration = 0;
    ids::EventId event;
    ids::PartId part;
    ids::StaffId staff;
    ids::VoiceId voice;
    friend bool operator==(const ActiveEvent&, const ActiveEvent&) = default;
};

/// A maximum segment tree over the ends of the sorted events: leaf `size + i` holds the end tick of event i (0 for
/// leaves without an event), each inner slot k the larger of slots 2k and 2k + 1; slot 1 is the root, slot 0 unused.
struct EventEndIndex {
    std::uint64_t size = 1;  // the smallest power of two not below the event count, 1 below two events
    std::vector<std::uint64_t> tree;

    [[nodiscard]] static EventEndIndex build(const std::vector<ActiveEvent>& events);

    /// Appends to `out` every event of positions [lo, hi) under `node` that starts among the first `starts_up_to`
    /// events and still sounds at `tick`, in position order.
    void collect_node(std::size_t node, std::uint64_t lo, std::uint64_t hi, std::uint64_t starts_up_to,
                      std::uint64_t tick, const std::vector<ActiveEvent>& events, std::vector<ActiveEvent>& out) const;
};

struct SyncMoment {
    std::optional<ids::MeasureId> measure;
    std::vector<selection::ScoreAnchor> anchors;  // the measure, then each active event's owners, no duplicates
    std::vector<ActiveEvent> active;              // sounding at the tick, in the index's event order
    std::uint64_t tick = 0;
};

struct ScoreSyncIndex {
    std::vector<std::pair<time::MusicalRange, ids::MeasureId>> measures;  // by start, then measure id
    std::vector<ActiveEvent> events;  // every event, rests included, by start, part, staff, voice and event
    EventEndIndex end_index;

    [[nodiscard]] static ScoreSyncIndex from_score(const document::ScoreDocument& document);
    [[nodiscard]] SyncMoment moment_at_tick(std::uint64_t tick) const;
};

}  // namespace quova_score::sync
