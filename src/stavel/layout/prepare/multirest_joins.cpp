#include "stavel/layout/prepare/multirest_joins.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <variant>

namespace stavel_layout::prepare {

namespace {

namespace music = stavel_model::music;
namespace score = stavel_model::score;
using music::measure_style::MultipleRest;

const MultipleRest* multiple_rest(const score::Event& event) {
    const auto* style = std::get_if<music::MeasureStyle>(&event.kind);
    return style != nullptr ? std::get_if<MultipleRest>(style) : nullptr;
}

/// Staff number 0 stands for every staff of the part.
bool shares_a_staff(std::uint8_t a, std::uint8_t b) {
    return a == b || a == 0 || b == 0;
}

/// The measures a part's rest, started in measure `first` on `staff`, rests through: its count, cut short by the next
/// rest the part starts on that staff and by the part's end.
std::size_t end_of_rest(const score::Part& part, std::size_t first, std::uint8_t staff, std::uint32_t count) {
    const std::size_t end = std::min(part.measures.size(), first + std::size_t{count});
    for (std::size_t m = first + 1; m < end; ++m) {
        const bool restarts = std::ranges::any_of(part.measures[m].events, [staff](const score::Event& event) {
            return multiple_rest(event) != nullptr && shares_a_staff(event.staff, staff);
        });
        if (restarts) {
            return m;
        }
    }
    return end;
}

bool rests_throughout(const std::vector<bool>& resting, std::size_t first, std::size_t end) {
    return std::all_of(resting.begin() + static_cast<std::ptrdiff_t>(std::min(first, resting.size())),
                       resting.begin() + static_cast<std::ptrdiff_t>(std::min(end, resting.size())),
                       [](bool rests) { return rests; });
}

bool any_rest_meets_music(const score::Score& score, const std::vector<bool>& resting) {
    for (const score::Part& part : score.parts) {
        for (std::size_t m = 0; m < part.measures.size(); ++m) {
            for (const score::Event& event : part.measures[m].events) {
                const MultipleRest* rest = multiple_rest(event);
                if (rest != nullptr && !joins_no_measures(*rest) &&
                    !rests_throughout(resting, m, end_of_rest(part, m, event.staff, rest->count))) {
                    return true;
                }
            }
        }
    }
    return false;
}

bool has_rest_on_staff(const score::Measure& measure, std::uint8_t staff) {
    return std::ranges::any_of(measure.events, [staff](const score::Event& event) {
        return multiple_rest(event) != nullptr && event.staff == staff;
    });
}

/// Confines the rest at `event` of measure `first` to the stretches of its measures in which every staff rests.
void confine_rest(score::Part& part, std::size_t first, std::size_t event, std::size_t end,
                  const std::vector<bool>& resting) {
    // Rests are appended to later measures only, so this reference stays good.
    score::Event& written = part.measures[first].events[event];
    MultipleRest& rest = std::get<MultipleRest>(std::get<music::MeasureStyle>(written.kind));
    const std::uint8_t staff = written.staff;
    const std::uint8_t voice = written.voice;
    const std::optional<bool> use_symbols = rest.use_symbols;
    rest.count = 0;
    for (std::size_t m = first; m < end;) {
        if (m >= resting.size() || !resting[m]) {
            ++m;
            continue;
        }
        std::size_t stretch_end = m;
        while (stretch_end < end && stretch_end < resting.size() && resting[stretch_end]) {
            ++stretch_end;
        }
        const auto length = static_cast<std::uint32_t>(stretch_end - m);
        if (length >= 2) {
            if (m == first) {
                rest.count = length;
            } else if (!has_rest_on_staff(part.measures[m], staff)) {
                part.measures[m].events.push_back(
                    {music::MeasureStyle{MultipleRest{length, use_symbols}}, {}, staff, voice});
            }
        }
        m = stretch_end;
    }
}

void confine_part(score::Part& part, const std::vector<bool>& resting) {
    for (std::size_t m = 0; m < part.measures.size(); ++m) {
        // By index: a rest appended to a later measure never lands in this one.
        for (std::size_t e = 0; e < part.measures[m].events.size(); ++e) {
            const score::Event& event = part.measures[m].events[e];
            const MultipleRest* rest = multiple_rest(event);
            if (rest == nullptr || joins_no_measures(*rest)) {
                continue;
            }
            const std::size_t end = end_of_rest(part, m, event.staff, rest->count);
            if (!rests_throughout(resting, m, end)) {
                confine_rest(part, m, e, end, resting);
            }
        }
    }
}

}  // namespace

std::vector<bool> measures_every_staff_rests(const score::Score& score) {
    const std::size_t count = score.measure_count();
    std::vector<bool> resting(count, !score.parts.empty());
    for (const score::Part& part : score.parts) {
        const std::size_t staves = std::max<std::uint8_t>(part.staves, 1);
        // Indexed by staff number: the first measure past the rest each staff is in.
        std::vector<std::size_t> rest_until(staves + 1, 0);
        for (std::size_t m = 0; m < count; ++m) {
            if (m < part.measures.size()) {
                for (const score::Event& event : part.measures[m].events) {
                    const MultipleRest* rest = multiple_rest(event);
                    if (rest == nullptr) {
                        continue;
                    }
                    const std::size_t until = m + rest->count;
                    if (event.staff == 0) {
                        std::fill(rest_until.begin() + 1, rest_until.end(), until);
                    } else if (event.staff <= staves) {
                        rest_until[event.staff] = until;
                    }
                }
            }
            resting[m] = resting[m] && std::all_of(rest_until.begin() + 1, rest_until.end(),
                                                   [m](std::size_t until) { return m < until; });
        }
    }
    return resting;
}

std::optional<score::Score> multirests_where_every_staff_rests(const score::Score& score) {
    std::optional<score::Score> confined;
    // A stretch of one measure left to a confined rest shows its own rest, which can leave another staff's rest
    // over a measure where this staff is no longer under one; so the confining goes on until every rest lies where
    // every staff rests. Each round takes at least one measure from some staff's rests, so it ends.
    while (true) {
        const score::Score& current = confined ? *confined : score;
        const std::vector<bool> resting = measures_every_staff_rests(current);
        if (!any_rest_meets_music(current, resting)) {
            return confined;
        }
        if (!confined) {
            confined = score;
        }
        for (score::Part& part : confined->parts) {
            confine_part(part, resting);
        }
    }
}

}  // namespace stavel_layout::prepare
