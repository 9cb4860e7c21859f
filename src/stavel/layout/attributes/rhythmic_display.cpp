/*
 * Records how measure styles change the display of each staff's notes, then answers queries by
 * binary search. Building walks each part's events in order, updates a running state for the staff
 * an event names, and stores a full copy of that state after every measure style. A query
 * therefore needs only the last copy at or before its position, with no replay of earlier changes.
 */
#include "stavel/layout/attributes/rhythmic_display.h"

#include <algorithm>

#include "base/overloaded.h"

namespace stavel_layout::attributes {

namespace {

namespace music = stavel_model::music;
namespace measure_style = music::measure_style;
using stavel_model::ratio::Ratio;

}  // namespace

RhythmicDisplays RhythmicDisplays::build(const stavel_model::score::Score& score) {
    RhythmicDisplays displays;
    for (std::size_t p = 0; p < score.parts.size(); ++p) {
        std::map<std::uint8_t, State> states;
        const auto& measures = score.parts[p].measures;
        for (std::size_t m = 0; m < measures.size(); ++m) {
            // The search in rhythmic_display needs each staff's changes in ascending position, and
            // they are appended in the order this loop meets them.
            for (const auto* event : measures[m].sorted_events()) {
                const auto* style = std::get_if<music::MeasureStyle>(&event->kind);
                if (style == nullptr) {
                    continue;
                }
                // The state lives as long as the part, so a style started in one measure stays in
                // force in later ones until an event changes it. Each event alters one field and
                // leaves the others standing.
                State& state = states[event->staff];
                // A rest of 3 measures met in measure 4 sets rest_until to 7, covering measures 4,
                // 5 and 6. It needs no stop event, because the query compares its measure with
                // that bound.
                std::visit(base::overloaded{
                               [&](const measure_style::MultipleRest& rest) { state.rest_until = m + rest.count; },
                               [&](const measure_style::MeasureRepeat& repeat) {
                                   state.measure_repeat = repeat.phase == music::MeasureStylePhase::Start;
                               },
                               [&](const measure_style::BeatRepeat& repeat) {
                                   state.beat_repeat =
                                       repeat.phase == music::MeasureStylePhase::Start
                                           ? std::optional(rhythmic::BeatRepeat{repeat.slashes, repeat.use_dots})
                                           : std::nullopt;
                               },
                               [&](const measure_style::Slash& slash) {
                                   state.slash = slash.phase == music::MeasureStylePhase::Start
                                                     ? std::optional(rhythmic::Slash{slash.use_stems, slash.use_dots})
                                                     : std::nullopt;
                               },
                           },
                           *style);
                displays.changes_[{p, event->staff}].push_back({m, event->offset, state});
            }
        }
    }
    return displays;
}

RhythmicDisplay RhythmicDisplays::rhythmic_display(std::size_t part, std::size_t measure, std::uint8_t staff,
                                                   const Ratio& offset) const {
    const auto found = changes_.find({part, staff});
    if (found == changes_.end()) {
        return rhythmic::Normal{};
    }
    // Every measure style of earlier measures counts; in the asked measure, those at or before the offset.
    const auto& changes = found->second;
    const auto past = std::ranges::partition_point(changes, [&](const Change& change) {
        return change.measure < measure || (change.measure == measure && !(offset < change.offset));
    });
    if (past == changes.begin()) {
        return rhythmic::Normal{};
    }
    // Of several changes at one position this takes the last, whose state already includes the
    // earlier ones.
    const State& state = std::prev(past)->state;
    // Several styles can be in force at once, so the order of these tests sets the precedence: a
    // rest or measure repeat hides the notes even under a beat repeat or slashes, and a beat
    // repeat wins over slashes.
    if (measure < state.rest_until || state.measure_repeat) {
        return rhythmic::Suppressed{};
    }
    if (state.beat_repeat) {
        return *state.beat_repeat;
    }
    if (state.slash) {
        return *state.slash;
    }
    return rhythmic::Normal{};
}

}  // namespace stavel_layout::attributes
