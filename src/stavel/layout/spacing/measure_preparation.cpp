#include "stavel/layout/spacing/measure_preparation.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

#include "base/checked.h"
#include "base/invariant.h"
#include "stavel/layout/spacing/attribute_widths.h"
#include "stavel/layout/spacing/inner_barlines.h"
#include "stavel/layout/spacing/marking_ink.h"
#include "stavel/layout/spacing/measure_events.h"
#include "stavel/layout/spacing/measure_graph.h"
#include "stavel/layout/spacing/measure_solve.h"
#include "stavel/layout/spacing/supplemental_ink.h"

namespace stavel_layout::spacing {

namespace {

namespace music = stavel_model::music;
namespace score_model = stavel_model::score;

// Clefs changing inside a measure are drawn smaller than at its start.
constexpr double kInnerClefSize = 0.8;
// Stand-in width of a repeat dot the font lacks.
constexpr double kRepeatDotFallback = 0.4;
// The least room between the repeat dots and the first column.
constexpr double kRepeatDotClearance = 0.25;

struct TickRequirements {
    Ratio shortest;
    std::map<InkKey, InkShape> ink;

    void merge_ink(const InkKey& key, double left, double right) {
        const auto [entry, added] = ink.try_emplace(key, InkShape{left, right});
        if (!added) {
            // A NaN on either side leaves the value standing.
            entry->second.left = std::isnan(left) ? entry->second.left : std::min(entry->second.left, left);
            entry->second.right = std::isnan(right) ? entry->second.right : std::max(entry->second.right, right);
        }
    }
};

struct AttributeGroup {
    std::vector<std::pair<music::Clef, double>> clefs;
    std::vector<std::pair<music::TimeSignature, double>> times;
    double key_width = 0.0;
};

double as_double(const Ratio& value) {
    return static_cast<double>(value.num) / static_cast<double>(value.den);
}

double glyph_width(const metrics::GlyphMetrics& glyph) {
    return std::max(glyph.advance_width, glyph.north_east.x - glyph.south_west.x);
}

double duration_width(const DurationSpacing& spacing, const Ratio& value) {
    return spacing.quarter_space * std::pow(spacing.duration_stretch_base, std::log2(as_double(Ratio(4, 1) * value)));
}

std::map<Ratio, AttributeGroup> attribute_groups(const MeasurePreparationInput& input, StaffScales& scales) {
    std::map<Ratio, AttributeGroup> groups;
    for (std::size_t p = 0; p < input.score.parts.size(); ++p) {
        const auto& part = input.score.parts[p];
        if (input.measure >= part.measures.size()) {
            continue;
        }
        for (const score_model::Event& event : part.measures[input.measure].events) {
            const Ratio offset = non_negative(event.offset);
            const std::uint8_t staff = event_staff(event, part);
            if (const auto* clef = std::get_if<music::Clef>(&event.kind)) {
                if (clef_stands_before_barline(input.measure, offset)) {
                    continue;
                }
                auto& clefs = groups[offset].clefs;
                const std::pair entry{*clef, scales.at(p, staff)};
                if (std::ranges::find(clefs, entry) == clefs.end()) {
                    clefs.push_back(entry);
                }
            } else if (const auto* key = std::get_if<music::KeySignature>(&event.kind)) {
                const auto shown = input.attributes.key_for_display(p, static_cast<std::uint8_t>(staff + 1),
                                                                    input.measure, offset, *key);
                auto& group = groups[offset];
                group.key_width = std::max(
                    group.key_width, key_signature_width(shown, input.style, input.metrics) * scales.at(p, staff));
            } else if (const auto* time = std::get_if<music::TimeSignature>(&event.kind)) {
                auto& times = groups[offset].times;
                const std::pair entry{*time, scales.at(p, staff)};
                if (std::ranges::find(times, entry) == times.end()) {
                    times.push_back(entry);
                }
            }
        }
        if (input.measure == 0) {
            // A staff that writes no clef at the score's start opens with the treble clef in force.
            const std::uint8_t staves = std::max<std::uint8_t>(part.staves, 1);
            for (std::uint8_t staff = 0; staff < staves; ++staff) {
                const auto clef = input.attributes.unwritten_opening_clef(p, static_cast<std::uint8_t>(staff + 1));
                if (!clef) {
                    continue;
                }
                auto& clefs = groups[Ratio()].clefs;
                const std::pair entry{*clef, scales.at(p, staff)};
                if (std::ranges::find(clefs, entry) == clefs.end()) {
                    clefs.push_back(entry);
                }
            }
        }
    }
    return groups;
}

/// The clefs that the next measure changes to at its start, one entry per clef and staff scale: they stand at the
/// end of this measure, before its closing barline.
AttributeGroup clefs_before_closing_barline(const MeasurePreparationInput& input, StaffScales& scales) {
    AttributeGroup group;
    const std::size_t next = input.measure + 1;
    for (std::size_t p = 0; p < input.score.parts.size(); ++p) {
        const auto& part = input.score.parts[p];
        if (next >= part.measures.size()) {
            continue;
        }
        for (const score_model::Event& event : part.measures[next].events) {
            const auto* clef = std::get_if<music::Clef>(&event.kind);
            if (clef == nullptr || !clef_stands_before_barline(next, event.offset)) {
                continue;
            }
            const std::pair entry{*clef, scales.at(p, event_staff(event, part))};
            if (std::ranges::find(group.clefs, entry) == group.clefs.end()) {
                group.clefs.push_back(entry);
            }
        }
    }
    return group;
}

bool plain_numeric(const music::TimeSignature& time) {
    const auto* measured = std::get_if<music::MeasuredTime>(&time.form);
    return measured != nullptr && measured->symbol == music::TimeSymbol::Normal && measured->components.size() == 1 &&
           measured->components.front().beats.size() == 1;
}

double group_width(const AttributeGroup& group, double clef_size, const MeasurePreparationInput& input) {
    const auto& style = input.style;
    const auto& metrics = input.metrics;
    double clef_width = 0.0;
    double clef_scale = 0.0;
    for (const auto& [clef, scale] : group.clefs) {
        const auto name = clef_glyph_name(clef);
        if (!name) {
            continue;
        }
        const auto glyph = metrics.glyph(*name);
        clef_width = std::max(clef_width, (glyph ? glyph_width(*glyph) : style.clef_width) * clef_size * scale);
        clef_scale = std::max(clef_scale, scale);
    }
    double time_room = 0.0;
    for (const auto& [time, scale] : group.times) {
        time_room = std::max(time_room, time_width(time, style, metrics) * scale);
    }
    if (clef_width > 0.0 && group.key_width <= 0.0 && time_room <= 0.0) {
        clef_width += clef_scale * clef_clearance(style);
    }
    double clef_to_time = 0.0;
    for (const auto& [clef, clef_scale] : group.clefs) {
        for (const auto& [time, time_scale] : group.times) {
            clef_to_time = std::max(clef_to_time, clef_time_spacing(clef, time, style, metrics, clef_size) *
                                                      std::max(clef_scale, time_scale));
        }
    }
    double overhang = 0.0;
    if (group.key_width > 0.0) {
        for (const auto& [time, scale] : group.times) {
            if (plain_numeric(time)) {
                overhang = std::max(
                    overhang, std::max(-time_signature_left_ink(time, metrics, style.time_sig_width), 0.0) * scale);
            }
        }
    }
    return time_room + clef_width + std::max(group.key_width + overhang, clef_to_time) +
           attribute_value_gaps(clef_width > 0.0, group.key_width > 0.0, time_room > 0.0);
}

bool has_authored_position(const stavel_model::notation::ManualPosition& position) {
    return position.default_x || position.default_y || position.relative_x || position.relative_y;
}

/// The room a start repeat takes before the first column: its thick and thin lines and dots.
double start_repeat_room(const MeasurePreparationInput& input) {
    for (const auto& part : input.score.parts) {
        if (input.measure >= part.measures.size()) {
            continue;
        }
        for (const score_model::BarlineMark& barline : part.measures[input.measure].barlines) {
            if (barline.print_object && barline.location == score_model::BarlineLocation::Left && barline.repeat &&
                barline.repeat->direction == score_model::RepeatDirection::Forward &&
                !has_authored_position(barline.position)) {
                const auto& defaults = input.metrics.engraving_defaults();
                const auto dot = input.metrics.glyph("repeatDot");
                const double dot_width = dot ? dot->north_east.x - dot->south_west.x : kRepeatDotFallback;
                return defaults.thick_barline_thickness + defaults.thin_thick_barline_separation +
                       defaults.thin_barline_thickness + defaults.thin_barline_thickness +
                       defaults.repeat_barline_dot_separation + dot_width +
                       std::max(defaults.thin_thick_barline_separation, kRepeatDotClearance);
            }
        }
    }
    return 0.0;
}

/// The room an end repeat takes in front of its barline beyond a plain barline's line: its dots and its second line,
/// so that the last note stands as far from the dots as from a plain barline.
double end_repeat_room(const MeasurePreparationInput& input) {
    for (const auto& part : input.score.parts) {
        if (input.measure >= part.measures.size()) {
            continue;
        }
        for (const score_model::BarlineMark& barline : part.measures[input.measure].barlines) {
            if (barline.print_object && barline.location == score_model::BarlineLocation::Right && barline.repeat &&
                barline.repeat->direction == score_model::RepeatDirection::Backward &&
                !has_authored_position(barline.position)) {
                const double reach = barline_reach(barline, input.metrics).left;
                return std::max(reach - input.metrics.engraving_defaults().thin_barline_thickness, 0.0);
            }
        }
    }
    return 0.0;
}

bool holds_dashes(const score_model::DirectionMark& mark) {
    return std::ranges::any_of(mark.components, [](const score_model::DirectionComponent& component) {
        const auto* line = std::get_if<score_model::direction::Line>(&component);
        return line != nullptr && std::holds_alternative<score_model::line_kind::Dashes>(line->kind);
    });
}

bool below(std::optional<stavel_model::notation::Placement> own,
           std::optional<stavel_model::notation::Placement> direction) {
    const auto placement = own ? own : direction;
    return placement == stavel_model::notation::Placement::Below;
}

/// Words followed by dashes that end in this measure: the words need their room before the dashes stop.
std::vector<WordSpanRequirement> word_continuation_requirements(const MeasurePreparationInput& input) {
    prepare::ShapeCache cache;
    std::vector<WordSpanRequirement> requirements;
    struct OpenSpan {
        Ratio start;
        HorizontalObjectAnchor anchor;
        shape::Bounds words;
    };
    for (std::size_t p = 0; p < input.score.parts.size(); ++p) {
        const auto& part = input.score.parts[p];
        if (input.measure >= part.measures.size()) {
            continue;
        }
        std::map<std::pair<std::uint8_t, std::uint8_t>, OpenSpan> open;
        for (const score_model::Event& event : part.measures[input.measure].events) {
            const auto* mark = std::get_if<score_model::DirectionMark>(&event.kind);
            if (mark == nullptr || !holds_dashes(*mark)) {
                continue;
            }
            const auto shapes = direction_marking_shapes(mark->components, input.metrics, cache);
            const Ratio offset = non_negative(event.offset);
            struct Remembered {
                shape::Bounds box;
                HorizontalObjectAnchor anchor = HorizontalObjectAnchor::Grid;
                bool below = false;
            };
            bool remembered = false;
            Remembered words;
            for (std::size_t c = 0; c < mark->components.size(); ++c) {
                const auto& component = mark->components[c];
                if (const auto* text = std::get_if<score_model::direction::Words>(&component)) {
                    const auto ink = std::ranges::find(shapes, c, &DirectionShape::component);
                    remembered = ink != shapes.end() && !text->position.default_x;
                    if (remembered) {
                        words = Remembered{ink->shape.bounds(), ink->anchor, below(text->placement, mark->placement)};
                    }
                    continue;
                }
                const auto* line = std::get_if<score_model::direction::Line>(&component);
                if (line == nullptr || !std::holds_alternative<score_model::line_kind::Dashes>(line->kind)) {
                    continue;
                }
                const std::pair key{event.staff, line->number};
                if (line->phase == stavel_model::notation::SpannerPhase::Start) {
                    if (remembered && words.below == below(line->placement, mark->placement)) {
                        open.insert_or_assign(key, OpenSpan{offset, words.anchor, words.box});
                    }
                    continue;
                }
                const auto found = open.find(key);
                if (found == open.end()) {
                    continue;
                }
                const OpenSpan span = found->second;
                open.erase(found);
                if (span.start < offset && !line->position.default_x) {
                    const std::uint8_t staff = static_cast<std::uint8_t>(event.staff == 0 ? 0 : event.staff - 1);
                    requirements.push_back(WordSpanRequirement{
                        p, staff, line->number, span.start, offset,
                        span.words.min_x - line->position.relative_x.value_or(0.0),
                        span.words.max_x - span.words.min_x + 0.5 + 0.6,
                        staff_scale_at(input.staff_profiles, input.style, p, event.staff, input.context_measure),
                        span.anchor});
                }
            }
        }
    }
    return requirements;
}

bool marked_implicit(const MeasurePreparationInput& input) {
    return std::ranges::any_of(input.score.parts, [&](const score_model::Part& part) {
        return input.measure < part.measures.size() && part.measures[input.measure].implicit;
    });
}

using Ticks = std::map<Ratio, TickRequirements>;

/// The measure's time columns and what each needs: the shortest duration that starts there and the ink of each
/// staff. Lyrics and marks come first, so that a column they open counts a quarter as its shortest duration; the
/// ends of word continuations inside the measure open columns too.
Ticks collect_ticks(const MeasurePreparationInput& input, std::span<const SupplementalGridShape> supplemental,
                    std::span<const WordSpanRequirement> word_spans) {
    Ticks ticks;
    for (const SupplementalGridShape& record : supplemental) {
        auto& requirements = ticks.try_emplace(record.time, TickRequirements{Ratio(1, 4), {}}).first->second;
        const auto& box = record.shape.bounds();
        requirements.merge_ink({record.part, record.staff}, record.manual ? 0.0 : box.min_x,
                               record.manual ? 0.0 : box.max_x);
    }
    for (const PreparedGridShape& grid : input.grid_shapes) {
        const auto [entry, added] = ticks.try_emplace(grid.time, TickRequirements{Ratio(1, 4), {}});
        if (added) {
            entry->second.shortest = grid.has_duration ? grid.duration : Ratio(1, 4);
        } else if (grid.has_duration) {
            entry->second.shortest = std::min(entry->second.shortest, grid.duration);
        }
        entry->second.merge_ink({grid.part, grid.staff}, grid.shape.bounds().min_x, grid.shape.bounds().max_x);
    }
    for (const WordSpanRequirement& span : word_spans) {
        for (const Ratio& time : {span.start, span.stop}) {
            if (!(time < Ratio()) && time < input.nominal_duration) {
                ticks.try_emplace(time, TickRequirements{Ratio(1, 4), {}});
            }
        }
    }
    return ticks;
}

struct AttributeRoom {
    double leading = 0;                 ///< the measure's leading, widened by changes at its start
    double opening_changes = 0;         ///< how much the changes at its start widen it
    std::vector<AttributeWidth> inner;  ///< the changes later in the measure, in time order
    double before_barline = 0;          ///< the clefs of the next measure's start, after the last column
};

/// Attribute changes at the start widen the leading, as a start repeat does; later ones stand in front of their
/// column, and the clefs that the next measure opens with after the last column.
AttributeRoom attribute_room(const MeasurePreparationInput& input, StaffScales& scales) {
    const auto& style = input.style;
    AttributeRoom room{style.measure_leading_space, {}};
    for (const auto& [time, group] : attribute_groups(input, scales)) {
        const bool at_start = time == Ratio();
        const double width = group_width(group, at_start ? 1.0 : kInnerClefSize, input);
        if (at_start) {
            room.leading = std::max(room.leading, style.measure_leading_space + width + opening_clearance(style));
        } else {
            const bool key_or_time = group.key_width > 0.0 || !group.times.empty();
            room.inner.emplace_back(time, width + inner_change_clearance(key_or_time, style));
        }
    }
    room.opening_changes = room.leading - style.measure_leading_space;
    room.leading += start_repeat_room(input);
    const AttributeGroup next_clefs = clefs_before_closing_barline(input, scales);
    if (!next_clefs.clefs.empty()) {
        room.before_barline = group_width(next_clefs, kInnerClefSize, input);
    }
    return room;
}

/// Each column's widest ink, and its width: that ink or its shortest duration's spacing, whichever is wider.
void measure_columns(const Ticks& ticks, PreparedMeasureX& prepared) {
    for (const auto& [time, requirements] : ticks) {
        prepared.ticks.push_back(time);
        double widest = 0.0;
        for (const auto& [key, ink] : requirements.ink) {
            widest = std::max(widest, ink.right - ink.left);
        }
        prepared.tick_ink_widths.push_back(widest);
        prepared.tick_widths.push_back(std::max(widest, duration_width(prepared.spacing, requirements.shortest)));
    }
}

/// A barline written inside the measure in one part: its time and how far its ink reaches either side of its x.
struct BarlineInk {
    Ratio time;
    std::size_t part = 0;
    BarlineReach reach;
};

/// The printed barlines that stand inside the measure, one a time and part (the widest where a part writes two).
std::vector<BarlineInk> inner_barline_ink(const MeasurePreparationInput& input) {
    std::vector<BarlineInk> barlines;
    for (std::size_t p = 0; p < input.score.parts.size(); ++p) {
        const auto& part = input.score.parts[p];
        if (input.measure >= part.measures.size()) {
            continue;
        }
        for (const score_model::BarlineMark& mark : part.measures[input.measure].barlines) {
            if (!mark.print_object || mark.location != score_model::BarlineLocation::Middle) {
                continue;
            }
            const BarlineInk ink{non_negative(mark.offset), p, barline_reach(mark, input.metrics)};
            const auto same = std::ranges::find_if(
                barlines, [&](const BarlineInk& b) { return b.time == ink.time && b.part == ink.part; });
            if (same == barlines.end()) {
                barlines.push_back(ink);
            } else if (ink.reach.left + ink.reach.right > same->reach.left + same->reach.right) {
                *same = ink;
            }
        }
    }
    return barlines;
}

/// What stands in front of a column: the attribute changes of one time, or the barlines of one time, which stand
/// before the changes written with them.
struct InnerChange {
    Ratio time;
    double width = 0.0;
    bool barline = false;
};

std::vector<InnerChange> inner_changes(std::span<const AttributeWidth> attribute_changes,
                                       std::span<const BarlineInk> barlines, const style::LayoutStyle& style) {
    std::vector<InnerChange> changes;
    for (const auto& [time, width] : attribute_changes) {
        changes.push_back({time, width, false});
    }
    std::map<Ratio, double> barline_room;
    for (const BarlineInk& barline : barlines) {
        double& room = barline_room[barline.time];
        room = std::max(room, inner_barline_room(barline.reach, style));
    }
    for (const auto& [time, room] : barline_room) {
        changes.push_back({time, room, true});
    }
    std::ranges::stable_sort(changes, [](const InnerChange& a, const InnerChange& b) {
        return a.time != b.time ? a.time < b.time : a.barline && !b.barline;
    });
    return changes;
}

struct ChangeRoom {
    std::vector<double> tick_extra;  ///< the room of the changes in front of each column
    double end_extra = 0.0;          ///< the room of changes after the last column
    /// For the barlines of each time, the room of the changes that stand after them in front of the same column.
    std::map<Ratio, double> after_barlines;
};

/// Puts each inner change in front of the first column at or after it and records, for placement, the room that
/// the changes stacked in front of one column take.
ChangeRoom place_inner_changes(std::span<const InnerChange> changes, PreparedMeasureX& prepared) {
    const std::size_t n = prepared.ticks.size();
    ChangeRoom room{std::vector<double>(n, 0.0), 0.0, {}};
    std::vector<std::optional<std::size_t>> change_tick;
    for (const InnerChange& change : changes) {
        const auto at = std::ranges::lower_bound(prepared.ticks, change.time);
        if (at == prepared.ticks.end()) {
            room.end_extra += change.width;
            change_tick.emplace_back();
        } else {
            const auto index = static_cast<std::size_t>(at - prepared.ticks.begin());
            room.tick_extra[index] += change.width;
            change_tick.emplace_back(index);
        }
    }
    // From the last change to the first: a change whose column already carries room records that room at its own
    // time, so placement can stack the changes standing in front of one column.
    std::vector<double> running(n, 0.0);
    double running_at_end = 0.0;
    for (std::size_t c = changes.size(); c-- > 0;) {
        double& total = change_tick[c] ? running[*change_tick[c]] : running_at_end;
        if (changes[c].barline) {
            room.after_barlines[changes[c].time] = total;
        } else if (change_tick[c] && total > 0.0) {
            prepared.attribute_widths.emplace_back(changes[c].time, total);
        }
        total += changes[c].width;
    }
    if (n > 0 && running[0] > 0.0) {
        prepared.attribute_widths.emplace_back(Ratio(), running[0]);
    }
    std::ranges::stable_sort(prepared.attribute_widths, {}, &AttributeWidth::first);
    return room;
}

/// How far the part's note ink reaches left of the column at this time.
double left_reach(std::span<const PreparedGridShape> grid_shapes, std::size_t part, const Ratio& time) {
    double left = 0.0;
    for (const PreparedGridShape& grid : grid_shapes) {
        if (grid.part == part && grid.time == time) {
            const double x = grid.shape.bounds().min_x;
            left = std::isnan(x) ? left : std::min(left, x);
        }
    }
    return -left;
}

/// Where each barline inside the measure stands before the column it precedes: after the room of the changes
/// written with it and the room it keeps from the notes, clear of everything the part draws left of that column.
void place_inner_barlines(std::span<const BarlineInk> barlines, const ChangeRoom& room,
                          const MeasurePreparationInput& input, PreparedMeasureX& prepared) {
    for (const BarlineInk& barline : barlines) {
        const auto at = std::ranges::lower_bound(prepared.ticks, barline.time);
        const double reach = at == prepared.ticks.end() ? 0.0 : left_reach(input.grid_shapes, barline.part, *at);
        const double before =
            reach + room.after_barlines.at(barline.time) + inner_barline_gap_after(input.style) + barline.reach.right;
        prepared.inner_barlines.push_back(
            InnerBarline{barline.time, base::saturating_cast<std::uint32_t>(barline.part), before});
    }
}

/// The style's minimum width; an implicit measure that is only partly filled gets its share of it.
double minimum_measure_width(const MeasurePreparationInput& input, bool implicit) {
    double minimum_width = input.style.min_measure_width;
    if (implicit) {
        const Ratio used = content_used(input.score, input.measure);
        if (Ratio() < used && used < input.nominal_duration) {
            minimum_width *= as_double(used) / as_double(input.nominal_duration);
        }
    }
    return minimum_width;
}

/// One segment a column, lasting to the next column (or its shortest duration at the last).
std::vector<PreparedSharedSegment> shared_segments(const MeasurePreparationInput& input, const Ticks& ticks,
                                                   std::span<const Ratio> times, std::span<const double> tick_extra) {
    const std::size_t n = times.size();
    std::vector<PreparedSharedSegment> segments;
    segments.reserve(n);
    for (std::size_t j = 0; j < n; ++j) {
        const Ratio& shortest = ticks.at(times[j]).shortest;
        Ratio duration = shortest;
        if (j + 1 < n) {
            const Ratio gap = times[j + 1] - times[j];
            if (Ratio() < gap) {
                duration = gap;
            }
        }
        segments.push_back(PreparedSharedSegment{{input.measure, j}, duration, shortest, tick_extra[j]});
    }
    return segments;
}

/// The note ink, then the lyrics and marks, each standing in the column of its time.
std::vector<PreparedHorizontalObject> horizontal_objects(const MeasurePreparationInput& input,
                                                         std::span<const Ratio> times,
                                                         std::span<const SupplementalGridShape> supplemental) {
    std::vector<PreparedHorizontalObject> objects;
    for (const PreparedGridShape& grid : input.grid_shapes) {
        const auto at = std::ranges::lower_bound(times, grid.time);
        base::invariant(at != times.end() && *at == grid.time, "every grid shape has its tick");
        objects.push_back(PreparedHorizontalObject{{input.measure, static_cast<std::size_t>(at - times.begin())},
                                                   0,
                                                   grid.part,
                                                   grid.staff,
                                                   grid.lane,
                                                   grid.object_class,
                                                   HorizontalObjectAnchor::Grid,
                                                   grid.shape,
                                                   {},
                                                   grid.grace,
                                                   grid.flag});
    }
    for (const SupplementalGridShape& record : supplemental) {
        const auto at = std::ranges::lower_bound(times, record.time);
        base::invariant(at != times.end() && *at == record.time, "every mark has its tick");
        objects.push_back(
            PreparedHorizontalObject{{input.measure, static_cast<std::size_t>(at - times.begin())},
                                     0,
                                     record.part,
                                     record.staff,
                                     record.lane,
                                     record.object_class,
                                     record.manual ? HorizontalObjectAnchor::Manual : HorizontalObjectAnchor::Grid,
                                     record.shape,
                                     {}});
    }
    return objects;
}

/// A head of a main note where a tie may reach it: where it sounds, on which staff, in which voice, at which
/// pitch.
using HeadPlace = std::tuple<Ratio, std::uint8_t, std::uint8_t, music::Step, std::int8_t, Ratio>;

struct TieStart {
    HeadPlace end;  ///< where the note it is tied to stands
    Ratio onset;
    std::uint8_t staff = 0;
};

void add_head(const score_model::Note& note, const score_model::Event& event, const score_model::Part& part,
              std::set<HeadPlace>& heads, std::vector<TieStart>& starts) {
    if (!note.pitch || !note.print_object || score_model::is_grace(note.kind)) {
        return;
    }
    const Ratio onset = non_negative(event.offset);
    const std::uint8_t staff = event_staff(event, part);
    const music::Pitch& pitch = *note.pitch;
    heads.insert({onset, staff, event.voice, pitch.step, pitch.octave, pitch.alter});
    const bool tied = std::ranges::any_of(note.tied, [](const stavel_model::notation::TiedMark& tie) {
        return tie.phase == score_model::LifecyclePhase::Start || tie.phase == score_model::LifecyclePhase::Continue;
    });
    if (tied) {
        starts.push_back(
            {{onset + note.duration, staff, event.voice, pitch.step, pitch.octave, pitch.alter}, onset, staff});
    }
}

/// The neighbouring columns of each staff whose heads a drawn tie joins: a note tied to the note of the same pitch
/// that follows it in its voice, in this measure.
std::vector<TiedColumns> tied_columns(const MeasurePreparationInput& input, std::span<const Ratio> times) {
    const auto column = [&](const Ratio& time) -> std::optional<SharedSegmentKey> {
        const auto at = std::ranges::lower_bound(times, time);
        if (at == times.end() || *at != time) {
            return std::nullopt;
        }
        return SharedSegmentKey{input.measure, static_cast<std::size_t>(at - times.begin())};
    };
    std::vector<TiedColumns> tied;
    std::set<HeadPlace> heads;
    std::vector<TieStart> starts;
    for (std::size_t p = 0; p < input.score.parts.size(); ++p) {
        const auto& part = input.score.parts[p];
        if (input.measure >= part.measures.size()) {
            continue;
        }
        heads.clear();
        starts.clear();
        for (const score_model::Event& event : part.measures[input.measure].events) {
            if (const auto* note = std::get_if<score_model::Note>(&event.kind)) {
                add_head(*note, event, part, heads, starts);
            } else if (const auto* chord = std::get_if<score_model::event::Chord>(&event.kind)) {
                for (const auto& member : chord->members) {
                    add_head(member.note, event, part, heads, starts);
                }
            }
        }
        for (const TieStart& start : starts) {
            const auto from = column(start.onset);
            const auto to = column(std::get<0>(start.end));
            if (from && to && heads.contains(start.end)) {
                tied.push_back({p, start.staff, *from, *to});
            }
        }
    }
    std::ranges::sort(tied);
    const auto repeated = std::ranges::unique(tied);
    tied.erase(repeated.begin(), repeated.end());
    return tied;
}

}  // namespace

double staff_scale_at(const prepare::StaffProfiles& profiles, const style::LayoutStyle& style, std::size_t part,
                      std::uint8_t staff, std::size_t measure) {
    const prepare::StaffProfile profile = profiles.staff_profile_at(part, staff, measure);
    const double scale = profile.scale ? *profile.scale : profile.is_reduced() ? style.ossia_staff_scale : 1.0;
    return std::clamp(scale, 0.25, 2.0);
}

base::Result<PreparedMeasureX, HorizontalError> prepare_measure_x_at_system(const MeasurePreparationInput& input) {
    const auto& style = input.style;
    StaffScales scales(input);

    const std::vector<SupplementalGridShape> supplemental = supplemental_shapes(input, scales);
    const std::vector<WordSpanRequirement> word_spans = word_continuation_requirements(input);
    const Ticks ticks = collect_ticks(input, supplemental, word_spans);
    const AttributeRoom attribute = attribute_room(input, scales);

    PreparedMeasureX prepared;
    prepared.spacing = DurationSpacing{style.quarter_space, style.duration_stretch_base, style.horizontal_squeeze_limit,
                                       style.horizontal_stretch_limit};
    measure_columns(ticks, prepared);
    const std::vector<BarlineInk> barlines = inner_barline_ink(input);
    const ChangeRoom changes = place_inner_changes(inner_changes(attribute.inner, barlines, style), prepared);
    place_inner_barlines(barlines, changes, input, prepared);
    prepared.implicit = marked_implicit(input);
    prepared.opening_change_room = attribute.opening_changes;

    MeasureGraphInput graph_input{
        PreparedHorizontalMeasure{shape::share(shared_segments(input, ticks, prepared.ticks, changes.tick_extra)),
                                  input.measure, attribute.leading, style.trailing_space + end_repeat_room(input),
                                  minimum_measure_width(input, prepared.implicit),
                                  changes.end_extra + attribute.before_barline},
        horizontal_objects(input, prepared.ticks, supplemental),
        word_spans,
        prepared.ticks,
        input.nominal_duration,
        input.clearances,
        input.pair_rules,
        input.follows_without_barline,
        tied_columns(input, prepared.ticks)};
    MeasureGraph graph = TRY(build_measure_graph(std::move(graph_input), style));
    prepared.measures = shape::share(std::vector{std::move(graph.graph)});
    prepared.diagnostics = shape::share(std::move(graph.diagnostics));
    prepared.word_constraints = std::move(graph.word_constraints);
    prepared.lyric_rows = std::move(graph.lyric_rows);
    prepared.lyric_edge = std::move(graph.lyric_edge);
    return prepared;
}

}  // namespace stavel_layout::spacing
