/*
 * Works out which notes take part in ties and slurs and which surrounding notes matter to them.
 * `plan_curves` first gathers the marked notes that have a solved notehead and sorts them into
 * score order, since pairing depends on meeting starts before their ends. Ties are paired as the
 * notes go by, slurs in one step afterwards, and both add to one set of paired notes. A second
 * sweep over all onsets then collects the context from the staves, events and voices those notes
 * touch.
 */
#include "stavel/layout/prepare/curve_planning.h"

#include <algorithm>
#include <array>
#include <map>
#include <numeric>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

namespace stavel_layout::prepare {

namespace {

using stavel_model::identity::ComponentKind;
using stavel_model::score::LifecyclePhase;

// Semitones of the steps C to B above the C of octave −1, so that a pitch is step + 12 × octave + alteration.
constexpr std::array<std::int64_t, 7> kStepSemitones{12, 14, 16, 17, 19, 21, 23};

const SimultaneousNoteInput& input_at(std::span<const PreparedOnset> onsets, PreparedCurveNodeRef node) {
    // The onset must have inputs, which holds for nodes made by the sweeps in `plan_curves`
    // because they skip onsets without any.
    return onsets[node.onset].inputs->at(node.input);
}

bool resolved(const PreparedOnset& onset, const SimultaneousNoteInput& input) {
    return onset.solved && onset.solved->notehead_of(input.source) != nullptr;
}

Ratio sounding_pitch(const stavel_model::music::Pitch& pitch) {
    // C in octave 4 gives 12 + 48 = 60. C sharp and D flat both come to 61, so a tie still pairs
    // when the spelling changes, and the ratio keeps fractional alterations exact.
    const std::int64_t semitones =
        kStepSemitones[static_cast<std::size_t>(pitch.step)] + 12 * std::int64_t{pitch.octave};
    return Ratio(semitones, 1) + pitch.alter;
}

SourceId event_notehead(const SourceId& source) {
    // The member is left at its default, so all notes of one chord share this identity.
    return {
        .part = source.part, .measure = source.measure, .event = source.event, .component = ComponentKind::Notehead};
}

// Pairs curve ends under one key: a start opens, a stop closes what is open, a continue closes and reopens.
template <class Key>
class Pairing {
  public:
    // Keeps a reference, so the set must outlive the pairing.
    explicit Pairing(std::set<PreparedCurveNodeRef>& paired) : paired_(paired) {}

    // A second start under the same key replaces the first, which then gains no partner from this
    // key.
    void start(const Key& key, PreparedCurveNodeRef node) { open_.insert_or_assign(key, node); }
    void stop(const Key& key, PreparedCurveNodeRef node) { close(key, node); }
    void carry_on(const Key& key, PreparedCurveNodeRef node) {
        // Without an open start a continue does nothing, and it does not open a curve either.
        if (close(key, node)) {
            open_.insert_or_assign(key, node);
        }
    }

  private:
    bool close(const Key& key, PreparedCurveNodeRef node) {
        const auto found = open_.find(key);
        // A stop with nothing open leaves its note unpaired.
        if (found == open_.end()) {
            return false;
        }
        paired_.insert(found->second);
        paired_.insert(node);
        open_.erase(found);
        return true;
    }

    std::map<Key, PreparedCurveNodeRef> open_;
    std::set<PreparedCurveNodeRef>& paired_;
};

template <class Mark, class Ends>
std::vector<std::size_t> ends_first(std::span<const Mark> marks, Ends ends) {
    std::vector<std::size_t> order(marks.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Marks in the order start, stop come out as 1, 0. A note in the middle of a chain thus closes
    // the earlier curve before it opens its own; the other way round its start would replace the
    // open one and the note would pair with itself. Being stable, the partition keeps the written
    // order within each group.
    std::ranges::stable_partition(order, [&](std::size_t k) { return ends(marks[k]); });
    return order;
}

}  // namespace

std::vector<std::size_t> pairing_order(std::span<const stavel_model::notation::TiedMark> marks) {
    return ends_first(marks, [](const stavel_model::notation::TiedMark& m) {
        return m.phase == LifecyclePhase::Stop || m.phase == LifecyclePhase::Continue;
    });
}

std::vector<std::size_t> pairing_order(std::span<const stavel_model::notation::SlurMark> marks) {
    return stavel_model::notation::slur_pairing_order(marks);
}

PreparedCurvePlan plan_curves(std::span<const PreparedOnset> onsets) {
    const auto curve_less = [&](PreparedCurveNodeRef a, PreparedCurveNodeRef b) {
        const PreparedOnset& first = onsets[a.onset];
        const PreparedOnset& second = onsets[b.onset];
        return std::tie(first.measure, first.position, first.part, input_at(onsets, a).source) <
               std::tie(second.measure, second.position, second.part, input_at(onsets, b).source);
    };
    std::vector<PreparedCurveNodeRef> candidates;
    std::vector<PreparedCurveNodeRef> tie_nodes;
    for (std::size_t o = 0; o < onsets.size(); ++o) {
        if (!onsets[o].inputs) {
            continue;
        }
        for (std::size_t i = 0; i < onsets[o].inputs->size(); ++i) {
            const SimultaneousNoteInput& input = (*onsets[o].inputs)[i];
            // A note without a solved notehead is left out even if it carries marks, so it can
            // neither open nor close a curve.
            if ((input.note.tied.empty() && input.note.slurs.empty()) || !resolved(onsets[o], input)) {
                continue;
            }
            candidates.push_back({o, i});
            if (!input.note.tied.empty()) {
                tie_nodes.push_back({o, i});
            }
        }
    }
    std::ranges::stable_sort(candidates, curve_less);
    std::ranges::stable_sort(tie_nodes, curve_less);

    using TieKey = std::tuple<std::size_t, std::uint8_t, Ratio, std::uint8_t>;
    std::set<PreparedCurveNodeRef> paired;
    Pairing<TieKey> ties(paired);
    std::vector<SlurMarkEnd> slur_marks;
    std::vector<PreparedCurveNodeRef> slur_nodes;
    for (const PreparedCurveNodeRef node : candidates) {
        const std::size_t part = onsets[node.onset].part;
        const SimultaneousNoteInput& input = input_at(onsets, node);
        for (const std::size_t k : pairing_order(input.note.tied)) {
            const auto& tie = input.note.tied[k];
            const TieKey key{part, input.voice, sounding_pitch(input.display_pitch), tie.number};
            switch (tie.phase) {
                case LifecyclePhase::Start:
                    ties.start(key, node);
                    break;
                case LifecyclePhase::Stop:
                    ties.stop(key, node);
                    break;
                case LifecyclePhase::Continue:
                    ties.carry_on(key, node);
                    break;
                case LifecyclePhase::LetRing:
                    // A let-ring tie has no second note, so it counts as paired by itself.
                    paired.insert(node);
                    break;
            }
        }
        for (const std::size_t k : pairing_order(input.note.slurs)) {
            const auto& slur = input.note.slurs[k];
            slur_marks.push_back({.part = part,
                                  .voice = input.voice,
                                  .measure = onsets[node.onset].measure,
                                  .onset = onsets[node.onset].position,
                                  .number = slur.number,
                                  .phase = slur.phase});
            // Runs parallel to `slur_marks`: entry i is the note that carries mark i. A note with
            // several slurs appears several times.
            slur_nodes.push_back(node);
        }
    }
    const auto slur_starts = pair_slur_marks(slur_marks);
    for (std::size_t i = 0; i < slur_starts.size(); ++i) {
        // A value at i is the index of the start that mark i pairs with. If mark 0 starts a slur
        // and mark 1 stops it, entry 1 holds 0, and the notes of both marks are added.
        if (slur_starts[i]) {
            paired.insert(slur_nodes[i]);
            paired.insert(slur_nodes[*slur_starts[i]]);
        }
    }
    PreparedCurvePlan plan;
    // Without a single paired note the whole plan stays empty, `tie_nodes` included.
    if (paired.empty()) {
        return plan;
    }
    plan.tie_nodes = std::move(tie_nodes);
    std::set<SourceId> tied_events;
    std::set<SlurLane> slur_lanes;
    std::set<std::pair<std::size_t, std::uint8_t>> curve_lanes;
    // Walks the sorted candidates and not the set, whose order is by onset and input index, so
    // that the nodes come out in score order.
    for (const PreparedCurveNodeRef node : candidates) {
        if (!paired.contains(node)) {
            continue;
        }
        plan.nodes.push_back(node);
        const PreparedOnset& onset = onsets[node.onset];
        const SimultaneousNoteInput& input = input_at(onsets, node);
        if (!input.note.tied.empty()) {
            tied_events.insert(event_notehead(input.source));
        }
        if (!input.note.slurs.empty()) {
            slur_lanes.insert({onset.part, input.voice});
        }
        // Keyed by staff and not by voice, so the context takes in the other voices on that staff
        // too.
        curve_lanes.insert({onset.part, input.staff});
    }
    for (std::size_t o = 0; o < onsets.size(); ++o) {
        if (!onsets[o].inputs) {
            continue;
        }
        for (std::size_t i = 0; i < onsets[o].inputs->size(); ++i) {
            const SimultaneousNoteInput& input = (*onsets[o].inputs)[i];
            // This sweep also takes notes without any marks. The staff test comes before both maps
            // below, so they hold only notes on staves with a node.
            if (!resolved(onsets[o], input) || !curve_lanes.contains({onsets[o].part, input.staff})) {
                continue;
            }
            const PreparedCurveNodeRef node{o, i};
            plan.context_nodes.push_back(node);
            if (const SourceId event = event_notehead(input.source); tied_events.contains(event)) {
                plan.tied_event_nodes[event].push_back(node);
            }
            if (const SlurLane lane{onsets[o].part, input.voice}; slur_lanes.contains(lane)) {
                plan.slur_lane_nodes[lane].push_back(node);
            }
        }
    }
    return plan;
}

}  // namespace stavel_layout::prepare
