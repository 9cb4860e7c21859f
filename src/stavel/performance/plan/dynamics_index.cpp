/*
 * Builds, for each part, a sorted list of levels and a sorted list of hairpin ramps, and answers
 * level queries from them. The build passes over the controls twice: first for levels, then to
 * pair hairpin starts with their ends, taking the end levels from HairpinLevels. A query tries the
 * ramps first and falls back to the level list. Ramps may overlap, so a tree of latest ends finds
 * the deciding one without scanning them all.
 */
#include "stavel/performance/plan/dynamics_index.h"

#include <algorithm>
#include <optional>

#include "stavel/performance/plan/dynamic_levels.h"
#include "stavel/performance/plan/hairpin_levels.h"

namespace stavel_performance::plan {

namespace score = stavel_model::score;

namespace {

/// Below every qstamp: the value of tree nodes that hold no segment.
constexpr Ratio kNoEnd{-INT64_MAX, 1};

// A hairpin that has started but not yet ended, held under its part and number until a later mark
// closes it.
struct OpenHairpin {
    Ratio start;
    NormalizedValue start_level;
};

// The smallest power of two that is at least `count`, and 1 for a count of 0. Five segments give
// 8, which makes the tree complete.
std::size_t tree_width(std::size_t count) {
    std::size_t width = 1;
    while (width < count) {
        width *= 2;
    }
    return width;
}

/// The rightmost leaf below `limit` in the subtree of `node` (covering [low, high)) whose end reaches `qstamp`.
std::optional<std::size_t> rightmost_reaching(const std::vector<Ratio>& tree, std::size_t node, std::size_t low,
                                              std::size_t high, std::size_t limit, Ratio qstamp) {
    // A node holds the largest end below it, so a value under `qstamp` rules out the whole
    // subtree. Padding leaves hold kNoEnd and drop out the same way.
    if (low >= limit || tree[node] < qstamp) {
        return std::nullopt;
    }
    if (high - low == 1) {
        return low;
    }
    const std::size_t middle = low + (high - low) / 2;
    // The right half goes first, so the first leaf found is the one sorted last.
    if (auto right = rightmost_reaching(tree, 2 * node + 1, middle, high, limit, qstamp)) {
        return right;
    }
    return rightmost_reaching(tree, 2 * node, low, middle, limit, qstamp);
}

}  // namespace

DynamicsIndex DynamicsIndex::build(std::span<const PerformedControl> controls, bool written_dynamics_levels) {
    DynamicsIndex index;
    for (const PerformedControl& control : controls) {
        std::optional<NormalizedValue> level;
        if (const auto* dynamics = std::get_if<control_kind::Dynamics>(&control.kind)) {
            level = dynamics->value;
        } else if (const auto* derived = std::get_if<control_kind::DynamicLevel>(&control.kind)) {
            level = derived->value;
        } else if (const auto* written = std::get_if<control_kind::WrittenDynamic>(&control.kind);
                   written && written_dynamics_levels) {
            level = standard_written_dynamic(written->text.view());
        }
        if (level) {
            index.levels_[control.part].emplace_back(control.qstamp, *level);
        }
    }
    // The sort must be stable: levels at one qstamp stay in control order, and value_at takes the
    // last of them.
    for (auto& [part, levels] : index.levels_) {
        std::ranges::stable_sort(levels, {}, &std::pair<Ratio, NormalizedValue>::first);
    }

    const HairpinLevels marks(controls, written_dynamics_levels);
    std::map<std::pair<std::uint32_t, std::uint8_t>, OpenHairpin> open;
    std::map<std::uint32_t, std::vector<DynamicSegment>> ramps;
    for (const PerformedControl& control : controls) {
        const auto* hairpin = std::get_if<control_kind::Hairpin>(&control.kind);
        if (!hairpin) {
            continue;
        }
        const std::pair key{control.part, hairpin->number};
        const std::optional<NormalizedValue> level = marks.at(control);
        // A new start replaces an open hairpin with the same part and number. A start without a
        // level opens nothing, since a ramp needs a level at both ends.
        if (hairpin->wedge == score::WedgeType::Crescendo || hairpin->wedge == score::WedgeType::Diminuendo) {
            if (level) {
                open.insert_or_assign(key, OpenHairpin{control.qstamp, *level});
            }
            continue;
        }
        const auto started = open.find(key);
        if (started == open.end()) {
            continue;
        }
        const OpenHairpin from = started->second;
        // The entry goes before the level is checked, so an end mark without a level still closes
        // the hairpin, just without a ramp.
        open.erase(started);
        if (!level) {
            continue;
        }
        ramps[control.part].push_back({from.start, control.qstamp, from.start_level, *level});
        // A continue mark ends one ramp and starts the next at the same place and level, so the
        // two lines join without a step.
        if (hairpin->wedge == score::WedgeType::Continue) {
            open.insert_or_assign(key, OpenHairpin{control.qstamp, *level});
        }
    }
    for (auto& [part, segments] : ramps) {
        std::ranges::stable_sort(segments, [](const DynamicSegment& a, const DynamicSegment& b) {
            return std::tie(a.start, a.end) < std::tie(b.start, b.end);
        });
        PartSegments indexed;
        // The tree lies in one array: root at 1, children of n at 2n and 2n + 1, leaves from
        // `width` on. Three segments give width 4 and 8 slots, with leaves in slots 4 to 6 and
        // padding in 7.
        const std::size_t width = tree_width(segments.size());
        indexed.largest_end.assign(2 * width, kNoEnd);
        for (std::size_t i = 0; i < segments.size(); ++i) {
            indexed.largest_end[width + i] = segments[i].end;
        }
        // Runs from the last parent up to the root, because a parent needs its children filled.
        // With width 1 the loop does not run, as the root is itself the leaf.
        for (std::size_t node = width - 1; node >= 1; --node) {
            indexed.largest_end[node] = std::max(indexed.largest_end[2 * node], indexed.largest_end[2 * node + 1]);
        }
        indexed.segments = std::move(segments);
        index.segments_.emplace(part, std::move(indexed));
    }
    return index;
}

// Segments are sorted by start, so those starting at or before the qstamp form a prefix. Its
// length is the search limit, and the tree then finds the last one in it whose end is not before
// the qstamp. Both ends of a ramp count as inside.
const DynamicSegment* DynamicsIndex::containing(const PartSegments& part, Ratio qstamp) {
    const auto starts_after =
        std::ranges::upper_bound(part.segments, qstamp, {}, &DynamicSegment::start) - part.segments.begin();
    const std::size_t width = part.largest_end.size() / 2;
    const auto found =
        rightmost_reaching(part.largest_end, 1, 0, width, static_cast<std::size_t>(starts_after), qstamp);
    return found ? &part.segments[*found] : nullptr;
}

NormalizedValue DynamicsIndex::value_at(std::uint32_t part, Ratio qstamp) const {
    if (const auto ramps = segments_.find(part); ramps != segments_.end()) {
        // A ramp of zero length has no slope and would divide by zero below, so the level list
        // decides instead.
        if (const DynamicSegment* segment = containing(ramps->second, qstamp);
            segment && segment->start < segment->end) {
            const Ratio span = segment->end - segment->start;
            const Ratio moved = qstamp - segment->start;
            const Ratio fraction = moved * Ratio(span.den, span.num);
            // For a ramp from 40/127 at 0 to 84/127 at 4, qstamp 1 gives the fraction 1/4 and the
            // level 51/127.
            return clamp_level(segment->start_level + (segment->end_level - segment->start_level) * fraction);
        }
    }
    const auto levels = levels_.find(part);
    if (levels == levels_.end()) {
        return kDefaultLevel;
    }
    // `after` is the first level past the qstamp, so the one before it is in force. If there is
    // none before it, the part has no level yet and gets the default.
    const auto after = std::ranges::upper_bound(levels->second, qstamp, {}, &std::pair<Ratio, NormalizedValue>::first);
    return after == levels->second.begin() ? kDefaultLevel : std::prev(after)->second;
}

}  // namespace stavel_performance::plan
