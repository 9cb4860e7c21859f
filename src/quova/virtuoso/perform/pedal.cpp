/*
 * Turns the pedal values predicted for each note into a list of controller changes. Events live in
 * one growing store, and every step passes lists of indices into it, so a change to an event is
 * seen by all lists that hold its index. predicted_pedals collects the events by kind, merges
 * those that coincide, joins starts with ends, fits refreshes and then cuts between them, and
 * appends the soft pedal last. The lists are ordered by score position first and by time second.
 */
#include "quova/virtuoso/perform/pedal.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "quova/virtuoso/perform/performance.h"
#include "quova/virtuoso/score/positions.h"

namespace quova_virtuoso::perform::pedal {

namespace {

// The pedal moves a little before the key so that it has taken effect when the note sounds.
constexpr double lead_time = 0.03;
// Seconds, measured from the first event of a group and not from the one before.
constexpr double merge_window = 0.03;
constexpr double collision_window = 0.03;
// A refresh or cut that falls this close before the next pedal-down is fitted in just after the pedal in force.
constexpr double tight_fit_window = 0.03;
constexpr double loose_fit_window = 0.15;
constexpr double tight_fit_delay = 0.03;
constexpr double loose_fit_delay = 0.06;
constexpr std::int64_t fitted_lift = 20;
constexpr std::int64_t fitted_hold = 68;
constexpr std::int64_t pedal_down = 64;  // values from here on hold the dampers off the strings
// A following event must reach this value to count as the next pedal-down, one more than the value
// that counts as down for the pedal in force.
constexpr std::int64_t pedal_fully_down = 65;
constexpr std::size_t cut_look_back = 19;

std::int64_t clamped(std::int64_t value) {
    return std::clamp<std::int64_t>(value, 0, 127);
}

// A cut lifts the pedal after a note when nothing sounding on reaches past its end and the next note starts later.
bool wants_cut(std::span<const WorkingNote> notes, std::size_t i) {
    const WorkingNote& note = notes[i];
    // A cut makes sense only if the pedal is down at the note's end and the predicted cut value
    // does not itself lie above the threshold.
    if (note.pedal_at_end < pedal_down || note.pedal_cut > pedal_down) {
        return false;
    }
    const std::int64_t end = note.end_position();
    // Looks at no more than the 19 notes before this one, or at all of them near the start: for i
    // = 5 that is five notes.
    for (std::size_t back = 1; back <= std::min(i, cut_look_back); ++back) {
        if (notes[i - back].end_position() > end) {
            return false;
        }
    }
    for (std::size_t j = i + 1; j < notes.size(); ++j) {
        const WorkingNote& later = notes[j];
        // A note that starts exactly where this one ends rules out a cut.
        if (later.position == end) {
            return false;
        }
        if (later.position < note.position && later.end_position() > end) {
            return false;
        }
        if (later.position > end) {
            return true;
        }
    }
    // No later note starts after this one's end, as with the last note of the score, so no cut is
    // made.
    return false;
}

}  // namespace

// Events are added but never removed, so an index stays valid for the life of the store. A
// reference into it may not survive the next append.
std::size_t Pedals::append(Pedal pedal) {
    events_.push_back(pedal);
    return events_.size() - 1;
}

std::vector<double> Pedals::positions(const Indices& list) const {
    std::vector<double> result;
    result.reserve(list.size());
    for (const std::size_t index : list) {
        result.push_back(static_cast<double>(events_[index].position));
    }
    return result;
}

// Reorders the indices and leaves the events where they are. Events with equal position and time
// keep their earlier order.
void Pedals::sort(Indices& list) const {
    std::ranges::stable_sort(list, [this](std::size_t a, std::size_t b) {
        const Pedal& x = events_[a];
        const Pedal& y = events_[b];
        if (x.position != y.position) {
            return x.position < y.position;
        }
        return x.time < y.time;
    });
}

Indices Pedals::collect_from_notes(std::span<const WorkingNote> notes, Kind kind) {
    Indices list;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const WorkingNote& w = notes[i];
        std::optional<Pedal> pedal;
        switch (kind) {
            case Kind::AtEnd:
                // Only the time is moved forward by the lead. The position stays at the note's
                // end, so grouping by position is unaffected.
                pedal = Pedal{w.pedal_at_end, w.end_seconds() - lead_time, w.end_position(), sustain_controller};
                break;
            case Kind::AtStart:
                pedal = Pedal{w.pedal_at_start, w.onset_seconds - lead_time, w.position, sustain_controller};
                break;
            case Kind::Refresh:
                // A refresh needs a pedal that is down at the start, a refresh value below the
                // threshold and an end value above the refresh value: 80, 20 and 70 qualify.
                if (w.pedal_refresh < pedal_down && w.pedal_at_start > pedal_down && w.pedal_at_end > w.pedal_refresh) {
                    pedal =
                        Pedal{w.pedal_refresh, w.onset_seconds + w.pedal_refresh_time, w.position, sustain_controller};
                }
                break;
            case Kind::Cut:
                if (wants_cut(notes, i)) {
                    pedal =
                        Pedal{w.pedal_cut, w.end_seconds() + w.pedal_cut_time, w.end_position(), sustain_controller};
                }
                break;
            case Kind::Soft:
                pedal = Pedal{w.soft_pedal, w.onset_seconds - lead_time, w.position, soft_controller};
                break;
        }
        if (pedal) {
            // The conditions above compare the raw predictions. Only the stored value is limited
            // to the controller range.
            pedal->value = clamped(pedal->value);
            list.push_back(append(*pedal));
        }
    }
    sort(list);
    return list;
}

// Merges events at the same position that lie close in time into a new event with the mean value
// and the earliest time. Values 60 and 70 become 65. The input must already be ordered by sort.
Indices Pedals::clean_overlapped(const Indices& sorted) {
    Indices result;
    std::size_t i = 0;
    while (i < sorted.size()) {
        const Pedal first = events_[sorted[i]];
        std::int64_t sum = first.value;
        std::size_t size = 1;
        double earliest = first.time;
        std::size_t last = sorted[i];
        for (std::size_t j = i + 1; j < sorted.size(); ++j) {
            const Pedal& other = events_[sorted[j]];
            if (other.position > first.position) {
                break;
            }
            // At one position, times 1.00, 1.02 and 1.04 give two groups: the first two merge, and
            // the third is 0.04 from the first and starts its own.
            if (other.position == first.position && std::abs(other.time - first.time) < merge_window) {
                sum += other.value;
                ++size;
                earliest = std::min(earliest, other.time);
                last = sorted[j];
            }
        }
        const Pedal& tail = events_[last];
        const double mean = static_cast<double>(sum) / static_cast<double>(size);
        result.push_back(append(Pedal{round_half_even(mean), earliest, tail.position, tail.controller}));
        // Within one position the list is ordered by time, so the merged events lie next to each
        // other and their number is the right step to the next group.
        i += size;
    }
    return result;
}

// Keeps a single event per position, the earliest, with its value unchanged. Nothing is averaged
// and no event is added to the store.
Indices Pedals::clean_refresh_or_cut(const Indices& sorted) const {
    Indices result;
    std::size_t i = 0;
    while (i < sorted.size()) {
        std::size_t earliest = sorted[i];
        std::size_t j = i + 1;
        while (j < sorted.size() && events_[sorted[j]].position == events_[sorted[i]].position) {
            if (events_[sorted[j]].time < events_[earliest].time) {
                earliest = sorted[j];
            }
            ++j;
        }
        result.push_back(earliest);
        i = j;
    }
    return result;
}

// Ends take precedence: a start is dropped when the end event found for its position is less than
// 0.03 seconds away. With an end at 2.00, a start at 2.02 is dropped and one at 2.05 is kept. All
// ends are kept.
Indices Pedals::add_without_collision(const Indices& ends, const Indices& starts) const {
    Indices result;
    if (!ends.empty()) {
        const auto end_positions = positions(ends);
        for (const std::size_t start : starts) {
            const Pedal& s = events_[start];
            const Pedal& end =
                events_[ends[score::positions::binary_index(end_positions, static_cast<double>(s.position))]];
            if (std::abs(end.time - s.time) >= collision_window) {
                result.push_back(start);
            }
        }
    } else {
        result = starts;
    }
    result.insert(result.end(), ends.begin(), ends.end());
    sort(result);
    return result;
}

// Places refreshes or cuts among the base events. Both x and b are references into the store and
// are edited in place, which is possible because nothing is appended during the loop. Without base
// events there is no pedal to lift, and the result is empty.
Indices Pedals::add_offsets(const Indices& base, const Indices& extra) {
    if (base.empty()) {
        return {};
    }
    const auto base_positions = positions(base);
    Indices result;
    for (const std::size_t x_index : extra) {
        Pedal& x = events_[x_index];
        const std::size_t at = score::positions::binary_index(base_positions, static_cast<double>(x.position));
        Pedal& b = events_[base[at]];
        // The pedal is already up at this point, so there is nothing to lift and the extra event
        // is dropped.
        if (b.value < pedal_down) {
            continue;
        }
        const Pedal* next = nullptr;
        for (std::size_t k = at + 1; k < base.size(); ++k) {
            if (events_[base[k]].value >= pedal_fully_down) {
                next = &events_[base[k]];
                break;
            }
        }
        // With no later pedal-down there is nothing to collide with, and the event keeps its own
        // time and value.
        if (next == nullptr) {
            result.push_back(x_index);
            continue;
        }
        // Take a pedal at 1.00 and the next pedal-down at 1.50. An event at 1.48 is moved to 1.03.
        // One at 1.40 misses the tight window but falls in the loose one and moves to 1.06. The
        // minimum in the loose case means an event is never made later than it was.
        if (x.time + tight_fit_window > next->time) {
            x.time = b.time + tight_fit_delay;
        } else if (x.time + loose_fit_window > next->time) {
            x.time = std::min(b.time + loose_fit_delay, x.time);
        } else {
            continue;
        }
        // A fitted event no longer uses its predicted value: the lift becomes 20 and the pedal
        // before it 68, which keeps the two on opposite sides of the threshold.
        x.value = fitted_lift;
        b.value = fitted_hold;
        result.push_back(x_index);
    }
    result.insert(result.end(), base.begin(), base.end());
    if (result.size() >= 2) {
        sort(result);
    }
    return result;
}

std::vector<PedalChange> predicted_pedals(std::span<const WorkingNote> notes) {
    Pedals pedals;
    const Indices ends = pedals.collect_from_notes(notes, Kind::AtEnd);
    const Indices starts = pedals.collect_from_notes(notes, Kind::AtStart);
    const Indices refreshes = pedals.collect_from_notes(notes, Kind::Refresh);
    const Indices cuts = pedals.collect_from_notes(notes, Kind::Cut);
    const Indices soft = pedals.collect_from_notes(notes, Kind::Soft);

    const Indices clean_ends = pedals.clean_overlapped(ends);
    const Indices clean_starts = pedals.clean_overlapped(starts);
    const Indices clean_soft = pedals.clean_overlapped(soft);
    const Indices clean_refreshes = pedals.clean_refresh_or_cut(refreshes);
    const Indices clean_cuts = pedals.clean_refresh_or_cut(cuts);

    Indices main = pedals.add_without_collision(clean_ends, clean_starts);
    // Refreshes go in before cuts, and the order matters: the second call searches a list that
    // already holds the refreshes, with their fitted times and values.
    main = pedals.add_offsets(main, clean_refreshes);
    main = pedals.add_offsets(main, clean_cuts);
    // Soft-pedal events follow all the sustain events and are not sorted in, so the returned list
    // as a whole is not in time order. The controller number tells the two apart.
    main.insert(main.end(), clean_soft.begin(), clean_soft.end());

    std::vector<PedalChange> result;
    result.reserve(main.size());
    for (const std::size_t index : main) {
        const Pedal& event = pedals.events()[index];
        result.push_back({event.controller, event.value, event.time});
    }
    return result;
}

}  // namespace quova_virtuoso::perform::pedal
