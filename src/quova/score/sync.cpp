/*
 * Turns a score document into a sorted event list, a list of measure spans and a tree of event
 * ends, then answers from these what is active at a tick. A query finds the measure and the number
 * of events already started by binary search, and the tree picks out those that have not yet
 * ended. The tree addresses events by position, so it must be built after the sort and rebuilt
 * whenever the list changes.
 */
#include "quova/score/sync.h"

#include <algorithm>
#include <map>
#include <tuple>

namespace quova_score::sync {

namespace {

using time::saturating_add;

auto event_order(const ActiveEvent& event) {
    return std::tuple(event.start, event.part, event.staff, event.voice, event.event);
}

std::uint64_t event_end(const ActiveEvent& event) {
    return saturating_add(event.start, event.duration);
}

std::optional<ids::MeasureId> measure_at(const ScoreSyncIndex& index, std::uint64_t tick) {
    if (index.measures.empty()) {
        return std::nullopt;
    }
    // The search finds the first measure that starts after the tick, and the one before it is the
    // answer. With starts 0, 3840 and 7680, tick 3840 finds 7680 and steps back to 3840. A tick
    // before the first start is given to the first measure.
    const auto after =
        std::ranges::upper_bound(index.measures, tick, {}, [](const auto& entry) { return entry.first.start; });
    if (after == index.measures.begin()) {
        return index.measures.front().second;
    }
    // Measures follow each other without gaps, so a tick past the last one's end still belongs to the last.
    return std::prev(after)->second;
}

void add_anchor(std::vector<selection::ScoreAnchor>& anchors, selection::ScoreAnchor anchor) {
    if (std::ranges::find(anchors, anchor) == anchors.end()) {
        anchors.push_back(anchor);
    }
}

}  // namespace

EventEndIndex EventEndIndex::build(const std::vector<ActiveEvent>& events) {
    EventEndIndex index;
    // Five events give size 8 and 16 slots: their ends fill slots 8 to 12, and 13 to 15 stay 0.
    while (index.size < events.size()) {
        index.size *= 2;
    }
    index.tree.assign(2 * index.size, 0);
    for (std::size_t i = 0; i < events.size(); ++i) {
        index.tree[index.size + i] = event_end(events[i]);
    }
    // Runs from the last inner slot down to the root, so both children are final before their
    // parent reads them. With size 1 the loop does not run, as slot 1 is itself the leaf.
    for (std::size_t k = index.size - 1; k >= 1; --k) {
        index.tree[k] = std::max(index.tree[2 * k], index.tree[2 * k + 1]);
    }
    return index;
}

void EventEndIndex::collect_node(std::size_t node, std::uint64_t lo, std::uint64_t hi, std::uint64_t starts_up_to,
                                 std::uint64_t tick, const std::vector<ActiveEvent>& events,
                                 std::vector<ActiveEvent>& out) const {
    // Skips a subtree whose events all start after the tick or have all ended by it. Ends are
    // exclusive: an event at 0 lasting 960 is no longer active at 960. Leaves without an event
    // hold 0 and always fail here.
    if (lo >= starts_up_to || tick >= tree[node]) {
        return;
    }
    if (hi - lo == 1) {
        if (lo < events.size()) {
            out.push_back(events[lo]);
        }
        return;
    }
    const std::uint64_t mid = lo + (hi - lo) / 2;
    collect_node(2 * node, lo, mid, starts_up_to, tick, events, out);
    if (mid < starts_up_to) {
        collect_node(2 * node + 1, mid, hi, starts_up_to, tick, events, out);
    }
}

ScoreSyncIndex ScoreSyncIndex::from_score(const document::ScoreDocument& document) {
    ScoreSyncIndex index;
    std::map<ids::MeasureId, MeasureEventRange> extents;
    for (const document::Part& part : document.parts) {
        for (const document::Staff& staff : part.staves) {
            for (const document::Voice& voice : staff.voices) {
                for (const event::ScoreEvent& event : voice.events) {
                    const std::uint64_t end = saturating_add(event.start, event.duration);
                    auto [found, fresh] = extents.try_emplace(event.measure, MeasureEventRange{event.start, end});
                    if (!fresh) {
                        found->second.start = std::min(found->second.start, event.start);
                        found->second.end = std::max(found->second.end, end);
                    }
                    index.events.push_back({event.start, event.duration, event.id, part.id, staff.id, voice.id});
                }
            }
        }
    }

    const std::uint64_t default_length = document::first_meter_measure_ticks(document);
    std::vector<std::pair<ids::MeasureId, MeasureEventRange>> ordered(extents.begin(), extents.end());
    // The map is ordered by id, but `measure_at` searches by start, so the entries are sorted
    // again.
    std::ranges::stable_sort(ordered, {},
                             [](const auto& entry) { return std::tuple(entry.second.start, entry.first); });
    for (std::size_t i = 0; i < ordered.size(); ++i) {
        const std::uint64_t start = ordered[i].second.start;
        // A measure followed by another ends at that one's start, even if its own events are held
        // longer. The last lasts the default length, or up to its latest event end if that is
        // later.
        const std::uint64_t next = i + 1 < ordered.size()
                                       ? ordered[i + 1].second.start
                                       : std::max(ordered[i].second.end, saturating_add(start, default_length));
        // Two measures with the same earliest start would leave the first with no length, so it
        // gets one tick.
        const std::uint64_t end = std::max(next, saturating_add(start, 1));
        index.measures.push_back({time::MusicalRange{start, end - start}, ordered[i].first});
    }

    std::ranges::stable_sort(index.events, {}, event_order);
    index.end_index = EventEndIndex::build(index.events);
    return index;
}

SyncMoment ScoreSyncIndex::moment_at_tick(std::uint64_t tick) const {
    SyncMoment moment;
    moment.tick = tick;
    moment.measure = measure_at(*this, tick);

    const auto first_later = std::ranges::upper_bound(events, tick, {}, &ActiveEvent::start);
    const auto starts_up_to = static_cast<std::uint64_t>(first_later - events.begin());
    // Without events `starts_up_to` is 0 and the call returns before it reads the tree, so a
    // default-built index with an empty tree can be queried too.
    end_index.collect_node(1, 0, end_index.size, starts_up_to, tick, events, moment.active);

    if (moment.measure) {
        moment.anchors.push_back(selection::ScoreAnchor::measure(*moment.measure));
    }
    for (const ActiveEvent& event : moment.active) {
        add_anchor(moment.anchors, selection::ScoreAnchor::part(event.part));
        add_anchor(moment.anchors, selection::ScoreAnchor::staff(event.staff));
        add_anchor(moment.anchors, selection::ScoreAnchor::voice(event.voice));
        add_anchor(moment.anchors, selection::ScoreAnchor::event(event.event));
    }
    return moment;
}

}  // namespace quova_score::sync
