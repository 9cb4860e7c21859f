#include "stavel/layout/prepare/multirest_splits.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <variant>
#include <vector>

#include "stavel/layout/prepare/opening_change.h"

namespace stavel_layout::prepare {

namespace {

namespace music = stavel_model::music;
namespace score = stavel_model::score;
using music::measure_style::MultipleRest;

/// Per measure of the score, whether any part changes clef, key or time in it.
std::vector<bool> measures_with_changes(const score::Score& score) {
    std::vector<bool> changes(score.measure_count(), false);
    for (const score::Part& part : score.parts) {
        for (std::size_t m = 0; m < part.measures.size() && m < changes.size(); ++m) {
            changes[m] = changes[m] || std::ranges::any_of(part.measures[m].events, changes_opening);
        }
    }
    return changes;
}

const MultipleRest* multiple_rest(const score::Event& event) {
    const auto* style = std::get_if<music::MeasureStyle>(&event.kind);
    return style != nullptr ? std::get_if<MultipleRest>(style) : nullptr;
}

/// The first measure after `first` that the rest counts and that changes the opening, if any.
std::optional<std::size_t> first_change_inside(const std::vector<bool>& changes, std::size_t first,
                                               std::uint32_t count) {
    const std::size_t end = std::min<std::size_t>(changes.size(), first + std::size_t{count});
    for (std::size_t m = first + 1; m < end; ++m) {
        if (changes[m]) {
            return m;
        }
    }
    return std::nullopt;
}

bool has_rest_on_staff(const score::Measure& measure, std::uint8_t staff) {
    return std::ranges::any_of(measure.events, [staff](const score::Event& event) {
        return multiple_rest(event) != nullptr && event.staff == staff;
    });
}

bool any_rest_meets_change(const score::Score& score, const std::vector<bool>& changes) {
    for (const score::Part& part : score.parts) {
        for (std::size_t m = 0; m < part.measures.size(); ++m) {
            for (const score::Event& event : part.measures[m].events) {
                const MultipleRest* rest = multiple_rest(event);
                if (rest != nullptr && first_change_inside(changes, m, rest->count)) {
                    return true;
                }
            }
        }
    }
    return false;
}

/// Splits the part's rests in measure order, so that a rest started at a change is split again at the next one.
void split_part(score::Part& part, const std::vector<bool>& changes) {
    for (std::size_t m = 0; m < part.measures.size(); ++m) {
        // By index: a rest appended to a later measure never lands in this one.
        for (std::size_t e = 0; e < part.measures[m].events.size(); ++e) {
            score::Event& event = part.measures[m].events[e];
            const MultipleRest* found = multiple_rest(event);
            if (found == nullptr) {
                continue;
            }
            const MultipleRest rest = *found;
            const auto change = first_change_inside(changes, m, rest.count);
            if (!change) {
                continue;
            }
            const auto before = static_cast<std::uint32_t>(*change - m);
            std::get<MultipleRest>(std::get<music::MeasureStyle>(event.kind)).count = before;
            if (*change >= part.measures.size()) {
                continue;
            }
            // The rest resumes over the measures it still counts that the part has: a count that runs past the
            // piece's last measure counts no measure beyond it.
            const auto left =
                static_cast<std::uint32_t>(std::min<std::size_t>(rest.count - before, part.measures.size() - *change));
            if (left < 2) {
                continue;
            }
            score::Measure& resumed = part.measures[*change];
            if (!has_rest_on_staff(resumed, event.staff)) {
                const std::uint8_t staff = event.staff;
                const std::uint8_t voice = event.voice;
                resumed.events.push_back({music::MeasureStyle{MultipleRest{left, rest.use_symbols}}, {}, staff, voice});
            }
        }
    }
}

}  // namespace

std::optional<score::Score> multirests_split_at_changes(const score::Score& score) {
    const std::vector<bool> changes = measures_with_changes(score);
    if (!any_rest_meets_change(score, changes)) {
        return std::nullopt;
    }
    score::Score split = score;
    for (score::Part& part : split.parts) {
        split_part(part, changes);
    }
    return split;
}

}  // namespace stavel_layout::prepare
