/*
 * Sorts consecutive notes into beam groups by their primary marks, classifies the groups, and
 * picks a neighbouring phrase for a one-note hook group to follow. Grouping works on positions
 * alone, so callers map the indices back to their own notes. The choice of a phrase works on
 * descriptors that must stand in time order, because it searches outward from the hook and
 * measures gaps between onsets.
 */
#include "stavel/layout/beams/beam_context.h"

#include <algorithm>
#include <tuple>

#include "base/invariant.h"

namespace stavel_layout::beams {

namespace {

using stavel_model::notation::BeamMark;

bool is_hook(BeamMark mark) {
    return mark == BeamMark::ForwardHook || mark == BeamMark::BackwardHook;
}

// The values matter: `Before` compares lower than `After`, which settles equal gaps.
enum class Side : std::uint8_t { Before = 0, After = 1 };

// A phrase on one staff needs a hook on that same staff; a phrase across staves needs a hook group
// that also spans staves.
bool staves_agree(const BeamContextDescriptor& phrase, const BeamContextDescriptor& hook) {
    if (phrase.single_staff) {
        return hook.single_staff && hook.staff == phrase.staff;
    }
    return !hook.single_staff;
}

}  // namespace

std::optional<PrimaryPair> primary_pair(std::span<const stavel_model::notation::Beam> marks) {
    const auto found = std::ranges::find(marks, std::uint8_t{1}, &stavel_model::notation::Beam::number);
    if (found == marks.end()) {
        return std::nullopt;
    }
    return PrimaryPair{found->value, found->repeater};
}

// Begin, Continue, End, ForwardHook gives {0, 1, 2} and {3}. A note without a primary mark closes
// the open run, and a run still open at the end is kept if it has two notes.
std::vector<std::vector<std::size_t>> explicit_beam_group_indices(std::span<const std::optional<PrimaryPair>> pairs) {
    std::vector<std::vector<std::size_t>> groups;
    std::vector<std::size_t> run;
    const auto close = [&] {
        if (run.size() >= 2) {
            groups.push_back(std::move(run));
        }
        // Drops a run that was too short and also resets the vector after the move, so the next
        // run starts empty.
        run.clear();
    };
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const auto& pair = pairs[i];
        if (!pair) {
            close();
        } else if (pair->repeater || is_hook(pair->mark)) {
            close();
            groups.push_back({i});
        } else if (pair->mark == BeamMark::Begin) {
            close();
            run.push_back(i);
        } else if (pair->mark == BeamMark::Continue) {
            // No Begin is required: Continue, End at the start still forms a group of two.
            run.push_back(i);
        } else {
            // An end closes the run it ends; a lone end makes no group.
            run.push_back(i);
            close();
        }
    }
    close();
    return groups;
}

BeamContextKind context_kind(std::size_t entry_count, const std::optional<PrimaryPair>& first) {
    if (entry_count >= 2) {
        return BeamContextKind::Phrase;
    }
    if (first && (first->repeater || is_hook(first->mark))) {
        return BeamContextKind::SingleHook;
    }
    return BeamContextKind::Single;
}

Ratio contextual_beat(const stavel_model::music::TimeSignature& time) {
    const std::vector<Ratio> boundaries = time.beam_group_boundaries();
    if (boundaries.empty()) {
        return Ratio(1, 4);
    }
    // The first boundary is itself the length of the first group, counted from the start of the
    // measure. Boundaries 3/8 and 5/8 give lengths 3/8 and 1/4, so the result is 1/4.
    Ratio shortest = boundaries.front();
    for (std::size_t i = 1; i < boundaries.size(); ++i) {
        shortest = std::min(shortest, boundaries[i] - boundaries[i - 1]);
    }
    return shortest;
}

std::optional<std::size_t> nearest_compatible_beam_context(std::span<const BeamContextDescriptor> descriptors,
                                                           std::size_t position,
                                                           const stavel_model::music::TimeSignature& time,
                                                           GroupStemDirection stem_direction) {
    base::invariant(position < descriptors.size(), "a beam context lies in its key's descriptor list");
    const BeamContextDescriptor& group = descriptors[position];
    if (group.kind != BeamContextKind::SingleHook || !group.unfanned) {
        return std::nullopt;
    }
    std::optional<std::size_t> before;
    // The search stops at the first group that is not a hook, even if that one later proves
    // incompatible; no farther phrase is tried on that side.
    for (std::size_t i = position; i-- > 0;) {
        if (descriptors[i].kind != BeamContextKind::SingleHook) {
            before = i;
            break;
        }
    }
    std::optional<std::size_t> after;
    for (std::size_t i = position + 1; i < descriptors.size(); ++i) {
        if (descriptors[i].kind != BeamContextKind::SingleHook) {
            after = i;
            break;
        }
    }
    const Ratio beat = contextual_beat(time);
    std::optional<std::tuple<Ratio, Side, std::size_t>> best;
    const auto consider = [&](std::optional<std::size_t> candidate, Side side) {
        if (!candidate) {
            return;
        }
        const BeamContextDescriptor& phrase = descriptors[*candidate];
        // The gap runs from onset to onset, ignoring how long the notes sound. A hook at 1/2 after
        // a phrase whose last onset is 3/8 has a gap of 1/8.
        const Ratio gap = side == Side::Before ? group.start - phrase.end : phrase.start - group.end;
        const bool compatible =
            phrase.kind == BeamContextKind::Phrase && phrase.unfanned && staves_agree(phrase, group) &&
            std::ranges::includes(phrase.levels, group.levels) &&
            (stem_direction == GroupStemDirection::Mixed || stem_direction == phrase.stem_direction) && gap <= beat;
        if (!compatible) {
            return;
        }
        // Tuples compare by gap, then side, so the smaller gap wins and a tie goes to the phrase
        // before.
        const auto key = std::tuple(gap, side, *candidate);
        if (!best || key < *best) {
            best = key;
        }
    };
    consider(before, Side::Before);
    consider(after, Side::After);
    if (!best) {
        return std::nullopt;
    }
    return std::get<2>(*best);
}

}  // namespace stavel_layout::beams
