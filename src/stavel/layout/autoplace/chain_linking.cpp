/*
 * Finds which dynamics and hairpins form one gesture and cuts hairpins back where they meet
 * another mark. `link_endpoints` runs a `Linker` once over the endpoints: it groups them by staff,
 * voice, side, system and score position, then adds relationships and pair records to the builder
 * while collecting cuts in `requests_`. The cuts are applied after the last step, so every step
 * measures the same drawn extents. The order of steps matters, because `source_intervals` and
 * `continuation_chains` fill the maps that later steps read.
 */
#include "stavel/layout/autoplace/chain_linking.h"

#include <algorithm>
#include <map>
#include <set>
#include <span>
#include <tuple>
#include <vector>

#include "stavel/layout/annotations/hairpin_shortening.h"

namespace stavel_layout::autoplace {

namespace {

namespace score = stavel_model::score;
using collision::ObjectId;
using scene::RelationshipKind;
using stavel_model::ratio::Ratio;

// Two hairpins meet when the first's right edge comes within this of the second's left edge.
constexpr double kMeetingReach = 0.5;
// A split point stays this far inside each hairpin, and each hairpin stops this far short of it.
constexpr double kHairpinKeep = 1.25;
constexpr double kSplitGap = 0.25;
// A hairpin stops this far short of a dynamic it meets.
constexpr double kDynamicGap = 0.5;
// Handed to `shorten_chain_hairpin` with each request, as the least length for a shortened
// hairpin.
constexpr double kMinimumHairpinLength = 1.0;

using Position = std::pair<std::size_t, Ratio>;  ///< (measure, offset)
using Voice = std::tuple<std::size_t, std::uint8_t, std::uint8_t>;
/// The marks that can join one chain: one voice of one staff on one side, (part, staff, voice, above).
using Line = std::tuple<std::size_t, std::uint8_t, std::uint8_t, bool>;
/// A line within one system.
using SystemLine = std::pair<Line, std::uint32_t>;

// Limits for one hairpin in drawn x coordinates. An absent value leaves that edge unrequested.
struct Requests {
    std::optional<double> start;
    std::optional<double> end;
};

// Meant for a single `run`, since its maps are filled once and not cleared. It keeps references to
// the builder and score and pointers into the endpoint span, so these must outlive it.
class Linker {
  public:
    Linker(scene::EngravingSceneBuilder& builder, const score::Score& score, std::span<const ChainEndpoint> endpoints)
        : builder_(builder), score_(score), endpoints_(endpoints) {}

    void run(const metrics::EngravingMetrics& metrics) {
        // Must come before `meetings`, which asks whether a segment continues another.
        snapshot_continuations();
        normalise_and_group();
        meetings();
        source_intervals();
        dynamics_inside_hairpins();
        continuation_chains();
        hairpin_intervals();
        // One hairpin may have been limited by several marks. Applying the merged limits here cuts
        // it once, and no earlier step sees a hairpin that is already shortened.
        for (const auto& [hairpin, request] : requests_) {
            annotations::shorten_chain_hairpin(builder_, hairpin, request.start, request.end, kMinimumHairpinLength,
                                               metrics);
        }
    }

  private:
    const scene::PlacedObject& object(ObjectId id) const { return builder_.objects()[id]; }
    double x0(ObjectId id) const { return object(id).shapes.shape.bounds().min_x; }
    double x1(ObjectId id) const { return object(id).shapes.shape.bounds().max_x; }
    std::uint32_t system(ObjectId id) const { return object(id).owner.system; }
    Voice voice_of(const ChainEndpoint& e) const { return {e.part, e.staff, e.voice}; }
    Line line_of(const ChainEndpoint& e) const { return {e.part, e.staff, e.voice, e.above}; }
    SystemLine system_line_of(const ChainEndpoint& e) const { return {line_of(e), system(e.object)}; }

    // Of several requests the tightest wins, whatever order they arrive in: starts of 12.5 and 13
    // give 13, and in `request_end` ends of 30 and 28.5 give 28.5.
    void request_start(ObjectId hairpin, double at_least) {
        auto& r = requests_[hairpin];
        r.start = r.start ? std::max(*r.start, at_least) : at_least;
    }
    void request_end(ObjectId hairpin, double at_most) {
        auto& r = requests_[hairpin];
        r.end = r.end ? std::min(*r.end, at_most) : at_most;
    }

    // Keeps both directions of each continuation: the next segment for walking a chain, and the
    // two sets for asking quickly whether a segment is continued or is itself a continuation.
    void snapshot_continuations() {
        for (const scene::Relationship& relationship : builder_.relationships()) {
            if (relationship.kind == RelationshipKind::HairpinContinuation) {
                successor_[relationship.first] = relationship.second;
                continued_.insert(relationship.first);
                continuations_.insert(relationship.second);
            }
        }
    }

    /// The end of a measure's content over every part: its events' largest offset plus duration.
    Ratio content_end(std::size_t measure) {
        const auto found = content_ends_.find(measure);
        if (found != content_ends_.end()) {
            return found->second;
        }
        // Stays zero when no event in the measure has a positive duration; `normalised` then
        // leaves the mark where it is.
        Ratio end;
        for (const score::Part& part : score_.parts) {
            // Parts may differ in their number of measures, so shorter ones are passed over.
            if (measure >= part.measures.size()) {
                continue;
            }
            for (const score::Event& event : part.measures[measure].events) {
                const Ratio duration = score::rhythmic_duration(event);
                if (duration > Ratio()) {
                    end = std::max(end, event.offset + duration);
                }
            }
        }
        content_ends_.emplace(measure, end);
        return end;
    }

    /// A mark at the very end of a measure stands at the start of the next one.
    Position normalised(std::size_t measure, const Ratio& offset) {
        const Position raw{measure, offset};
        if (const auto found = positions_.find(raw); found != positions_.end()) {
            return found->second;
        }
        Position result = raw;
        // Offset zero is already a measure start. Elsewhere the offset must equal the content end
        // exactly: with content ending at 1, a mark at (3, 1) becomes (4, 0), while one at (3,
        // 3/4) stays. This lets a hairpin that ends with a measure meet a dynamic on the next
        // downbeat.
        if (offset != Ratio()) {
            const Ratio end = content_end(measure);
            if (end > Ratio() && end == offset) {
                result = {measure + 1, Ratio()};
            }
        }
        positions_.emplace(raw, result);
        return result;
    }

    Position position_of(const ChainEndpoint& e) { return normalised(e.measure, e.offset); }

    void normalise_and_group() {
        for (const ChainEndpoint& e : endpoints_) {
            if (e.object >= builder_.objects().size()) {
                continue;
            }
            // The system is taken from the drawn object, not from the normalised position. A
            // hairpin ending at a system break thus does not meet a mark that opens the next
            // system, though both have the same position.
            groups_[{e.part, e.staff, e.voice, e.above, system(e.object), position_of(e)}].push_back(&e);
        }
    }

    void meetings() {
        for (const auto& [key, group] : groups_) {
            for (std::size_t i = 0; i < group.size(); ++i) {
                for (std::size_t j = i + 1; j < group.size(); ++j) {
                    meet(*group[i], *group[j]);
                }
            }
        }
    }

    // Joins two marks at one position and asks for the cuts that keep their ink apart. Two
    // dynamics, two starts or two ends do not join, nor do the two ends of one hairpin.
    void meet(const ChainEndpoint& a, const ChainEndpoint& b) {
        if (a.object == b.object || a.kind == b.kind) {
            return;
        }
        const bool a_dynamic = a.kind == ChainEndpointKind::Dynamic;
        const bool b_dynamic = b.kind == ChainEndpointKind::Dynamic;
        // A dynamic joins only a hairpin's real start or end, not the point where a system break
        // cuts it.
        if ((a_dynamic && !b.anchored) || (b_dynamic && !a.anchored)) {
            return;
        }
        const ChainEndpoint* p = &a;
        const ChainEndpoint* q = &b;
        // Puts the pair into a fixed order, so the link does not depend on endpoint order: a
        // hairpin start comes first when there is one, otherwise the dynamic comes before the
        // hairpin end.
        if (b.kind == ChainEndpointKind::HairpinStart || (a.kind != ChainEndpointKind::HairpinStart && b_dynamic)) {
            std::swap(p, q);
        }
        if (q->kind == ChainEndpointKind::HairpinEnd && p->kind == ChainEndpointKind::HairpinStart) {
            // Segments of a continued hairpin are already tied by their continuation, and a cut
            // end is no turning point.
            if (continued_.contains(q->object) || continuations_.contains(p->object)) {
                return;
            }
        }
        (void)builder_.push_relationship(RelationshipKind::ChainLink, p->object, q->object);
        if (q->kind == ChainEndpointKind::HairpinEnd && p->kind == ChainEndpointKind::HairpinStart) {
            // The link has just been pushed, so `split` is told not to add a second one.
            split(q->object, p->object, false);
            return;
        }
        const ChainEndpoint& dynamic = p->kind == ChainEndpointKind::Dynamic ? *p : *q;
        const ChainEndpoint& hairpin = p->kind == ChainEndpointKind::Dynamic ? *q : *p;
        if (hairpin.kind == ChainEndpointKind::HairpinStart) {
            // The hairpin gives way, not the dynamic: a dynamic with its right edge at 12 makes
            // the hairpin start at 12.5 or later, and one with its left edge at 30 makes it end at
            // 29.5 or earlier.
            request_start(hairpin.object, x1(dynamic.object) + kDynamicGap);
        } else {
            request_end(hairpin.object, x0(dynamic.object) - kDynamicGap);
        }
    }

    /// Two hairpins that meet stop either side of a point between them.
    void split(ObjectId ending, ObjectId starting, bool link) {
        // Hairpins already at least this far apart need no cut.
        if (x1(ending) + kMeetingReach <= x0(starting)) {
            return;
        }
        const double lo = x0(ending) + kHairpinKeep;
        const double hi = x1(starting) - kHairpinKeep;
        // Together the two are too short to hold a split point, so neither is cut and, with `link`
        // set, no link is made.
        if (lo > hi) {
            return;
        }
        // With the first drawn from 0 to 10 and the second from 8 to 20, the limits are 1.25 and
        // 18.75 and the point is 9, so the first is asked to end at 8.75 and the second to start
        // at 9.25.
        const double at = std::clamp((x1(ending) + x0(starting)) / 2.0, lo, hi);
        if (link) {
            (void)builder_.push_relationship(RelationshipKind::ChainLink, ending, starting);
        }
        request_end(ending, at - kSplitGap);
        request_start(starting, at + kSplitGap);
    }

    // Builds the lookup maps for the steps after it: marks by line, the start and end of each
    // hairpin segment, and the note onsets of each voice.
    void source_intervals() {
        for (const ChainEndpoint& e : endpoints_) {
            if (e.object >= builder_.objects().size()) {
                continue;
            }
            if (e.anchored) {
                anchored_on_line_[line_of(e)].push_back(&e);
            }
            switch (e.kind) {
                case ChainEndpointKind::Dynamic:
                    dynamics_[system_line_of(e)].push_back(&e);
                    break;
                case ChainEndpointKind::HairpinStart:
                    // The end stays open for now, because the matching HairpinEnd may come later
                    // in the list. The loop below fills it in, and a hairpin without one keeps no
                    // end.
                    starts_[e.object] = {&e, std::nullopt};
                    break;
                case ChainEndpointKind::HairpinEnd:
                    ends_[e.object] = position_of(e);
                    if (e.anchored) {
                        anchored_ends_.insert(e.object);
                    }
                    break;
            }
        }
        for (auto& [hairpin, start] : starts_) {
            if (const auto end = ends_.find(hairpin); end != ends_.end()) {
                start.second = end->second;
            }
        }
        for (std::size_t p = 0; p < score_.parts.size(); ++p) {
            const auto& measures = score_.parts[p].measures;
            for (std::size_t m = 0; m < measures.size(); ++m) {
                for (const score::Event& event : measures[m].events) {
                    const bool note = std::holds_alternative<score::Note>(event.kind) ||
                                      std::holds_alternative<score::event::Chord>(event.kind);
                    if (note && score::rhythmic_duration(event) > Ratio()) {
                        // Events number staves from 1 and endpoints from 0, so staff 2 becomes 1.
                        // An event with staff 0 is counted on the first staff.
                        const std::uint8_t staff = event.staff == 0 ? 0 : event.staff - 1;
                        onsets_[{p, staff, event.voice}].insert({m, event.offset});
                    }
                }
            }
        }
    }

    // Both limits are exclusive: a note exactly at `after` or `before` does not count. A voice
    // without recorded onsets has none between.
    bool onset_between(const Voice& voice, const Position& after, const Position& before) const {
        const auto found = onsets_.find(voice);
        if (found == onsets_.end()) {
            return false;
        }
        const auto it = found->second.upper_bound(after);
        return it != found->second.end() && *it < before;
    }

    // Ends a hairpin at a dynamic placed before its written end, when no further note of the voice
    // starts between the two. The dynamic then marks the hairpin's goal rather than a level passed
    // on the way.
    void dynamics_inside_hairpins() {
        for (const auto& [hairpin, start] : starts_) {
            if (!start.second || !anchored_ends_.contains(hairpin)) {
                continue;
            }
            const ChainEndpoint& s = *start.first;
            const Position from = position_of(s);
            const Position to = *start.second;
            std::vector<std::pair<Position, const ChainEndpoint*>> candidates;
            const auto line = dynamics_.find({line_of(s), system(hairpin)});
            if (line == dynamics_.end()) {
                continue;
            }
            for (const ChainEndpoint* d : line->second) {
                const Position at = position_of(*d);
                // The dynamic must lie strictly inside; one at either end of the hairpin was dealt
                // with in `meet`. Without an overlap there is nothing to clear.
                if (!(from < at && at < to) ||
                    !object(d->object).shapes.clearance_shape.overlaps(object(hairpin).shapes.clearance_shape) ||
                    onset_between(voice_of(s), at, to)) {
                    continue;
                }
                candidates.emplace_back(at, d);
            }
            // The earliest dynamic decides, as the hairpin must stop before it. The stable sort
            // keeps endpoint order for equal positions.
            std::ranges::stable_sort(candidates, {}, &std::pair<Position, const ChainEndpoint*>::first);
            if (candidates.empty()) {
                continue;
            }
            const ChainEndpoint& dynamic = *candidates.front().second;
            (void)builder_.push_relationship(RelationshipKind::ChainLink, hairpin, dynamic.object);
            request_end(hairpin, x0(dynamic.object) - kDynamicGap);
        }
    }

    // Gives every segment of a continued hairpin the start and end of the whole, so `parallel` can
    // compare complete hairpins even where a system break divides them.
    void continuation_chains() {
        for (const auto& [hairpin, start] : starts_) {
            if (!start.first->anchored || continuations_.contains(hairpin)) {
                continue;
            }
            std::vector<ObjectId> chain{hairpin};
            std::set<ObjectId> seen{hairpin};
            // The `seen` set ends the walk if the continuations ever lead back to an earlier
            // segment.
            for (auto next = successor_.find(hairpin); next != successor_.end() && !seen.contains(next->second);
                 next = successor_.find(next->second)) {
                chain.push_back(next->second);
                seen.insert(next->second);
            }
            const auto last = starts_.find(chain.back());
            std::optional<Position> end = last != starts_.end() ? last->second.second : std::nullopt;
            if (!end) {
                if (const auto e = ends_.find(chain.back()); e != ends_.end()) {
                    end = e->second;
                }
            }
            if (!end) {
                continue;
            }
            const Position from = position_of(*start.first);
            // The first segment's id stands for the whole chain; `parallel` compares it to tell
            // segments of one hairpin from separate hairpins.
            for (const ObjectId member : chain) {
                chains_[member] = {hairpin, from, *end};
            }
        }
    }

    // One drawn hairpin segment with its normalised score positions, built only when both ends are
    // known.
    struct Interval {
        const ChainEndpoint* start;
        ObjectId object;
        Position from;
        Position to;
    };

    void hairpin_intervals() {
        std::vector<Interval> intervals;
        for (const auto& [hairpin, start] : starts_) {
            if (start.second) {
                intervals.push_back({start.first, hairpin, position_of(*start.first), *start.second});
            }
        }
        // Holds pointers into `intervals`, which must not grow from here on.
        std::map<Line, std::vector<const Interval*>> by_line;
        for (const Interval& interval : intervals) {
            by_line[line_of(*interval.start)].push_back(&interval);
        }
        for (const auto& [i, j] : pairs_that_may_act(intervals)) {
            // Pairs come in both orders. A parallel pair should be handled once, so the smaller id
            // goes first; `opposite` checks by itself which hairpin begins earlier.
            if (intervals[i].object < intervals[j].object) {
                parallel(intervals[i], intervals[j]);
            }
            opposite(intervals[i], intervals[j], by_line.at(line_of(*intervals[i].start)));
        }
    }

    /// The ordered pairs (i, j) of intervals that parallel or opposite hairpins can act on, sorted: both on one line
    /// and system, and starting together (parallel) or with drawn extents that meet (opposite). Every other pair
    /// does nothing, so the pairs run in the order of the full walk over the list without visiting all of them.
    std::vector<std::pair<std::size_t, std::size_t>> pairs_that_may_act(const std::vector<Interval>& intervals) const {
        std::map<SystemLine, std::vector<std::size_t>> by_system_line;
        for (std::size_t k = 0; k < intervals.size(); ++k) {
            by_system_line[{line_of(*intervals[k].start), system(intervals[k].object)}].push_back(k);
        }
        std::vector<std::pair<std::size_t, std::size_t>> pairs;
        const auto both = [&](std::size_t a, std::size_t b) {
            pairs.emplace_back(a, b);
            pairs.emplace_back(b, a);
        };
        for (const auto& [line, members] : by_system_line) {
            // Hairpins that start together are paired even when their drawn extents do not touch,
            // because `parallel` does not ask for contact.
            std::map<Position, std::vector<std::size_t>> by_start;
            for (const std::size_t k : members) {
                by_start[intervals[k].from].push_back(k);
            }
            for (const auto& [from, together] : by_start) {
                for (std::size_t a = 0; a < together.size(); ++a) {
                    for (std::size_t b = a + 1; b < together.size(); ++b) {
                        both(together[a], together[b]);
                    }
                }
            }
            // Drawn extents, of both shapes, swept from the left.
            std::vector<std::tuple<double, double, std::size_t>> spans;
            for (const std::size_t k : members) {
                const scene::ShapePair& shapes = object(intervals[k].object).shapes;
                // `opposite` tests the ink in one case and the clearance shape in the other, so
                // the box covers both; with either alone the sweep could miss a pair.
                const shape::Bounds box = shapes.shape.bounds().united(shapes.clearance_shape.bounds());
                spans.emplace_back(box.min_x, box.max_x, k);
            }
            std::ranges::sort(spans);
            for (std::size_t a = 0; a < spans.size(); ++a) {
                // Sorted by left edge, so the first span starting beyond the right edge of `a`
                // ends the search. For spans 0 to 10, 9 to 20 and 15 to 25, the sweep pairs the
                // first two and the last two, but not the first with the third.
                for (std::size_t b = a + 1; b < spans.size() && std::get<0>(spans[b]) <= std::get<1>(spans[a]); ++b) {
                    both(std::get<2>(spans[a]), std::get<2>(spans[b]));
                }
            }
        }
        // Two hairpins that start together and also overlap are added twice, so duplicates go.
        // Sorting also fixes the order in which links are pushed.
        std::ranges::sort(pairs);
        const auto [first, last] = std::ranges::unique(pairs);
        pairs.erase(first, last);
        return pairs;
    }

    bool same_line(const ChainEndpoint& a, const ChainEndpoint& b) const {
        return voice_of(a) == voice_of(b) && a.above == b.above;
    }

    // Records two hairpins of the same kind that start together on one line but belong to
    // different chains.
    void parallel(const Interval& i, const Interval& j) {
        const auto ci = chains_.find(i.object);
        const auto cj = chains_.find(j.object);
        if (ci == chains_.end() || cj == chains_.end() || std::get<0>(ci->second) == std::get<0>(cj->second) ||
            std::get<1>(ci->second) != std::get<1>(cj->second) || i.start->hairpin != j.start->hairpin ||
            !same_line(*i.start, *j.start) || i.from != j.from || system(i.object) != system(j.object)) {
            return;
        }
        // Hairpins with the same end as well get a relationship. Those with different ends are
        // only noted as a pair, provided they share some time; `clear_parallel_hairpins` starts
        // its repeated passes from these.
        if (std::get<2>(ci->second) == std::get<2>(cj->second) && i.to == j.to) {
            (void)builder_.push_relationship(RelationshipKind::ParallelHairpins, i.object, j.object);
        } else if (i.from < std::min(i.to, j.to)) {
            builder_.parallel_hairpin_pairs().insert({i.object, j.object});
        }
    }

    /// `line` holds the intervals of i's line, in list order.
    void opposite(const Interval& i, const Interval& j, std::span<const Interval* const> line) {
        // Both hairpins need real starts and ends and opposite directions. `i` must begin first
        // and end no later than `j`, which also rejects the reversed copy of each pair.
        if (!i.start->anchored || !j.start->anchored || !anchored_ends_.contains(i.object) ||
            !anchored_ends_.contains(j.object) || i.start->hairpin == j.start->hairpin ||
            !same_line(*i.start, *j.start) || !(i.from < j.from) || j.to < i.to ||
            system(i.object) != system(j.object)) {
            return;
        }
        // Three cases: a gap in the score between the two, handled here; an overlap in the score,
        // handled below; and `i` ending exactly where `j` starts, which `meet` has already joined.
        if (i.to < j.from) {
            // The score leaves a gap but the ink overlaps, as with extents 0 to 10 and 9 to 20. It
            // counts as a turn only if no note of the voice starts in the gap.
            const bool drawn_overlapping =
                x0(i.object) < x0(j.object) && x0(j.object) < x1(i.object) && x1(i.object) < x1(j.object);
            if (!drawn_overlapping || onset_between(voice_of(*i.start), i.to, j.from)) {
                return;
            }
            // Another mark from the end of `i` to the start of `j`, both included, means the two
            // do not turn directly into each other. The lookup succeeds because `i.start` is
            // anchored and so is in this list itself.
            for (const ChainEndpoint* e : anchored_on_line_.at(line_of(*i.start))) {
                if (e->object == i.object || e->object == j.object) {
                    continue;
                }
                const Position at = position_of(*e);
                if (!(at < i.to) && !(j.from < at)) {
                    return;
                }
            }
            for (const Interval* k : line) {
                // A third hairpin that begins before `j` and lasts beyond the end of `i` reaches
                // across the gap, so the turn would not stand alone.
                if (k->object != i.object && k->object != j.object && k->from < j.from && i.to < k->to) {
                    return;
                }
            }
            // Nothing is cut here; `clear_optical_turns` reads these pairs and does the
            // shortening.
            builder_.optical_turn_pairs().insert({i.object, j.object});
        } else if (j.from < i.to &&
                   object(i.object).shapes.clearance_shape.overlaps(object(j.object).shapes.clearance_shape)) {
            // The hairpins overlap in the score and in their clearance, so they are split at once;
            // `split` adds the link itself, as `meet` has not seen this pair.
            split(i.object, j.object, true);
        }
    }

    scene::EngravingSceneBuilder& builder_;
    const score::Score& score_;
    std::span<const ChainEndpoint> endpoints_;
    std::map<ObjectId, ObjectId> successor_;
    std::set<ObjectId> continued_;
    std::set<ObjectId> continuations_;
    std::map<std::size_t, Ratio> content_ends_;
    std::map<Position, Position> positions_;
    // Marks that stand at one place: part, staff, voice, side, system and normalised position.
    std::map<std::tuple<std::size_t, std::uint8_t, std::uint8_t, bool, std::uint32_t, Position>,
             std::vector<const ChainEndpoint*>>
        groups_;
    std::map<SystemLine, std::vector<const ChainEndpoint*>> dynamics_;
    // Leaves out ends cut by a system break and is not divided by system, unlike `dynamics_`.
    std::map<Line, std::vector<const ChainEndpoint*>> anchored_on_line_;
    // The start endpoint of each hairpin segment, with the segment's end position once known.
    std::map<ObjectId, std::pair<const ChainEndpoint*, std::optional<Position>>> starts_;
    std::map<ObjectId, Position> ends_;
    std::set<ObjectId> anchored_ends_;
    std::map<Voice, std::set<Position>> onsets_;
    // For each segment, the first segment's id, then the start and end of the whole hairpin.
    std::map<ObjectId, std::tuple<ObjectId, Position, Position>> chains_;
    std::map<ObjectId, Requests> requests_;
};

}  // namespace

// Endpoints whose object id lies outside the scene are skipped inside the linker; an empty list
// returns before anything is built.
void link_endpoints(scene::EngravingSceneBuilder& builder, const score::Score& score,
                    std::span<const ChainEndpoint> endpoints, const metrics::EngravingMetrics& metrics) {
    if (endpoints.empty()) {
        return;
    }
    Linker(builder, score, endpoints).run(metrics);
}

}  // namespace stavel_layout::autoplace
