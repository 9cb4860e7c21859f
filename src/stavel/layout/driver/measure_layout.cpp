#include "stavel/layout/driver/measure_layout.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <span>
#include <string>
#include <tuple>

#include "stavel/layout/annotations/text_object.h"
#include "stavel/layout/attributes/measure_timings.h"
#include "stavel/layout/autoplace/rectangle_placement.h"
#include "stavel/layout/beams/beam_groups.h"
#include "stavel/layout/breaking/system_breaks.h"
#include "stavel/layout/breaking/word_packing.h"
#include "stavel/layout/driver/measure_lengths.h"
#include "stavel/layout/driver/system_assignment.h"
#include "stavel/layout/geometry/total_order.h"
#include "stavel/layout/notation/base_symbols.h"
#include "stavel/layout/pages/boundary_attributes.h"
#include "stavel/layout/pages/staff_visibility.h"
#include "stavel/layout/placement/element_placement.h"
#include "stavel/layout/placement/lane_stacking.h"
#include "stavel/layout/scene/scene_shapes.h"
#include "stavel/layout/spacing/measure_preparation.h"
#include "stavel/layout/spacing/measure_solve.h"
#include "stavel/layout/spacing/multirest_runs.h"

namespace stavel_layout::pipeline {

namespace score = stavel_model::score;
using stavel_model::identity::SourceId;

namespace {

// The packer settles staff scale contexts at most this many times.
constexpr int kPackingRepetitions = 15;

// Room between the widest label and the system's symbols.
constexpr double kLabelGap = 0.5;

// The room a systemic barline keeps before it, as a brace or bracket does.
constexpr double kSystemicBarlineGap = 0.35;

double at_least(double value, double floor) {
    return std::isnan(value) ? floor : std::max(value, floor);
}

/// The number text of measure `m`: that of the first part long enough to have it, else m + 1.
std::string measure_number_text(const score::Score& score, std::size_t m) {
    for (const score::Part& part : score.parts) {
        if (m < part.measures.size()) {
            return part.measures[m].number;
        }
    }
    return std::to_string(m + 1);
}

bool break_encoded_before(const score::Score& score, std::size_t m) {
    if (m == 0) {
        return false;
    }
    return std::ranges::any_of(score.parts, [&](const score::Part& part) {
        return m < part.measures.size() && (part.measures[m].new_system || part.measures[m].new_page);
    });
}

base::Result<void, LayoutError> prepare_horizontal(Pass& pass) {
    pass.prepared_measures = pass.common.prepared_measures;
    for (const auto& tie : pass.in.requirements.ties) {
        if (const SourceId* note = tie.start_note.source_id(); note != nullptr && note->measure < pass.measure_count) {
            spacing::add_tie_spacing_requirement(pass.prepared_measures[note->measure], tie);
        }
    }
    for (const auto& words : pass.in.requirements.final_words) {
        if (words.word.measure < pass.measure_count) {
            spacing::add_word_barline_requirement(pass.prepared_measures[words.word.measure], words);
        }
    }
    if (auto lyrics = spacing::add_cross_measure_lyric_constraints(pass.prepared_measures, pass.style); !lyrics) {
        return base::fail(horizontal_failure("horizontal layout failed: ", lyrics.error()));
    }
    pass.solved.reserve(pass.measure_count);
    for (std::size_t m = 0; m < pass.measure_count; ++m) {
        auto solved = spacing::solve_prepared_measure_x(pass.prepared_measures[m], pass.width_override(m));
        if (!solved) {
            return base::fail(horizontal_failure("horizontal layout failed: ", solved.error()));
        }
        pass.solved.push_back(pass.under_multirest[m] ? spacing::collapsed_under_multirest(std::move(*solved))
                                                      : std::move(*solved));
    }
    return {};
}

/// A label's width: its measured ink or the advances of its runs, whichever is larger.
double opening_label_width(const annotations::PreparedTextObject& label) {
    double advances = 0.0;
    if (label.primitives) {
        for (const auto& primitive : *label.primitives) {
            if (const auto* run = std::get_if<annotations::PreparedRunPrimitive>(&primitive); run && run->run) {
                advances += run->run->shaped ? run->run->shaped->advance_x : 0.0;
            }
        }
    }
    const double measured = label.shape ? label.shape->bounds().max_x - label.shape->bounds().min_x : 0.0;
    return std::max(measured, advances);
}

void measure_openings(Pass& pass) {
    const auto& score = pass.in.score;
    pass.staff_symbol_reserve = lanes::staff_symbol_reserve(score, pass.style, pass.in.metrics);
    pass.symbol_reserve = pass.staff_symbol_reserve + lanes::part_group_reserve(score, pass.style, pass.in.metrics);
    // A page's system of several parts opens with a barline through all their staves; with no brace or bracket
    // before it, the part names keep their room from that barline rather than from the staves.
    if (!pass.in.mode.is_continuous() && score.parts.size() > 1 && !(pass.symbol_reserve > 0.0)) {
        pass.symbol_reserve = pass.in.metrics.engraving_defaults().thin_barline_thickness + kSystemicBarlineGap;
    }
    for (const prepare::PreparedOpeningLabel& label : pass.prepared.opening_labels) {
        const double width = label.text ? opening_label_width(*label.text) : 0.0;
        double& widest =
            label.kind == prepare::OpeningLabelKind::FullName ? pass.widest_name : pass.widest_abbreviation;
        widest = std::max(widest, width);
    }
    const auto label_part = [](double widest, double indent) {
        const double floor = at_least(indent, 0.0);
        return widest > 0.0 ? std::max(widest + kLabelGap, floor) : floor;
    };
    pass.first_opening =
        label_part(pass.widest_name, pass.style.first_system_indent) + pass.symbol_reserve + pass.style.left_margin;
    pass.later_opening = label_part(pass.widest_abbreviation, pass.style.subsequent_system_indent) +
                         pass.symbol_reserve + pass.style.left_margin;
    const double larger = std::max(pass.first_opening, pass.later_opening);
    if (pass.style.system_printable_width && std::isfinite(*pass.style.system_printable_width) &&
        *pass.style.system_printable_width > larger) {
        pass.system_width = *pass.style.system_printable_width;
    } else if (!pass.in.mode.is_continuous()) {
        pass.system_width = pass.style.page_width - pass.style.page_margin;
    } else {
        pass.system_width = larger + pass.style.system_width;
    }
}

void make_packing_inputs(Pass& pass) {
    pass.records.reserve(pass.measure_count);
    bool break_waits = false;
    for (std::size_t m = 0; m < pass.measure_count; ++m) {
        const MeasureX& solved = pass.solved[m];
        const bool break_here = break_encoded_before(pass.in.score, m);
        if (pass.under_multirest[m]) {
            // The rest's bar holds the measure: it takes no room, and a break the score asks for here waits for
            // the bar's end.
            break_waits = break_waits || break_here;
            pass.records.push_back({solved.springs, 0.0, 0.0, 0.0, true, false, true});
            continue;
        }
        pass.records.push_back({solved.springs, solved.width, solved.minimum_width, solved.stretched_width,
                                pass.width_override(m).has_value(), break_here || break_waits});
        break_waits = false;
    }
}

/// The boundaries as if every measure started a system.
boundary_attrs::BoundaryAttributePlan boundaries_before_every_measure(const Pass& pass) {
    std::vector<std::size_t> every;
    every.reserve(pass.measure_count);
    for (std::size_t m = 0; m < pass.measure_count; ++m) {
        every.push_back(m);
    }
    return boundary_attrs::BoundaryAttributePlan::derive(pass.in.score, every, pass.attributes, pass.style,
                                                         pass.in.metrics, pass.in.mode);
}

/// One courtesy width per measure index, as if every measure started a system.
std::vector<double> courtesy_widths_per_measure(const Pass& pass, const boundary_attrs::BoundaryAttributePlan& every) {
    std::vector<double> widths(pass.measure_count + 1, 0.0);
    for (const auto& entry : every.entries) {
        widths[entry.first_measure] = entry.courtesy_width;
    }
    return widths;
}

/// A measure whose key and time changes at its start the opening of a line draws after its clef, should the line
/// open with it, and the width of that opening.
struct StartChanges {
    std::size_t measure = 0;
    double opening_width = 0.0;
};

std::vector<StartChanges> start_changes(const Pass& pass, const boundary_attrs::BoundaryAttributePlan& every) {
    std::vector<StartChanges> changes;
    for (const boundary_attrs::BoundaryEntry& entry : every.entries) {
        const std::size_t m = entry.first_measure;
        if (entry.draws_start_changes && pass.common.prepared_measures[m].opening_change_room > 0.0 &&
            !pass.under_multirest[m] && !continues_a_cut(pass.in, m)) {
            changes.push_back({m, entry.changed_start_width});
        }
    }
    return changes;
}

using StaffScaleList = std::vector<std::tuple<std::size_t, std::uint8_t, double>>;

/// The scale of every staff of every part at the measure, in part and staff order.
StaffScaleList staff_scales_at(const Pass& pass, std::size_t measure) {
    StaffScaleList scales;
    for (std::size_t p = 0; p < pass.in.score.parts.size(); ++p) {
        const std::uint8_t staves = std::max<std::uint8_t>(1, pass.in.score.parts[p].staves);
        for (std::uint8_t staff = 1; staff <= staves && staff != 0; ++staff) {
            scales.emplace_back(p, staff, spacing::staff_scale_at(pass.profiles, pass.style, p, staff, measure));
        }
    }
    return scales;
}

/// Whether some staff takes another size later in the score than at its start.
bool staff_scales_change(const Pass& pass) {
    for (std::size_t p = 0; p < pass.in.score.parts.size(); ++p) {
        const auto& measures = pass.in.score.parts[p].measures;
        for (std::size_t m = 1; m < measures.size(); ++m) {
            for (const score::Event& event : measures[m].events) {
                if (std::holds_alternative<music::StaffDetails>(event.kind) &&
                    spacing::staff_scale_at(pass.profiles, pass.style, p, event.staff, m) !=
                        spacing::staff_scale_at(pass.profiles, pass.style, p, event.staff, 0)) {
                    return true;
                }
            }
        }
    }
    return false;
}

/// Installs the re-preparer that keeps every measure prepared for the staff sizes of its system's start.
void install_scale_contexts(Pass& pass, word_packing::WordPackingContext& words) {
    if (!staff_scales_change(pass)) {
        return;
    }
    auto table = std::make_shared<std::vector<StaffScaleList>>();
    for (std::size_t m = 0; m < pass.measure_count; ++m) {
        table->push_back(staff_scales_at(pass, m));
    }
    auto prepared_for = std::make_shared<std::vector<std::size_t>>();
    for (std::size_t m = 0; m < pass.measure_count; ++m) {
        prepared_for->push_back(m);
    }
    // Whether each measure is prepared as the opening of its line; only the line openers ever are.
    auto opening = std::make_shared<std::vector<bool>>(pass.measure_count, false);
    auto cache = std::make_shared<spacing::StaffScaleCache>();
    words.set_repreparer([&pass, table, prepared_for, opening, cache](std::size_t start, std::size_t n,
                                                                      const PreparedMeasureX& current)
                             -> base::Result<std::optional<PreparedMeasureX>, HorizontalError> {
        const bool opens = n == start && pass.common.openers.holds(n);
        if ((*table)[start] == (*table)[(*prepared_for)[n]] && opens == (*opening)[n]) {
            return std::nullopt;
        }
        PreparedMeasureX again =
            TRY(prepare_measure_at(pass.in, pass.common, n, start, opens ? LinePlace::Opening : LinePlace::Within));
        spacing::preserve_injected_constraints(current, again);
        (void)spacing::refresh_word_continuation_scale(again, pass.in.score, pass.profiles, start, pass.style, *cache);
        (*prepared_for)[n] = start;
        (*opening)[n] = opens;
        return std::optional(std::move(again));
    });
}

/// Lets packing measure each measure that is drawn otherwise where it opens a line as it stands there: a line opener
/// with the accidentals it restates, and, once the boundaries of the lines are known, a measure whose key and time
/// changes the line's opening draws after its clef, which keeps for them only the room they take past what the
/// openings of the lines keep. The re-preparer of a score whose staves change size prepares the line openers itself.
base::Result<void, LayoutError> install_line_openers(const Pass& pass, word_packing::WordPackingContext& words,
                                                     std::span<const StartChanges> changes,
                                                     const boundary_attrs::BoundaryAttributePlan* boundary) {
    if (words.has_repreparer() || (pass.common.openers.measures.empty() && changes.empty())) {
        return {};
    }
    std::map<std::size_t, PreparedMeasureX> openers = pass.common.openers.horizontal;
    for (const StartChanges& change : changes) {
        if (boundary == nullptr || !(boundary->start_width > 0.0)) {
            break;
        }
        const double overflow = boundary->overflow_past_start(change.opening_width);
        const PreparedMeasureX& within = pass.common.prepared_measures[change.measure];
        if (!(within.opening_change_room > overflow)) {
            continue;
        }
        PreparedMeasureX& opening = openers.try_emplace(change.measure, within).first->second;
        spacing::open_a_line_with_its_changes(opening, overflow);
        // The changes still widen its leading by what they take past the opening's room.
        opening.opening_change_room = overflow;
    }
    if (auto set = words.set_line_openers(std::move(openers)); !set) {
        return base::fail(horizontal_failure("horizontal layout failed: ", set.error()));
    }
    return {};
}

/// The leading space a line that starts inside a cut bar takes back; none in a score that was not cut.
double cut_line_reserve(const Pass& pass) {
    return pass.in.runs_on.empty() ? 0.0 : at_least(pass.style.measure_leading_space, 0.0);
}

/// Packs the measures into systems, every later one `reserve` narrower.
base::Result<void, LayoutError> pack_lines(Pass& pass, word_packing::WordPackingContext& words, double reserve) {
    const breaking::PackingRules rules{pass.in.mode.packs_pages(), pass.in.mode.honours_source_breaks(),
                                       pass.style.avoid_single_measure_last_system};
    const boundary_attrs::BoundaryAttributePlan every = boundaries_before_every_measure(pass);
    const std::vector<StartChanges> changes = start_changes(pass, every);
    TRY(install_line_openers(pass, words, changes, nullptr));
    const double first = at_least(pass.system_width - pass.first_opening, 1.0);
    const double later = at_least(pass.system_width - pass.later_opening - reserve, 1.0);
    const double threshold = pass.style.last_system_fill_threshold;
    auto plan = breaking::pack_systems_with_targets_and_span_context(std::span(pass.records), rules, words,
                                                                     {first, later, threshold});
    if (!plan) {
        return base::fail(horizontal_failure("horizontal layout failed: ", plan.error()));
    }
    const std::vector<double> courtesy = courtesy_widths_per_measure(pass, every);
    bool changed = true;
    for (int repetition = 0; repetition < kPackingRepetitions && changed; ++repetition) {
        const auto boundary = boundary_attrs::BoundaryAttributePlan::derive(
            pass.in.score, plan->starts, pass.attributes, pass.style, pass.in.metrics, pass.in.mode);
        TRY(install_line_openers(pass, words, changes, &boundary));
        breaking::BoundaryPackingContext context(words, courtesy);
        auto repacked = breaking::pack_systems_with_targets_and_span_context(
            std::span(pass.records), rules, context, {first, at_least(later - boundary.start_width, 1.0), threshold});
        if (!repacked) {
            return base::fail(horizontal_failure("horizontal layout failed: ", repacked.error()));
        }
        auto settled = words.settle_scale_contexts(repacked->starts, pass.records);
        if (!settled) {
            return base::fail(horizontal_failure("staff scale context failed: ", settled.error()));
        }
        changed = repacked->starts != plan->starts || *settled;
        plan = std::move(repacked);
    }
    if (changed && words.has_repreparer()) {
        return base::fail(timing_error("staff scale packing context did not converge"));
    }
    pass.plan = std::move(*plan);
    pass.boundary = boundary_attrs::BoundaryAttributePlan::derive(pass.in.score, pass.plan.starts, pass.attributes,
                                                                  pass.style, pass.in.metrics, pass.in.mode);
    // Where packing ended before its lines settled, the measures that open them keep the room their changes take
    // past the openings as drawn.
    if (changed && !changes.empty()) {
        TRY(install_line_openers(pass, words, changes, &pass.boundary));
        if (auto settled = words.settle_scale_contexts(pass.plan.starts, pass.records); !settled) {
            return base::fail(horizontal_failure("staff scale context failed: ", settled.error()));
        }
    }
    return {};
}

/// Whether every line that starts inside a cut bar has room left for the leading space it takes back.
bool cut_lines_have_room(const Pass& pass) {
    const double leading = cut_line_reserve(pass);
    for (std::size_t k = 1; k < pass.plan.systems.size(); ++k) {
        const breaking::PackedSystem& system = pass.plan.systems[k];
        if (continues_a_cut(pass.in, system.start) && !pass.width_override(system.start) &&
            system.minimum_width + leading > pass.system_width - pass.opening_of(k) - pass.courtesy_width_after(k)) {
            return false;
        }
    }
    return true;
}

/// Lines as packing finds them; in a cut score, packed again with room kept on every later line when a line that
/// starts inside a cut bar would have none for its leading space.
base::Result<void, LayoutError> pack_systems(Pass& pass, word_packing::WordPackingContext& words) {
    TRY(pack_lines(pass, words, 0.0));
    if (cut_lines_have_room(pass)) {
        return {};
    }
    return pack_lines(pass, words, cut_line_reserve(pass));
}

/// The pieces of a long bar after the piece that starts a line inside it go on from that start: a note shows the
/// sign that the line has not shown it yet, where the bar set its pitch otherwise on the line before. Packing measured
/// them as they stand after the bar's own start; those whose notes show other accidentals here are prepared again
/// and solved in the room packing left.
base::Result<void, LayoutError> go_on_from_line_starts(Pass& pass, word_packing::WordPackingContext& words) {
    const std::vector<std::size_t> starts(std::next(pass.plan.starts.begin()), pass.plan.starts.end());
    if (std::ranges::none_of(starts, [&](std::size_t m) { return continues_a_cut(pass.in, m); })) {
        return {};
    }
    // The accidentals as this pass's lines start: the held notes that open a line restate their signs, and each
    // piece of a long bar that starts a line opens as after a barline, the pieces after it going on from it.
    attributes::AttrMaps maps = pass.attributes;
    maps.open_lines_at(pass.in.score, starts);
    PiecesAfterLineStarts& after = pass.after_line_starts;
    after.measures = pass.attributes.pieces_shown_otherwise(pass.in.score, maps);
    std::erase_if(after.measures,
                  [&](std::size_t m) { return std::ranges::binary_search(starts, m) || pass.under_multirest[m]; });
    if (after.measures.empty()) {
        return {};
    }
    after.prepared = prepare::prepare_measures(
        {pass.in.score, pass.measure_count, maps, pass.time_signatures, pass.style, pass.in.metrics, nullptr},
        after.measures);
    for (const std::size_t m : after.measures) {
        auto again = prepare_measure_from(pass.in, pass.common, after.prepared, m, m);
        if (!again) {
            return base::fail(horizontal_failure("horizontal layout failed: ", again.error()));
        }
        spacing::preserve_injected_constraints(pass.prepared_measures[m], *again);
        spacing::carry_cross_measure_lyrics(pass.prepared_measures[m], *again);
        pass.prepared_measures[m] = std::move(*again);
        auto solved = words.solve(m, pass.records[m]);
        if (!solved) {
            return base::fail(horizontal_failure("horizontal layout failed: ", solved.error()));
        }
        pass.records[m] = std::move(*solved);
        after.accidentals[m] = measure_accidentals_of_parts(pass.in, pass.common, maps, after.prepared, m);
    }
    return {};
}

/// A line that starts inside a cut bar opens as one after a barline does: the piece that starts it takes back the
/// leading space the cut took from it, in the room packing left or kept for it, so that its first note stands as far
/// from the clef and key as the first note of any other line.
base::Result<void, LayoutError> open_cut_lines(Pass& pass, word_packing::WordPackingContext& words) {
    for (std::size_t k = 1; k < pass.plan.starts.size(); ++k) {
        const std::size_t m = pass.plan.starts[k];
        if (!continues_a_cut(pass.in, m) || pass.width_override(m)) {
            continue;
        }
        spacing::open_a_line(pass.prepared_measures[m], cut_line_reserve(pass));
        auto solved = words.solve(m, pass.records[m]);
        if (!solved) {
            return base::fail(horizontal_failure("horizontal layout failed: ", solved.error()));
        }
        pass.records[m] = std::move(*solved);
    }
    return {};
}

/// The first measures of later lines whose openings draw the key and time changes at their start, ascending.
std::vector<std::size_t> changes_drawn_by_openings(const Pass& pass) {
    std::vector<std::size_t> measures;
    for (std::size_t k = 1; k < pass.plan.starts.size(); ++k) {
        if (pass.boundary.opening_with_start_changes(pass.plan.starts[k]) != nullptr) {
            measures.push_back(pass.plan.starts[k]);
        }
    }
    std::ranges::sort(measures);
    return measures;
}

/// A line that opens with key or time changes draws them after its clef, as every line draws its key: the measure
/// that starts it gives back the room it kept for them before its first column, also when its width is fixed, where
/// its columns then spread over that room.
base::Result<void, LayoutError> open_lines_with_their_changes(Pass& pass, word_packing::WordPackingContext& words) {
    for (const std::size_t m : changes_drawn_by_openings(pass)) {
        if (!(pass.prepared_measures[m].opening_change_room > 0.0)) {
            continue;
        }
        spacing::open_a_line_with_its_changes(pass.prepared_measures[m],
                                              pass.boundary.opening_with_start_changes(m)->start_overflow);
        auto solved = words.solve(m, pass.records[m]);
        if (!solved) {
            return base::fail(horizontal_failure("horizontal layout failed: ", solved.error()));
        }
        pass.records[m] = std::move(*solved);
    }
    return {};
}

base::Result<void, LayoutError> fit_system_targets(Pass& pass, word_packing::WordPackingContext& words) {
    const std::size_t systems = pass.plan.systems.size();
    pass.targets.resize(systems);
    for (std::size_t k = 0; k < systems; ++k) {
        pass.targets[k] = at_least(pass.system_width - pass.opening_of(k) - pass.courtesy_width_after(k), 1.0);
        const breaking::PackedSystem& packed = pass.plan.systems[k];
        const auto records = std::span(pass.records).subspan(packed.start, packed.end - packed.start);
        if (auto fitted = words.resolve_candidate(packed.start, records, pass.in.mode.packs_pages(),
                                                  packed.end == pass.measure_count, pass.targets[k],
                                                  pass.style.last_system_fill_threshold);
            !fitted) {
            return base::fail(horizontal_failure("word span fitting failed: ", fitted.error()));
        }
    }
    auto settled = words.settle_scale_contexts(pass.plan.starts, pass.records);
    if (!settled) {
        return base::fail(horizontal_failure("final staff scale context failed: ", settled.error()));
    }
    if (*settled) {
        return base::fail(timing_error("final staff scale context changed after packing convergence"));
    }
    breaking::refit_systems_with_targets(pass.records, pass.plan, pass.targets, pass.in.mode.packs_pages(),
                                         pass.style.last_system_fill_threshold);
    for (std::size_t k = 0; k < systems; ++k) {
        const breaking::PackedSystem& packed = pass.plan.systems[k];
        pass.out.casting_off.push_back(
            {static_cast<std::uint32_t>(k), static_cast<std::uint32_t>(packed.start),
             static_cast<std::uint32_t>(packed.end), packed.target_width, packed.width, packed.minimum_width,
             packed.stretched_width, packed.fitted_width, packed.justified, packed.next_starts_new_system,
             pass.system_width, packed.start < pass.records.size() ? pass.records[packed.start].packing_width() : 0.0});
    }
    return {};
}

base::Result<void, LayoutError> justify_systems(Pass& pass) {
    if (!pass.in.mode.packs_pages()) {
        return {};
    }
    for (std::size_t m = 0; m < pass.measure_count; ++m) {
        if (pass.under_multirest[m]) {
            continue;
        }
        std::optional<spacing::MeasureWidthRequest> request = pass.width_override(m);
        if (!request && m < pass.plan.widths.size() && std::isfinite(pass.plan.widths[m]) &&
            pass.plan.widths[m] >= 0.0) {
            request = spacing::MeasureWidthRequest{m, pass.plan.widths[m]};
        }
        auto solved = spacing::solve_prepared_measure_x(pass.prepared_measures[m], request);
        if (!solved) {
            return base::fail(horizontal_failure("system justification failed: ", solved.error()));
        }
        pass.solved[m] = std::move(*solved);
    }
    return {};
}

/// The measures a multimeasure rest counts after its first stay empty, whatever words or staff sizes re-solved.
void empty_multirest_bars(Pass& pass) {
    for (std::size_t m = 0; m < pass.measure_count; ++m) {
        if (pass.under_multirest[m]) {
            pass.solved[m] = spacing::collapsed_under_multirest(std::move(pass.solved[m]));
        }
    }
}

void lengthen_short_systems(Pass& pass) {
    pass.extra_widths.assign(pass.measure_count, 0.0);
    const double minimum = pass.style.min_staff_length;
    if (!std::isfinite(minimum) || minimum <= 0.0) {
        return;
    }
    for (const breaking::PackedSystem& system : pass.plan.systems) {
        if (system.end <= system.start) {
            continue;
        }
        double total = 0.0;
        for (std::size_t m = system.start; m < system.end; ++m) {
            total += pass.solved[m].width;
        }
        if (total < minimum) {
            pass.extra_widths[pass.drawn_measure_of(system.end - 1)] += minimum - total;
        }
    }
}

base::Result<void, LayoutError> build_measures(Pass& pass) {
    const auto timings = attributes::measure_timings(pass.in.timing_score, pass.lengths, pass.style);
    double x = std::max(pass.first_opening, pass.later_opening);
    double quarters = 0.0;
    // The first system starts after the opening, each later one on the grid of system starts.
    auto next_system = std::ranges::upper_bound(pass.plan.starts, std::size_t{0});
    for (std::size_t m = 0; m < pass.measure_count; ++m) {
        const MeasureX& solved = pass.solved[m];
        if (next_system != pass.plan.starts.end() && *next_system == m) {
            x = system_start_x(x);
            ++next_system;
        }
        LayoutMeasure measure;
        measure.index = static_cast<std::uint32_t>(m);
        measure.number = measure_number_text(pass.in.score, m);
        measure.implicit = solved.implicit || measure_is_implicit(pass.in.score, m);
        measure.x = x;
        measure.width = solved.width + pass.extra_widths[m];
        const Ratio& d = pass.lengths[m];
        const double length = 4.0 * static_cast<double>(d.num) / static_cast<double>(d.den);
        measure.qstamp_start = quarters;
        measure.qstamp_end = quarters + length;
        quarters = measure.qstamp_end;
        if (m < timings.size()) {
            measure.ms_start = timings[m].first;
            measure.ms_end = timings[m].second;
        }
        measure.segments = solved.segments;
        measure.attribute_widths = solved.attribute_widths;
        measure.inner_barlines = solved.inner_barlines;
        measure.anchors = spacing::build_anchors(solved, d);
        measure.content_x_start = x + solved.first_column_x;
        measure.content_x_end = x + solved.content_end_x;
        x += measure.width;
        pass.out.measures.push_back(std::move(measure));
    }
    pass.out.continuous_end_x = x;
    if (!(quarters > 0.0)) {
        return base::fail(timing_error("total score duration is zero quarters"));
    }
    return {};
}

void lay_out_system_openings(Pass& pass) {
    pass.out.systems = assign_systems(pass.out.measures, pass.plan.starts);
    for (const LayoutSystem& system : pass.out.systems) {
        const std::size_t k = system.index;
        SystemOpeningLayout opening;
        opening.system = system.index;
        opening.label_width = k == 0 ? pass.widest_name : pass.widest_abbreviation;
        opening.symbol_reserve = pass.symbol_reserve;
        opening.indent = at_least(k == 0 ? pass.style.first_system_indent : pass.style.subsequent_system_indent, 0.0);
        opening.opening_width = k == 0 ? pass.first_opening : pass.later_opening;
        opening.boundary_width = k == 0 ? 0.0 : pass.boundary.start_width;
        opening.courtesy_width = pass.courtesy_width_after(k);
        opening.opening_x = opening.opening_width + opening.boundary_width;
        opening.fitted_width = k < pass.plan.systems.size() ? pass.plan.systems[k].fitted_width : 0.0;
        opening.continuation = k > 0;
        pass.out.openings.push_back(opening);
    }
}

/// The line openers that open a line after the first, ascending.
std::vector<std::size_t> held_notes_opening_lines(const Pass& pass) {
    std::vector<std::size_t> measures;
    for (std::size_t k = 1; k < pass.plan.starts.size(); ++k) {
        if (pass.common.openers.holds(pass.plan.starts[k])) {
            measures.push_back(pass.plan.starts[k]);
        }
    }
    return measures;
}

/// The pass draws the measures that open its lines as they were measured there, where a note a tie holds into the
/// line shows its accidental again and a piece of a long bar restates the signs of the line before, and the pieces
/// that go on from such a piece as they were solved.
void restate_accidentals_at_line_starts(Pass& pass) {
    const std::vector<std::size_t> opened = held_notes_opening_lines(pass);
    const PiecesAfterLineStarts& after = pass.after_line_starts;
    if (opened.empty() && after.measures.empty()) {
        return;
    }
    prepare::PreparedScore score = pass.common.prepared;
    placed::PartAccidentals accidentals = pass.common.accidentals;
    const auto take = [&](std::size_t m, const prepare::PreparedScore& from,
                          const std::vector<std::optional<chords::PreparedMeasureAccidentals>>& restated) {
        prepare::take_measure(score, from, m);
        for (std::size_t p = 0; p < accidentals.size() && p < restated.size(); ++p) {
            if (m < accidentals[p].size()) {
                accidentals[p][m] = restated[p];
            }
        }
    };
    for (const std::size_t m : opened) {
        take(m, pass.common.openers.prepared, pass.common.openers.accidentals.at(m));
    }
    for (const std::size_t m : after.measures) {
        take(m, after.prepared, after.accidentals.at(m));
    }
    pass.restated_score = std::move(score);
    pass.restated_accidentals = std::move(accidentals);
}

/// The rests, repeats, clefs, keys, times and metronome marks among the placed elements, as ink that beams clear,
/// each under the measure nearest to it.
std::vector<beams::BaseSymbolObstacle> base_symbol_obstacles(const Pass& pass,
                                                             std::span<const placed::PlacedElement> elements,
                                                             std::span<const lanes::LayoutLane> lanes) {
    std::vector<beams::BaseSymbolObstacle> symbols;
    prepare::ShapeCache cache;
    const notation::BaseSymbolContext context{pass.out.measures, lanes, pass.profiles, pass.in.metrics, cache};
    // Finding the measure nearest an x reads every measure, and many symbols share their x to the bit: a system's
    // clefs and keys on each of its staves, the rests of the parts at one onset.
    std::map<std::int64_t, std::optional<std::uint32_t>> measure_at;
    for (const placed::PlacedElement& element : elements) {
        if (!placed::is_base_symbol(element.kind)) {
            continue;
        }
        const auto [at, added] = measure_at.try_emplace(shape::total_order_key(element.x));
        if (added) {
            at->second = scene::owner_from_x(pass.out.measures, element.x).measure;
        }
        const std::optional<std::uint32_t> measure = at->second;
        if (!measure) {
            continue;
        }
        if (auto geometry = notation::base_symbol_geometry(element, *measure, context)) {
            symbols.push_back({{element.part, *measure, element.staff}, std::move(geometry->shape)});
        }
    }
    return symbols;
}

/// Dynamics, hairpins and words levelled, tuplets lifted and lyric rows stacked before the lanes are stacked, all
/// clear of the beams as the pre-pass solves them.
void place_rectangles(const Pass& pass, std::vector<placed::PlacedElement>& elements,
                      std::vector<placed::LaneFlags>& lanes) {
    std::vector<std::uint8_t> staves;
    staves.reserve(pass.in.score.parts.size());
    for (const auto& part : pass.in.score.parts) {
        staves.push_back(part.staves);
    }
    lanes.resize(std::max(lanes.size(), staves.size()));
    // The beams are solved before the lanes have their final room; a staff's place within its lane is all the
    // pre-pass reads of them, and it gives its boxes from each staff's top line.
    const std::vector<lanes::LayoutLane> provisional = lanes::stack_lanes(pass.in.score, lanes, pass.style).lanes;
    const auto symbols = base_symbol_obstacles(pass, elements, provisional);
    const std::vector<beams::BeamObstacleBox> beam_boxes =
        beams::beam_obstacle_boxes({pass.drawn_score(), pass.out.measures, provisional, symbols, pass.style,
                                    pass.in.metrics, &pass.in.memory->beams});
    const std::vector<double> starts = placed::system_x_starts(pass.out.measures);
    const bool paged = !pass.in.mode.is_continuous();
    autoplace::apply(elements, lanes, {staves, starts, paged, pass.style, pass.in.metrics, beam_boxes, provisional});
}

/// The rests of cut bars that no line of this pass opens with, ascending: a part resting through the bar shows its
/// rest once on each line, and a line that opens inside a rest shows what remains of it, from the piece that opens it.
std::vector<placed::EventPlace> line_rests_within_lines(const Pass& pass) {
    const std::vector<std::size_t>& starts = pass.plan.starts;
    std::vector<placed::EventPlace> within;
    for (const LineRest& held : pass.in.line_rests) {
        const auto next_start = std::ranges::upper_bound(starts, held.opening);
        const bool opens = std::ranges::binary_search(starts, held.opening) &&
                           (next_start == starts.end() || *next_start > held.rest.measure);
        if (!opens) {
            within.push_back(held.rest);
        }
    }
    std::ranges::sort(within);
    return within;
}

void place_staves(Pass& pass) {
    const auto& score = pass.in.score;
    const std::vector<std::size_t> drawn_by_openings = changes_drawn_by_openings(pass);
    const std::vector<placed::EventPlace> left_out = line_rests_within_lines(pass);
    auto placed =
        placed::place_elements({score, pass.out.measures, pass.durations, pass.attributes, pass.drawn_score(),
                                pass.style, pass.in.metrics, &pass.drawn_accidentals(), drawn_by_openings, left_out});
    pass.placement_collisions = std::move(placed.collisions);
    for (const auto& [source, element] : placed.sources) {
        pass.annotation_elements.emplace(scene::ObjectKey::source(source), element);
    }
    place_rectangles(pass, placed.elements, placed.lanes);
    pass.placed_elements = std::make_shared<const std::vector<placed::PlacedElement>>(std::move(placed.elements));
    pass.out.lanes = lanes::stack_lanes(score, placed.lanes, pass.style).lanes;
    const double group_x = pass.out.measures.front().x - pass.staff_symbol_reserve;
    pass.out.part_groups = lanes::layout_part_groups(score, pass.out.lanes, pass.style, pass.in.metrics, group_x);
    pass.out.staff_placements = pages::baseline_system_staff_placements(score, pass.out.systems, pass.out.lanes,
                                                                        pass.profiles, pass.content, pass.style);
    pass.out.measure_visibilities =
        pages::staff_measure_visibilities(score, pass.out.systems, pass.out.staff_placements, pass.profiles,
                                          pass.content, pass.style.cutaway_empty_staves);
}

}  // namespace

base::Result<void, LayoutError> lay_out_measures(Pass& pass) {
    TRY(prepare_horizontal(pass));
    measure_openings(pass);
    make_packing_inputs(pass);
    std::vector<spacing::MeasureWidthRequest> fixed;
    for (const auto& o : *pass.in.options.overrides) {
        fixed.push_back({static_cast<std::size_t>(o.measure), o.width});
    }
    word_packing::WordPackingContext words(
        pass.in.score, pass.profiles, pass.style, std::move(fixed), pass.durations, pass.prepared_measures, pass.solved,
        word_packing::spans(pass.in.score, pass.in.metrics, pass.prepared.word_owners));
    install_scale_contexts(pass, words);
    TRY(pack_systems(pass, words));
    TRY(go_on_from_line_starts(pass, words));
    TRY(open_cut_lines(pass, words));
    TRY(open_lines_with_their_changes(pass, words));
    TRY(fit_system_targets(pass, words));
    TRY(justify_systems(pass));
    empty_multirest_bars(pass);
    lengthen_short_systems(pass);
    TRY(build_measures(pass));
    lay_out_system_openings(pass);
    restate_accidentals_at_line_starts(pass);
    place_staves(pass);
    return {};
}

}  // namespace stavel_layout::pipeline
