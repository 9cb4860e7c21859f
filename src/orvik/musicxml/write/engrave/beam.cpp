/*
 * Decides which flagged notes share a beam and which beam parts each note carries at each level.
 * plan() first places every input in the meter, then forms runs of neighbouring flagged notes, may
 * join full beats of plain eighths, drops lone notes, and last gives out level 1 and the deeper
 * levels. Inputs, facts and segments are read by the same index, so the three must stay parallel.
 * Lengths are integers with 1920 to the whole note, and no state is kept between calls.
 */
#include "orvik/musicxml/write/engrave/beam.h"

#include <algorithm>
#include <array>
#include <limits>
#include <string_view>

#include "base/checked.h"

namespace orvik_core::musicxml::engrave::beam {

namespace {

constexpr std::int64_t whole = 1920;
constexpr std::int64_t quarter = 480;

enum class GridKind { Compound, Simple, Short, Long };

// `unit` is the length of one note of the beat type and `measure` is `beats` of them: 6/8 gives
// 240 and 1440.
struct Grid {
    std::int64_t unit = quarter;
    std::int64_t measure = 0;
    std::uint32_t beats = 0;
    GridKind kind = GridKind::Simple;
};

// No grid comes out for a missing or zero meter, nor for a beat type that does not divide 1920,
// such as 256. The checks also keep `unit` and `measure` above 0, which the divisions in locate()
// need.
std::optional<Grid> grid_of(std::optional<MeterGrid> meter) {
    if (!meter || meter->beats == 0 || meter->beat_type == 0 || whole % meter->beat_type != 0) {
        return std::nullopt;
    }
    Grid grid;
    grid.beats = meter->beats;
    grid.unit = whole / meter->beat_type;
    grid.measure = grid.unit * meter->beats;
    // Tested before the beat type, so 6/4 is compound like 6/8 and 12/8, while 3/4 and 3/8, under
    // six beats, are not.
    if (meter->beats >= 6 && meter->beats % 3 == 0) {
        grid.kind = GridKind::Compound;
    } else if (meter->beat_type < 8) {
        grid.kind = GridKind::Simple;
    } else if (meter->beats <= 4) {
        grid.kind = GridKind::Short;
    } else {
        grid.kind = GridKind::Long;
    }
    return grid;
}

// Rounds down where C++ rounds towards zero, so a position before 0 lands in the measure before:
// -240 over 1920 gives -1, and floor_mod gives 1680.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

std::int64_t floor_mod(std::int64_t a, std::int64_t b) {
    return a - floor_div(a, b) * b;
}

/// Which sub-beat of its group a position lies in, with sub-beats no longer than `threshold`.
std::int64_t sub_beat(const Location& location, std::int64_t threshold) {
    std::int64_t length = std::max<std::int64_t>(location.group_length, 1);
    const std::int64_t s = location.subdivision;
    // Divides the group by its subdivision, then halves it until it fits the threshold or is odd.
    // A 4/4 beat of 480 with threshold 360 splits into parts of 240, so offsets 120 and 240 give 0
    // and 1; a 6/8 group of 720 splits into three of 240. A group within the threshold stays
    // whole.
    if (length > threshold && s != 0 && length % s == 0 && s <= length) {
        length /= s;
        for (int halvings = 0; length > threshold && length % 2 == 0 && halvings < 62; ++halvings) {
            length /= 2;
        }
    }
    return floor_div(location.offset, length);
}

// Halves with each level: 1440, 720, 360, 180. Levels 1 and 2 thus keep a quarter or
// dotted-quarter group whole, and from level 3 on it is split.
std::int64_t level_threshold(std::uint8_t level) {
    return level == 1 ? 1440 : (2880 >> level);
}

bool same_group(const Location& a, const Location& b) {
    return a.measure == b.measure && a.group_start == b.group_start;
}

constexpr auto saturating_add = base::saturating_add<std::int64_t>;

}  // namespace

// The index in the list plus one: "eighth" has 1 beam, "1024th" has 8. Other names, "quarter"
// among them, give 0, which plan() takes as not beamable.
std::uint8_t beam_count(std::string_view type_name) {
    static constexpr std::array<std::string_view, 8> flagged{"eighth", "16th",  "32nd",  "64th",
                                                             "128th",  "256th", "512th", "1024th"};
    for (std::size_t i = 0; i < flagged.size(); ++i) {
        if (flagged[i] == type_name) {
            return static_cast<std::uint8_t>(i + 1);
        }
    }
    return 0;
}

// Splits a position into measure, group and offset in the group. In 6/8, 2400 is in measure 1
// (2400 - 1440 = 960), in the group that starts at 720, at offset 240.
Location locate(std::optional<MeterGrid> meter, std::int64_t position) {
    const std::optional<Grid> grid = grid_of(meter);
    if (!grid) {
        // With no usable meter there are only quarter-long groups, told apart by their number
        // instead of their start: 600 gives group 1, offset 120.
        return Location{0, floor_div(position, quarter), quarter, 2, floor_mod(position, quarter)};
    }
    Location location;
    location.measure = floor_div(position, grid->measure);
    const std::int64_t f = floor_mod(position, grid->measure);
    const std::int64_t unit = grid->unit;
    switch (grid->kind) {
        case GridKind::Compound:
            location.group_length = 3 * unit;
            location.subdivision = 3;
            break;
        case GridKind::Simple:
            location.group_length = unit;
            location.subdivision = 2;
            break;
        case GridKind::Short:
            if (grid->beats == 3) {
                location.group_length = 3 * unit;
                location.subdivision = 3;
            } else {
                location.group_length = grid->beats == 1 ? unit : 2 * unit;
                location.subdivision = 2;
            }
            break;
        case GridKind::Long: {
            // In 7/8 the eighths 0 to 3 pair up and 4 to 6 form the last group, starting at 4 *
            // 240 = 960. The groups can differ in length, so this case returns before the even
            // division below the switch.
            const std::int64_t u = f / unit;
            const std::int64_t beats = grid->beats;
            if (beats % 2 == 1 && u >= beats - 3) {
                // An odd count ends with a group of three: 7/8 is 2+2+3.
                location.group_start = (beats - 3) * unit;
                location.group_length = 3 * unit;
                location.subdivision = 3;
            } else {
                location.group_start = (u - u % 2) * unit;
                location.group_length = 2 * unit;
                location.subdivision = 2;
            }
            location.offset = f - location.group_start;
            return location;
        }
    }
    location.group_start = (f / location.group_length) * location.group_length;
    location.offset = f - location.group_start;
    return location;
}

// Tells whether a group is exactly two plain eighths from the start of one metrical group, and
// gives the measure and the group's start divided by `divisor`. In 4/4, eighths at 960 and 1200
// give measure 0, beat 2.
std::optional<std::pair<std::int64_t, std::int64_t>> complete_eighth_beat(const std::vector<std::size_t>& group,
                                                                          const std::vector<BeamInput>& inputs,
                                                                          const std::vector<Facts>& facts,
                                                                          std::int64_t divisor) {
    if (group.size() != 2) {
        return std::nullopt;
    }
    const BeamInput& a = inputs[group[0]];
    const BeamInput& b = inputs[group[1]];
    const Location& la = facts[group[0]].location;
    const Location& lb = facts[group[1]].location;
    if (a.tuplet || b.tuplet || facts[group[0]].beams != 1 || facts[group[1]].beams != 1 || a.duration != 240 ||
        b.duration != 240 || !same_group(la, lb) || la.offset != 0 || lb.offset != 240) {
        return std::nullopt;
    }
    return std::pair{la.measure, la.group_start / divisor};
}

namespace {

using Groups = std::vector<std::vector<std::size_t>>;

/// Whether a flagged note continues the beam of the flagged note just before it.
bool continues_beam(const BeamInput& previous, const BeamInput& input, const Facts& previous_facts, const Facts& facts,
                    Grouping grouping) {
    // A start that goes back in time breaks the beam under either grouping.
    if (input.start < previous.start) {
        return false;
    }
    if (grouping == Grouping::AsWritten) {
        return input.joined;  // into a tuplet, out of one or from one to the next, as the text writes them
    }
    // Under the meter rule a tuplet beams only within itself, and its place in the beat does not
    // matter.
    if (previous.tuplet) {
        return input.tuplet == previous.tuplet;
    }
    return !input.tuplet && same_group(facts.location, previous_facts.location) &&
           sub_beat(facts.location, level_threshold(1)) == sub_beat(previous_facts.location, level_threshold(1));
}

/// Runs of flagged notes that continue each other's beam.
Groups beamable_runs(const std::vector<BeamInput>& inputs, const std::vector<Facts>& facts, Grouping grouping) {
    std::vector<std::vector<std::size_t>> groups;
    std::vector<std::size_t> current;  // the run so far, ending at the flagged note just before
    const auto close = [&] {
        if (!current.empty()) {
            groups.push_back(std::move(current));
            current.clear();
        }
    };
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        // A rest or a note without flags ends the run, so the indices of a group are consecutive.
        if (!facts[i].beamable) {
            close();
            continue;
        }
        if (!current.empty() &&
            !continues_beam(inputs[current.back()], inputs[i], facts[current.back()], facts[i], grouping)) {
            close();
        }
        current.push_back(i);
    }
    close();
    return groups;
}

/// Plain eighths that fill consecutive quarter beats join: four to a half bar in 2/4 and 4/4, six in 3/4.
Groups join_eighth_beats(Groups groups, const std::vector<BeamInput>& inputs, const std::vector<Facts>& facts,
                         std::uint32_t beats) {
    // In 4/4 a join starts only on beat 0 or 2, counted from 0, so beats 1 and 2 stay apart across
    // the middle of the bar. In 3/4 all three beats must be full, or none join.
    const std::int64_t n = beats == 3 ? 3 : 2;
    Groups merged;
    for (std::size_t g = 0; g < groups.size();) {
        const auto beat = complete_eighth_beat(groups[g], inputs, facts, quarter);
        bool joined = false;
        if (beat && beat->second % n == 0 && g + static_cast<std::size_t>(n) <= groups.size()) {
            joined = true;
            for (std::int64_t j = 1; j < n && joined; ++j) {
                const std::size_t next = g + static_cast<std::size_t>(j);
                const auto next_beat = complete_eighth_beat(groups[next], inputs, facts, quarter);
                // Same measure, the next beat in turn, and no input between the two groups.
                joined = next_beat && next_beat->first == beat->first && next_beat->second == beat->second + j &&
                         groups[next].front() == groups[next - 1].back() + 1;
            }
        }
        if (joined) {
            std::vector<std::size_t> all;
            for (std::int64_t j = 0; j < n; ++j) {
                const auto& part = groups[g + static_cast<std::size_t>(j)];
                all.insert(all.end(), part.begin(), part.end());
            }
            merged.push_back(std::move(all));
            g += static_cast<std::size_t>(n);
        } else {
            merged.push_back(std::move(groups[g]));
            ++g;
        }
    }
    return merged;
}

/// The hook of a lone note at a beam level: forward at the group's start, backward at its end, else by where the
/// note falls against the level's note value.
BeamValue hook_for(const std::vector<std::size_t>& group, std::size_t k, std::uint8_t level,
                   const std::vector<BeamInput>& inputs, const std::vector<Facts>& facts) {
    if (k == 0) {
        return BeamValue::ForwardHook;
    }
    if (k + 1 == group.size()) {
        return BeamValue::BackwardHook;
    }
    // A tuplet's note falls by the lengths of the tuplet's notes before it, whatever beat the tuplet starts on.
    const std::optional<std::uint32_t> tuplet = inputs[group[k]].tuplet;
    std::int64_t position = tuplet ? 0 : facts[group[k]].location.offset;
    if (tuplet) {
        for (std::size_t before = 0; before < k; ++before) {
            if (inputs[group[before]].tuplet == tuplet) {
                position = saturating_add(position, inputs[group[before]].duration);
            }
        }
    }
    // Twice the level's own note value: 240 for 16ths. A lone 16th inside a group and outside a
    // tuplet hooks forward at offset 240 and backward at 360.
    const std::int64_t step = whole >> (level + 1);
    return floor_mod(position, step) == 0 ? BeamValue::ForwardHook : BeamValue::BackwardHook;
}

/// Whether two notes of a group that reach a beam level share the beam of that level: the notes of one tuplet
/// always do, other notes when they stay in one sub-beat of the level.
bool inner_beam_continues(const BeamInput& last_input, const BeamInput& input, const Location& last,
                          const Location& here, std::uint8_t level) {
    if (input.tuplet && input.tuplet == last_input.tuplet) {
        return true;
    }
    return same_group(last, here) && sub_beat(here, level_threshold(level)) == sub_beat(last, level_threshold(level));
}

/// The beams of levels 2 and deeper inside one group: a run of notes that reach the level and stay in one
/// sub-beat (or in one tuplet) shares a beam, a lone note takes a hook.
void add_inner_levels(const std::vector<std::size_t>& group, const std::vector<BeamInput>& inputs,
                      const std::vector<Facts>& facts, Plan& result) {
    std::uint8_t deepest = 0;
    for (const std::size_t i : group) {
        deepest = std::max(deepest, facts[i].beams);
    }
    // Runs after plan() has pushed level 1, so each note's segments are in rising order. With beam
    // counts 2, 2, 1, 2 in one sub-beat, level 2 gives begin, end, nothing and a backward hook.
    for (std::uint8_t level = 2; level <= deepest; ++level) {
        for (std::size_t k = 0; k < group.size();) {
            if (facts[group[k]].beams < level) {
                ++k;
                continue;
            }
            std::size_t end = k + 1;
            while (end < group.size() && facts[group[end]].beams >= level &&
                   inner_beam_continues(inputs[group[end - 1]], inputs[group[end]], facts[group[end - 1]].location,
                                        facts[group[end]].location, level)) {
                ++end;
            }
            if (end - k >= 2) {
                for (std::size_t r = k; r < end; ++r) {
                    const BeamValue value = r == k         ? BeamValue::Begin
                                            : r + 1 == end ? BeamValue::End
                                                           : BeamValue::Continue;
                    result.segments[group[r]].push_back(BeamSegment{value, level});
                }
            } else {
                result.segments[group[k]].push_back(BeamSegment{hook_for(group, k, level, inputs, facts), level});
            }
            k = end;
        }
    }
}

}  // namespace

Plan plan(const std::vector<BeamInput>& inputs, std::uint32_t beats, std::uint32_t beat_type, Grouping grouping) {
    const MeterGrid meter{beats, beat_type};
    const std::optional<Grid> grid = grid_of(meter);
    std::vector<Facts> facts;
    facts.reserve(inputs.size());
    for (const BeamInput& input : inputs) {
        // The cap at 8 matches the highest count beam_count() gives and keeps the step in hook_for
        // above 0: 1920 >> 9 is 3.
        facts.push_back(Facts{locate(meter, input.start), std::min<std::uint8_t>(input.beam_count, 8),
                              input.beam_count > 0 && !input.is_rest});
    }
    Groups groups = beamable_runs(inputs, facts, grouping);
    // Only 2/4, 3/4 and 4/4 join beats; grouping as written keeps its runs.
    if (grouping == Grouping::ByMeter && grid && grid->kind == GridKind::Simple && grid->unit == quarter &&
        beats >= 2 && beats <= 4) {
        groups = join_eighth_beats(std::move(groups), inputs, facts, beats);
    }

    Plan result;
    result.segments.resize(inputs.size());
    // Must follow the join and precede the segments: a note alone gets no segment, and each group
    // left has a separate first and last note.
    std::erase_if(groups, [](const auto& group) { return group.size() < 2; });
    for (const std::vector<std::size_t>& group : groups) {
        for (std::size_t k = 0; k < group.size(); ++k) {
            const BeamValue value = k == 0                  ? BeamValue::Begin
                                    : k + 1 == group.size() ? BeamValue::End
                                                            : BeamValue::Continue;
            result.segments[group[k]].push_back(BeamSegment{value, 1});
        }
        add_inner_levels(group, inputs, facts, result);
    }
    result.groups = std::move(groups);
    return result;
}

Plan plan_run(std::vector<BeamInput> inputs) {
    // Counted as the notes of one tuplet are: together whatever the beats, by their lengths from the first.
    for (BeamInput& input : inputs) {
        // 0 is a real tuplet number here; an empty optional would mean no tuplet. `inputs` is the
        // function's own copy, so the caller's notes keep theirs.
        input.tuplet = 0;
    }
    // A 0/0 meter gives no grid, so no beats are joined either.
    return plan(inputs, 0, 0);
}

}  // namespace orvik_core::musicxml::engrave::beam
