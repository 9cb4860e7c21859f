/*
 * Walks the played events twice to build a sorted list of markers. The first walk settles which
 * part owns each rehearsal or navigation lane at a time and occurrence; the second gathers
 * expression texts from all parts and the other marks from owning parts. They must run in that
 * order and build their keys alike, because the second looks ownership up by key. Both trim their
 * map to the same limit by dropping the largest key, so the earliest entries survive. Conflicts
 * and the overflow are reported after both walks.
 */
#include "stavel/performance/plan/markers.h"

#include <map>
#include <string_view>
#include <tuple>

#include "base/checked.h"
#include "base/overloaded.h"
#include "stavel/performance/diagnostic_severity.h"
#include "stavel/performance/plan/lane_conflict.h"
#include "stavel/performance/plan/pass_filter.h"
#include "stavel/performance/plan/played_events.h"

namespace stavel_performance::plan {

namespace score = stavel_model::score;
namespace nav = stavel_model::score::navigation;
using stavel_model::identity::ComponentKind;

namespace {

// Lane names are compared as text inside the map keys, so renaming one can reorder the markers of
// one position: "coda" sorts before "expression", and that before "rehearsal".
constexpr std::string_view kRehearsalLane = "rehearsal";
constexpr std::string_view kExpressionLane = "expression";

// Lanes depend on the kind of action alone, so two codas with different contents compete for one
// lane. There is no catch-all case: a new kind of action needs its own entry here.
std::string_view lane_of(const score::NavigationAction& action) {
    return std::visit(base::overloaded{
                          [](const nav::DaCapo&) { return std::string_view("da-capo"); },
                          [](const nav::DalSegno&) { return std::string_view("dal-segno"); },
                          [](const nav::Segno&) { return std::string_view("segno"); },
                          [](const nav::Coda&) { return std::string_view("coda"); },
                          [](const nav::ToCoda&) { return std::string_view("to-coda"); },
                          [](const nav::Fine&) { return std::string_view("fine"); },
                          [](const nav::ForwardRepeat&) { return std::string_view("forward-repeat"); },
                      },
                      action);
}

/// What a marker shows, pointing into the score that outlives the collection.
using MarkerContent =
    std::variant<const score::direction::Rehearsal*, const score::direction::Words*, const score::NavigationAction*>;

// A candidate for owning a lane. The first walk offers rehearsal marks and navigation actions,
// never words.
struct Owner {
    SourceId source;
    MarkerContent content;
};

// Decides whether a losing part counts as a conflict. Rehearsal marks compare by text alone, while
// actions compare as whole values, so two actions in one lane can still differ. Contents of
// different kinds never match.
bool same_mark(const Owner& a, const Owner& b) {
    if (const auto* left = std::get_if<const score::direction::Rehearsal*>(&a.content)) {
        const auto* right = std::get_if<const score::direction::Rehearsal*>(&b.content);
        return right && (*left)->text == (*right)->text;
    }
    const auto* left = std::get_if<const score::NavigationAction*>(&a.content);
    const auto* right = std::get_if<const score::NavigationAction*>(&b.content);
    return left && right && **left == **right;
}

using OwnerKey = std::tuple<Ratio, std::uint32_t, std::string_view>;
using MarkerKey = std::tuple<Ratio, std::uint32_t, std::string_view, std::uint32_t, std::uint32_t, std::uint64_t>;

/// Navigation actions sound only on the passes their sound's pass list names.
bool actions_apply(const score::DirectionMark& direction, std::uint32_t pass) {
    // Without a pass list the actions apply on every pass; with one, just a match result equal to
    // true lets them through.
    return !direction.navigation.time_only || strict_pass_match(*direction.navigation.time_only, pass) == true;
}

// The ordinal is an index into either the direction's components or its actions, so both lists can
// yield 0 for one event; the component kind tells them apart.
SourceId marker_source(const PlayedEvent& event, std::size_t ordinal, ComponentKind kind) {
    return {event.part, event.measure, event.event, 0, kind, ordinal};
}

// Runs after trimming, on surviving markers, so the walks carry pointers and build no shared text
// for entries that get dropped.
PerformanceMarkerKind kind_of(const MarkerContent& content) {
    return std::visit(base::overloaded{
                          [](const score::direction::Rehearsal* rehearsal) -> PerformanceMarkerKind {
                              return marker_kind::Rehearsal{SharedText(rehearsal->text)};
                          },
                          [](const score::direction::Words* words) -> PerformanceMarkerKind {
                              return marker_kind::Expression{SharedText(words->text)};
                          },
                          [](const score::NavigationAction* action) -> PerformanceMarkerKind {
                              return marker_kind::Navigation{*action};
                          },
                      },
                      content);
}

/// What both passes over the played events share: the limit on kept groups and markers, whether either overflowed
/// it, and the peaks they reached.
struct MarkerBudget {
    // Applies to the owner map and the marker map separately, not to their sum.
    std::uint32_t limit = 0;
    bool overflowed = false;
    PlanUsage& usage;
};

using Owners = std::map<OwnerKey, LaneGroup<Owner>>;
using Markers = std::map<MarkerKey, std::pair<SourceId, MarkerContent>>;

/// The first pass: the part that owns each rehearsal mark and navigation action at a time and lane, the first
/// part to give one keeping it; an unsupported Fine is reported on the way.
Owners choose_owners(const score::Score& score, const navigation::PlayOrder& play_order, MarkerBudget& budget,
                     DiagnosticCollector& diagnostics) {
    Owners owners;
    const auto offer_owner = [&](const OwnerKey& key, Owner owner, std::uint32_t part) {
        // If part 2 offers "A" and then part 0 offers "B" at one key, part 0 keeps the lane and
        // part 2's "A" becomes the conflict; a later "C" from part 1 changes nothing. A second
        // mark from the kept part neither replaces the first nor conflicts. A key dropped for the
        // limit cannot return, since the remaining keys are all smaller, so each surviving group
        // has seen all its candidates.
        const std::size_t size =
            offer_to_lane(owners, key, owner, part, same_mark, SamePart::FirstStays, budget.limit, budget.overflowed);
        // The size is taken before trimming, so with a limit of 10 an eleventh key raises the peak
        // to 11.
        budget.usage.marker_groups_peak =
            std::max(budget.usage.marker_groups_peak, base::saturating_cast<std::uint32_t>(size));
    };
    walk_played_events(score, play_order, [&](const PlayedEvent& event) {
        const auto* direction = std::get_if<score::DirectionMark>(&event.value.kind);
        if (!direction) {
            return;
        }
        const Ratio qstamp = event.qstamp();
        // Part of the key so that marks at the same time in two occurrences, such as the end of
        // one and the start of the next, do not compete.
        const std::uint32_t occurrence = event.occurrence.index;
        for (std::size_t k = 0; k < direction->components.size(); ++k) {
            if (const auto* rehearsal = std::get_if<score::direction::Rehearsal>(&direction->components[k])) {
                offer_owner({qstamp, occurrence, kRehearsalLane},
                            {marker_source(event, k, ComponentKind::Rehearsal), rehearsal}, event.part);
            }
        }
        // Must come after the components: the pass list silences navigation actions, while
        // rehearsal marks still count on the excluded passes.
        if (!actions_apply(*direction, event.occurrence.pass)) {
            return;
        }
        const auto& actions = direction->navigation.actions;
        for (std::size_t k = 0; k < actions.size(); ++k) {
            const SourceId source = marker_source(event, k, ComponentKind::Other);
            // The warning does not drop the mark, which is still offered below. The second walk
            // does not repeat the check, so a played Fine is not reported twice.
            if (const auto* fine = std::get_if<nav::Fine>(&actions[k]); fine && fine->text != "yes") {
                push_plan_diagnostic_with(diagnostics, diagnostic_severity::kWarning, source,
                                          DiagnosticCode::plain(diagnostic_code::kUnsupportedFine),
                                          [&] { return diagnostic::UnsupportedFine{fine->text}; });
            }
            offer_owner({qstamp, occurrence, lane_of(actions[k])}, {source, &actions[k]}, event.part);
        }
    });
    return owners;
}

/// The second pass: every expression text, and the rehearsal marks and navigation actions of their owning parts,
/// in marker order up to the limit.
Markers gather_markers(const score::Score& score, const navigation::PlayOrder& play_order, const Owners& owners,
                       MarkerBudget& budget) {
    Markers markers;
    // A missing key means the limit dropped the group. That loses no marker the limit would have
    // kept: at least `limit` smaller groups remain, and each yields a marker that sorts earlier.
    const auto owns = [&](const OwnerKey& key, std::uint32_t part) {
        const auto found = owners.find(key);
        return found != owners.end() && found->second.kept_part == part;
    };
    const auto offer_marker = [&](const OwnerKey& key, const PlayedEvent& event, std::size_t k, ComponentKind kind,
                                  MarkerContent content) {
        const auto& [qstamp, occurrence, lane] = key;
        // Part, event and ordinal extend the owner key, so several marks of the owning part in one
        // lane are all kept, not just the one that won the lane.
        markers.insert_or_assign(MarkerKey{qstamp, occurrence, lane, event.part, event.event, k},
                                 std::pair(marker_source(event, k, kind), content));
        budget.usage.marker_candidates_peak =
            std::max(budget.usage.marker_candidates_peak, base::saturating_cast<std::uint32_t>(markers.size()));
        // Trimming after each insertion keeps the smallest keys whatever the walk order: with a
        // limit of 2 and times 0, 4, 2, the marker at 4 leaves.
        if (markers.size() > budget.limit) {
            markers.erase(std::prev(markers.end()));
            budget.overflowed = true;
        }
    };
    walk_played_events(score, play_order, [&](const PlayedEvent& event) {
        const auto* direction = std::get_if<score::DirectionMark>(&event.value.kind);
        if (!direction) {
            return;
        }
        const Ratio qstamp = event.qstamp();
        const std::uint32_t occurrence = event.occurrence.index;
        for (std::size_t k = 0; k < direction->components.size(); ++k) {
            const auto& component = direction->components[k];
            if (const auto* words = std::get_if<score::direction::Words>(&component)) {
                offer_marker({qstamp, occurrence, kExpressionLane}, event, k, ComponentKind::Expression, words);
            } else if (const auto* rehearsal = std::get_if<score::direction::Rehearsal>(&component)) {
                const OwnerKey key{qstamp, occurrence, kRehearsalLane};
                if (owns(key, event.part)) {
                    offer_marker(key, event, k, ComponentKind::Rehearsal, rehearsal);
                }
            }
        }
        if (!actions_apply(*direction, event.occurrence.pass)) {
            return;
        }
        const auto& actions = direction->navigation.actions;
        for (std::size_t k = 0; k < actions.size(); ++k) {
            const OwnerKey key{qstamp, occurrence, lane_of(actions[k])};
            if (owns(key, event.part)) {
                offer_marker(key, event, k, ComponentKind::Other, &actions[k]);
            }
        }
    });
    return markers;
}

// Follows key order, so warnings come out by time, then occurrence, then lane, at most one per
// group however many parts disagree.
void report_lane_conflicts(const Owners& owners, DiagnosticCollector& diagnostics) {
    for (const auto& [key, group] : owners) {
        if (group.conflict) {
            push_lane_conflict(diagnostics, std::get<2>(key), std::get<0>(key), group.kept_part, group.conflict->second,
                               group.conflict->first.source);
        }
    }
}

}  // namespace

std::vector<PerformanceMarker> collect_markers(const score::Score& score, const navigation::PlayOrder& play_order,
                                               std::uint32_t limit, bool strict, PlanUsage& usage,
                                               DiagnosticCollector& diagnostics, ResourceOverflowLedger& ledger) {
    MarkerBudget budget{limit, false, usage};
    const Owners owners = choose_owners(score, play_order, budget, diagnostics);
    const Markers markers = gather_markers(score, play_order, owners, budget);
    report_lane_conflicts(owners, diagnostics);
    std::vector<PerformanceMarker> result;
    result.reserve(markers.size());
    // The map already holds the promised order, so no sort is needed.
    for (const auto& [key, marker] : markers) {
        result.push_back({std::get<1>(key), marker.first, std::get<0>(key), kind_of(marker.second)});
    }
    if (budget.overflowed) {
        // Dropped entries are not counted, so limit + 1 stands for "more than the limit"; widening
        // first keeps the addition from wrapping at the largest 32-bit limit.
        ledger.record(PlanResource::Markers, limit, std::uint64_t{limit} + 1);
        if (!strict) {
            push_resource_limit_diagnostic(diagnostics, PlanResource::Markers, limit, std::uint64_t{limit} + 1);
        }
    }
    return result;
}

// Uses the same names as the collection keys, so ordering by this result agrees with the order of
// the collected markers.
std::string_view lane_name(const PerformanceMarkerKind& kind) {
    return std::visit(base::overloaded{
                          [](const marker_kind::Rehearsal&) { return kRehearsalLane; },
                          [](const marker_kind::Expression&) { return kExpressionLane; },
                          [](const marker_kind::Navigation& navigation) { return lane_of(navigation.action); },
                      },
                      kind);
}

}  // namespace stavel_performance::plan
