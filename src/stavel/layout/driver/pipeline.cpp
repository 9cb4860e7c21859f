#include "stavel/layout/driver/pipeline.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <span>
#include <string>
#include <tuple>

#include "base/checked.h"
#include "base/overloaded.h"
#include "base/utf8.h"
#include "stavel/layout/annotations/expressive_scene.h"
#include "stavel/layout/annotations/text_object.h"
#include "stavel/layout/attributes/attribute_maps.h"
#include "stavel/layout/attributes/measure_timings.h"
#include "stavel/layout/attributes/rhythmic_display.h"
#include "stavel/layout/attributes/time_signatures.h"
#include "stavel/layout/autoplace/annotation_sync.h"
#include "stavel/layout/autoplace/audit.h"
#include "stavel/layout/autoplace/barline_marks.h"
#include "stavel/layout/autoplace/chain_levelling.h"
#include "stavel/layout/autoplace/clearance_table.h"
#include "stavel/layout/autoplace/collision_records.h"
#include "stavel/layout/autoplace/placement_memory.h"
#include "stavel/layout/autoplace/rectangle_placement.h"
#include "stavel/layout/autoplace/scene_placement.h"
#include "stavel/layout/autoplace/scene_skylines.h"
#include "stavel/layout/autoplace/skyline_placement.h"
#include "stavel/layout/autoplace/skyline_shift_memory.h"
#include "stavel/layout/beams/beam_groups.h"
#include "stavel/layout/beams/beam_prepass_memory.h"
#include "stavel/layout/breaking/system_breaks.h"
#include "stavel/layout/breaking/word_packing.h"
#include "stavel/layout/collision/clearance_rules.h"
#include "stavel/layout/curves/curve_memory.h"
#include "stavel/layout/curves/curve_scene.h"
#include "stavel/layout/driver/shaped_text_memory.h"
#include "stavel/layout/driver/system_assignment.h"
#include "stavel/layout/driver/tie_spacing.h"
#include "stavel/layout/geometry/total_order.h"
#include "stavel/layout/lyrics/lyric_rows.h"
#include "stavel/layout/notation/base_symbols.h"
#include "stavel/layout/notation/primary_scene.h"
#include "stavel/layout/pages/boundary_attributes.h"
#include "stavel/layout/pages/cross_staff.h"
#include "stavel/layout/pages/measure_numbers.h"
#include "stavel/layout/pages/page_composition.h"
#include "stavel/layout/pages/page_scene.h"
#include "stavel/layout/pages/staff_content.h"
#include "stavel/layout/pages/staff_gap_memory.h"
#include "stavel/layout/pages/staff_visibility.h"
#include "stavel/layout/pages/system_labels.h"
#include "stavel/layout/pages/system_marks.h"
#include "stavel/layout/placement/element_placement.h"
#include "stavel/layout/placement/lane_stacking.h"
#include "stavel/layout/prepare/prepare_score.h"
#include "stavel/layout/prepare/staff_profiles.h"
#include "stavel/layout/scene/scene_builder.h"
#include "stavel/layout/scene/scene_shapes.h"
#include "stavel/layout/spacing/fixed_widths.h"
#include "stavel/layout/spacing/measure_preparation.h"
#include "stavel/layout/spacing/measure_solve.h"
#include "stavel/layout/spacing/multirest_runs.h"
#include "stavel/layout/spacing/pair_rules.h"
#include "stavel/model/heard_extent.h"

namespace stavel_layout::pipeline {

namespace score = stavel_model::score;
namespace music = stavel_model::music;
using spacing::HorizontalError;
using spacing::MeasureX;
using spacing::PreparedMeasureX;
using stavel_model::identity::SourceId;
using stavel_model::ratio::Ratio;

namespace {

// The packer settles staff scale contexts at most this many times.
constexpr int kPackingRepetitions = 15;
// Room between the widest label and the system's symbols.
constexpr double kLabelGap = 0.5;
// The room a systemic barline keeps before it, as a brace or bracket does.
constexpr double kSystemicBarlineGap = 0.35;
// The probe's copy of the scene keeps room for a quarter more objects than it copies.
constexpr std::size_t kProbeGrowthShare = 4;

LayoutError timing_error(std::string detail) {
    return LayoutError{LayoutError::InconsistentTimings{std::move(detail)}};
}

LayoutError horizontal_failure(std::string_view context, HorizontalError error) {
    return timing_error(std::string(context) + std::string(spacing::name(error)));
}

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

bool measure_is_implicit(const score::Score& score, std::size_t m) {
    for (const score::Part& part : score.parts) {
        if (m < part.measures.size()) {
            return part.measures[m].implicit;
        }
    }
    return false;
}

bool break_encoded_before(const score::Score& score, std::size_t m) {
    if (m == 0) {
        return false;
    }
    return std::ranges::any_of(score.parts, [&](const score::Part& part) {
        return m < part.measures.size() && (part.measures[m].new_system || part.measures[m].new_page);
    });
}

}  // namespace

struct PassPreparation {
    style::LayoutStyle style;
    /// The styles of the pieces of a measure cut for being longer than a system, by whether the piece runs on into
    /// the next (bit 0) and continues the one before (bit 1): where no barline stands between two pieces there is no
    /// room for one at either side, so the notes on both sides are spaced as the notes within a piece.
    std::array<style::LayoutStyle, 4> piece_styles;
    std::size_t measure_count = 0;
    std::vector<music::TimeSignature> time_signatures;
    /// Each measure's length under its time signature: what its spacing and its whole-measure rests go by.
    std::vector<Ratio> durations;
    /// How long each measure lasts, which places it in time: its duration, except that a measure marked implicit,
    /// as a pickup is, lasts what its music holds, so that the first full measure begins where the pickup ends.
    std::vector<Ratio> lengths;
    attributes::AttrMaps attributes;
    prepare::StaffProfiles profiles;
    prepare::PreparedScore prepared;
    pages::StaffContentIndex content;
    /// The clearances between the ink of neighbouring columns, by pair of classes, that every measure is spaced by.
    spacing::HorizontalPairRules pair_rules;
    /// Each measure prepared for a system that starts with it, before any requirement of a pass is added.
    std::vector<PreparedMeasureX> prepared_measures;
    /// Each measure's accidentals packed for placement, which lays them out at the measure's columns.
    placed::PartAccidentals accidentals;
    /// The measures drawn inside the bar of an earlier measure's multimeasure rest.
    std::vector<bool> under_multirest;
};

struct PassMemory {
    beams::BeamPrepassMemory beams;
    prepare::StrokeMemory strokes;
    notation::AccidentalClearanceMemory accidental_clearances;
    notation::NoteheadEdgeMemory notehead_edges;
    curves::CurveMemory curves;
    autoplace::SkylineShiftMemory shifts;
    autoplace::OverlapMemory contacts;
    /// The primary scene's staff contacts and its placement as the last pass found them.
    notation::StaffContactMemory staff_contacts;
    autoplace::PlacementMemory placement;
    /// Kept from each pass the driver draws for the next one it draws, and dropped before a pass is finished: a
    /// finished pass is followed only by passes for ties, which keep their own.
    std::optional<pages::StaffGapMemory> gaps;
};

namespace {

/// The working data of one pass, in the order the steps fill it.
struct Pass {
    const PassInput& in;
    const PassPreparation& common;
    const style::LayoutStyle& style;
    const std::size_t measure_count;
    const std::vector<music::TimeSignature>& time_signatures;
    const std::vector<Ratio>& durations;
    const std::vector<Ratio>& lengths;
    const attributes::AttrMaps& attributes;
    const prepare::StaffProfiles& profiles;
    const prepare::PreparedScore& prepared;
    const pages::StaffContentIndex& content;
    const std::vector<bool>& under_multirest;
    std::vector<PreparedMeasureX> prepared_measures;
    std::vector<MeasureX> solved;
    std::vector<breaking::MeasurePackingInput> records;
    breaking::SystemPackingPlan plan;
    boundary_attrs::BoundaryAttributePlan boundary;
    std::vector<double> extra_widths;
    double symbol_reserve = 0.0;
    double staff_symbol_reserve = 0.0;
    double widest_name = 0.0;          ///< of the full part names that open the first system
    double widest_abbreviation = 0.0;  ///< of the abbreviations that open the later systems
    double first_opening = 0.0;
    double later_opening = 0.0;
    double system_width = 0.0;
    std::vector<double> targets;
    PipelineOutput out;
    std::vector<collision::CollisionRecord> collisions;
    std::shared_ptr<const std::vector<placed::PlacedElement>> placed_elements;
    /// The placed element each annotation object of the scene came from.
    std::map<scene::ObjectKey, std::size_t> annotation_elements;
    /// The voices whose lyrics hang below their staff; their slurs bend above.
    std::set<curves::LyricLaneKey> lyric_lanes;
    /// Placement's own findings, naming placed elements until they are mapped onto scene objects.
    std::vector<collision::CollisionRecord> placement_collisions;

    Pass(const PassInput& input, const PassPreparation& preparation)
        : in(input),
          common(preparation),
          style(preparation.style),
          measure_count(preparation.measure_count),
          time_signatures(preparation.time_signatures),
          durations(preparation.durations),
          lengths(preparation.lengths),
          attributes(preparation.attributes),
          profiles(preparation.profiles),
          prepared(preparation.prepared),
          content(preparation.content),
          under_multirest(preparation.under_multirest) {}

    [[nodiscard]] std::optional<spacing::MeasureWidthRequest> width_override(std::size_t m) const {
        for (const auto& o : *in.options.overrides) {
            if (o.measure == m) {
                return spacing::MeasureWidthRequest{m, o.width};
            }
        }
        return std::nullopt;
    }
    /// The measure whose bar shows the measure: itself, or the one that starts the multimeasure rest it lies in.
    [[nodiscard]] std::size_t drawn_measure_of(std::size_t m) const {
        while (m > 0 && under_multirest[m]) {
            --m;
        }
        return m;
    }
    [[nodiscard]] double courtesy_width_after(std::size_t system) const {
        const auto* entry = boundary.entry_for_system(system + 1);
        return entry != nullptr ? entry->courtesy_width : 0.0;
    }
    [[nodiscard]] double opening_of(std::size_t system) const {
        return system == 0 ? first_opening : later_opening + boundary.start_width;
    }
};

/// Refuses a measure that no engraver could set at a cost in step with it: more notes starting at one time on one
/// staff than can be placed against each other, or a lyric longer than any song's. Every head of every voice and
/// chord counts, and a lyric by the characters of its text.
std::optional<LayoutError> unsettable_content(const score::Score& score) {
    for (std::size_t p = 0; p < score.parts.size(); ++p) {
        const auto& measures = score.parts[p].measures;
        for (std::size_t m = 0; m < measures.size(); ++m) {
            std::map<std::pair<std::uint8_t, Ratio>, std::uint64_t> heads;
            std::optional<LayoutError> overlong;
            const auto note_at = [&](const score::Note& note, std::uint8_t staff, const Ratio& offset) {
                ++heads[{staff, offset}];
                for (const auto& lyric : note.lyrics) {
                    const std::uint64_t characters = base::code_point_count(lyric.text);
                    if (characters > kLongestLyric && !overlong) {
                        overlong = LayoutError{LayoutError::OverlongLyric{measures[m].number, p, characters}};
                    }
                }
            };
            for (const score::Event& event : measures[m].events) {
                if (const auto* note = std::get_if<score::Note>(&event.kind)) {
                    note_at(*note, event.staff, event.offset);
                } else if (const auto* chord = std::get_if<score::event::Chord>(&event.kind)) {
                    for (const auto& member : chord->members) {
                        note_at(member.note, member.staff, event.offset);
                    }
                }
            }
            for (const auto& [at, count] : heads) {
                if (count > kMostNotesAtOnce) {
                    return LayoutError{LayoutError::CrowdedOnset{measures[m].number, p, at.first, count}};
                }
            }
            if (overlong) {
                return overlong;
            }
        }
    }
    return std::nullopt;
}

base::Result<void, LayoutError> check_inputs(const PassInput& in) {
    if (in.score.parts.empty()) {
        return base::fail(LayoutError{LayoutError::NoParts{}});
    }
    const std::size_t count = in.score.measure_count();
    if (count == 0) {
        return base::fail(LayoutError{LayoutError::NoMeasures{}});
    }
    // Options made by hand rather than by `horizontal_layout_options` are held to the same rules here.
    if (auto fault = spacing::horizontal_options_fault(in.options, count)) {
        return base::fail(LayoutError{LayoutError::InvalidHorizontalOptions{spacing::debug_text_of(*fault)}});
    }
    if (auto refused = unsettable_content(in.score)) {
        return base::fail(std::move(*refused));
    }
    return {};
}

void settle_durations(const PassInput& in, PassPreparation& common) {
    common.time_signatures = attributes::effective_time_signatures(in.timing_score, common.measure_count);
    common.durations.reserve(common.measure_count);
    for (std::size_t m = 0; m < common.measure_count; ++m) {
        if (const auto length = common.time_signatures[m].measure_ratio(); length && *length > Ratio()) {
            common.durations.push_back(*length);
        } else if (const Ratio used = spacing::content_used(in.timing_score, m); used > Ratio()) {
            common.durations.push_back(used);
        } else {
            common.durations.push_back(Ratio(1, 1));
        }
    }
    // The timing score decides, as it does for playback: a pickup of a quarter in 4/4 ends at quarter 1, and so
    // does any measure that is short in every part (the half bar before a repeat), so that the bars' times stay
    // those of the sound. A measure rest lasts whatever the other voices make the measure; alone it keeps the meter,
    // or in a pickup its own length.
    common.lengths = common.durations;
    for (std::size_t m = 0; m < common.measure_count; ++m) {
        const Ratio heard = score::heard_extent(in.timing_score.parts, m);
        if (measure_is_implicit(in.timing_score, m)) {
            if (heard > Ratio()) {
                common.lengths[m] = heard;
            } else if (const Ratio used = spacing::content_used(in.timing_score, m); used > Ratio()) {
                common.lengths[m] = used;
            }
        } else if (heard > Ratio() && heard < common.lengths[m] && common.time_signatures[m].measure_ratio()) {
            common.lengths[m] = heard;
        }
    }
}

/// Whether the measure is a piece of a cut bar after its first: it follows the piece before without a barline.
bool continues_a_cut(const PassInput& in, std::size_t m) {
    return m > 0 && std::ranges::binary_search(in.runs_on, m - 1);
}

base::Result<PreparedMeasureX, HorizontalError> prepare_measure_at(const PassInput& in, const PassPreparation& common,
                                                                   std::size_t m, std::size_t system_start,
                                                                   shape::DisplacementMemory* clearances = nullptr) {
    const auto& grid = common.prepared.grid_shapes;
    const std::span<const spacing::PreparedGridShape> shapes =
        m < grid.size() ? std::span<const spacing::PreparedGridShape>(grid[m])
                        : std::span<const spacing::PreparedGridShape>();
    const bool runs_on = std::ranges::binary_search(in.runs_on, m);
    const style::LayoutStyle& style = common.piece_styles[(runs_on ? 1 : 0) + (continues_a_cut(in, m) ? 2 : 0)];
    return spacing::prepare_measure_x_at_system({in.score, m, system_start, common.durations[m], common.attributes,
                                                 common.profiles, style, in.metrics, shapes,
                                                 common.prepared.lyric_anchors, clearances, &common.pair_rules});
}

/// Everything a pass prepares before it reads its requirements.
base::Result<std::unique_ptr<PassPreparation>, LayoutError> prepare_pass(const PassInput& in) {
    TRY(check_inputs(in));
    auto common = std::make_unique<PassPreparation>();
    common->measure_count = in.score.measure_count();
    common->style = style::effective_style(in.style, in.metrics.beam_gap(), in.mode);
    common->piece_styles.fill(common->style);
    common->piece_styles[1].trailing_space = 0.0;
    common->piece_styles[2].measure_leading_space = 0.0;
    common->piece_styles[3].trailing_space = 0.0;
    common->piece_styles[3].measure_leading_space = 0.0;
    settle_durations(in, *common);
    common->attributes = attributes::AttrMaps::build(in.score);
    common->profiles = prepare::StaffProfiles::build(in.score);
    common->content = pages::StaffContentIndex::build(in.score);
    common->under_multirest = spacing::measures_under_multirest(in.score);
    // The same ink side by side, an accidental beside its note or the notes of neighbouring columns, recurs through a
    // score; its clearances are measured once.
    shape::DisplacementMemory clearances;
    common->prepared = prepare::prepare_score({in.score, common->measure_count, common->attributes,
                                               common->time_signatures, common->style, in.metrics, &clearances});
    common->accidentals = placed::prepare_part_accidentals(
        {in.score, common->attributes, common->prepared, common->style, in.metrics, &clearances});
    common->pair_rules = spacing::engraving_horizontal_pair_rules(common->style);
    common->prepared_measures.reserve(common->measure_count);
    for (std::size_t m = 0; m < common->measure_count; ++m) {
        auto prepared = prepare_measure_at(in, *common, m, m, &clearances);
        if (!prepared) {
            return base::fail(horizontal_failure("horizontal layout failed: ", prepared.error()));
        }
        common->prepared_measures.push_back(std::move(*prepared));
    }
    return common;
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

/// One courtesy width per measure index, as if every measure started a system.
std::vector<double> courtesy_widths_per_measure(const Pass& pass) {
    std::vector<std::size_t> every;
    every.reserve(pass.measure_count);
    for (std::size_t m = 0; m < pass.measure_count; ++m) {
        every.push_back(m);
    }
    const auto plan = boundary_attrs::BoundaryAttributePlan::derive(pass.in.score, every, pass.attributes, pass.style,
                                                                    pass.in.metrics, pass.in.mode);
    std::vector<double> widths(pass.measure_count + 1, 0.0);
    for (const auto& entry : plan.entries) {
        widths[entry.first_measure] = entry.courtesy_width;
    }
    return widths;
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
    auto cache = std::make_shared<spacing::StaffScaleCache>();
    words.set_repreparer([&pass, table, prepared_for, cache](std::size_t start, std::size_t n,
                                                             const PreparedMeasureX& current)
                             -> base::Result<std::optional<PreparedMeasureX>, HorizontalError> {
        if ((*table)[start] == (*table)[(*prepared_for)[n]]) {
            return std::nullopt;
        }
        PreparedMeasureX again = TRY(prepare_measure_at(pass.in, pass.common, n, start));
        spacing::preserve_injected_constraints(current, again);
        (void)spacing::refresh_word_continuation_scale(again, pass.in.score, pass.profiles, start, pass.style, *cache);
        (*prepared_for)[n] = start;
        return std::optional(std::move(again));
    });
}

/// The leading space a line that starts inside a cut bar takes back; none in a score that was not cut.
double cut_line_reserve(const Pass& pass) {
    return pass.in.runs_on.empty() ? 0.0 : at_least(pass.style.measure_leading_space, 0.0);
}

/// Packs the measures into systems, every later one `reserve` narrower.
base::Result<void, LayoutError> pack_lines(Pass& pass, word_packing::WordPackingContext& words, double reserve) {
    const breaking::PackingRules rules{pass.in.mode.packs_pages(), pass.in.mode.honours_source_breaks(),
                                       pass.style.avoid_single_measure_last_system};
    const double first = at_least(pass.system_width - pass.first_opening, 1.0);
    const double later = at_least(pass.system_width - pass.later_opening - reserve, 1.0);
    const double threshold = pass.style.last_system_fill_threshold;
    auto plan = breaking::pack_systems_with_targets_and_span_context(std::span(pass.records), rules, words,
                                                                     {first, later, threshold});
    if (!plan) {
        return base::fail(horizontal_failure("horizontal layout failed: ", plan.error()));
    }
    const std::vector<double> courtesy = courtesy_widths_per_measure(pass);
    bool changed = true;
    for (int repetition = 0; repetition < kPackingRepetitions && changed; ++repetition) {
        const auto boundary = boundary_attrs::BoundaryAttributePlan::derive(
            pass.in.score, plan->starts, pass.attributes, pass.style, pass.in.metrics, pass.in.mode);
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

/// A line that starts inside a cut bar opens as one after a barline does: the piece that starts it takes back the
/// leading space the cut took from it, in the room packing left or kept for it, so that its first note stands as far
/// from the clef and key as the first note of any other line.
base::Result<void, LayoutError> open_cut_lines(Pass& pass, word_packing::WordPackingContext& words) {
    for (std::size_t k = 1; k < pass.plan.starts.size(); ++k) {
        const std::size_t m = pass.plan.starts[k];
        if (!continues_a_cut(pass.in, m) || pass.width_override(m)) {
            continue;
        }
        spacing::add_leading_space(pass.prepared_measures[m], cut_line_reserve(pass));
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
    const std::vector<beams::BeamObstacleBox> beam_boxes = beams::beam_obstacle_boxes(
        {pass.prepared, pass.out.measures, provisional, symbols, pass.style, pass.in.metrics, &pass.in.memory->beams});
    const std::vector<double> starts = placed::system_x_starts(pass.out.measures);
    const bool paged = !pass.in.mode.is_continuous();
    autoplace::apply(elements, lanes, {staves, starts, paged, pass.style, pass.in.metrics, beam_boxes});
}

void place_staves(Pass& pass) {
    const auto& score = pass.in.score;
    auto placed = placed::place_elements({score, pass.out.measures, pass.durations, pass.attributes, pass.prepared,
                                          pass.style, pass.in.metrics, &pass.common.accidentals});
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

scene::LayoutDiagnostic horizontal_diagnostic(std::size_t measure, const spacing::HorizontalDiagnostic& finding) {
    return std::visit(
        base::overloaded{
            [&](const spacing::horizontal_finding::NoPairRule& f) -> scene::LayoutDiagnostic {
                return scene::finding::NoHorizontalPairRule{measure, f.left, f.right, f.left_sequence,
                                                            f.right_sequence};
            },
            [](const spacing::horizontal_finding::WidthOverrideRaised& f) -> scene::LayoutDiagnostic {
                return scene::finding::WidthOverrideRaised{f.measure, f.requested, f.used, f.minimum, f.stretched};
            },
            [](const spacing::horizontal_finding::MinimumGapAboveStretchLimit& f) -> scene::LayoutDiagnostic {
                return scene::finding::MinimumGapAboveStretchLimit{f.minimum_gap, f.stretch_limited_gap,
                                                                   f.segment.measure, f.segment.tick};
            },
        },
        finding);
}

void push_horizontal_diagnostics(const Pass& pass, scene::EngravingSceneBuilder& builder) {
    for (std::size_t m = 0; m < pass.solved.size(); ++m) {
        if (!pass.solved[m].diagnostics) {
            continue;
        }
        for (const auto& finding : *pass.solved[m].diagnostics) {
            builder.push_diagnostic(horizontal_diagnostic(m, finding));
        }
    }
}

/// The semitone alterations a standard accidental draws.
bool has_standard_accidental(const Ratio& alteration) {
    constexpr std::array<Ratio, 8> kDrawn{Ratio(1, 1), Ratio(-1, 1), Ratio(2, 1), Ratio(-2, 1),
                                          Ratio(1, 2), Ratio(-1, 2), Ratio(3, 2), Ratio(-3, 2)};
    return alteration == Ratio() || std::ranges::find(kDrawn, alteration) != kDrawn.end();
}

void push_key_signature_diagnostics(const score::Score& score, scene::EngravingSceneBuilder& builder) {
    for (std::size_t p = 0; p < score.parts.size(); ++p) {
        const auto& measures = score.parts[p].measures;
        for (std::size_t m = 0; m < measures.size(); ++m) {
            const auto& events = measures[m].events;
            for (std::size_t e = 0; e < events.size(); ++e) {
                const auto* key = std::get_if<music::KeySignature>(&events[e].kind);
                const auto* steps = key ? std::get_if<music::NonTraditionalKey>(&key->kind) : nullptr;
                if (steps == nullptr) {
                    continue;
                }
                for (std::size_t k = 0; k < steps->alterations.size(); ++k) {
                    const auto& step = steps->alterations[k];
                    if (step.accidental || has_standard_accidental(step.alter)) {
                        continue;
                    }
                    SourceId source;
                    source.part = base::saturating_cast<std::uint32_t>(p);
                    source.measure = base::saturating_cast<std::uint32_t>(m);
                    source.event = base::saturating_cast<std::uint32_t>(e);
                    source.component = stavel_model::identity::ComponentKind::Accidental;
                    builder.push_diagnostic(scene::finding::KeyStepWithoutAccidental{k, step.alter, source});
                }
            }
        }
    }
}

/// Each lane that a group barline joins to the next one records where that barline continues below it.
void connect_grouped_lanes(Pass& pass) {
    auto& lanes = pass.out.lanes;
    for (std::size_t i = 0; i + 1 < lanes.size(); ++i) {
        lanes[i].group_connectors.clear();
        const bool joined = std::ranges::any_of(pass.out.part_groups, [&](const lanes::LayoutPartGroup& g) {
            return g.group && g.barline != score::GroupBarline::No && g.first_part <= i && i < g.last_part;
        });
        if (joined && !lanes[i + 1].staff_offsets.empty()) {
            lanes[i].group_connectors.push_back(lanes[i + 1].staff_offsets.front());
        }
    }
}

/// The marks every scene pass adds: barlines, repeats, endings and group barlines.
void add_marks(Pass& pass, scene::EngravingSceneBuilder& builder, bool opening) {
    add_opening_group_scene(
        builder, {pass.in.score.parts, pass.out.measures, pass.out.lanes, pass.out.part_groups,
                  pass.boundary.start_width, pass.out.staff_placements, pass.out.measure_visibilities, pass.in.metrics,
                  opening ? OpeningGroups::PartSymbolsOnly : OpeningGroups::PartAndGroupSymbols});
    pages::add_system_marks_scene(
        builder, {pass.in.score, pass.out.measures, pass.out.systems, pass.out.lanes, pass.out.part_groups,
                  pass.out.staff_placements, pass.out.measure_visibilities, pass.in.metrics, opening});
}

/// Dynamics, words, hairpins and line segments stacked on the skylines of their staves.
void place_directions(const Pass& pass, scene::EngravingSceneBuilder& builder, autoplace::SkylinePhase phase) {
    autoplace::place_direction_annotations_on_skyline(
        builder, autoplace::skyline_settings(pass.style, pass.out.staff_placements), phase, pass.in.metrics,
        &pass.in.memory->shifts, &pass.in.memory->contacts);
}

/// A copy of the scene with the system marks, scaled with their staves; its direction marks are placed after.
scene::EngravingSceneBuilder open_probe(Pass& pass, const scene::EngravingSceneBuilder& builder) {
    // A plain copy holds its objects without spare room, and the probe's marks, directions and curves would move
    // the whole list to one twice its size while the builder's list is alive as well: the biggest moment of a
    // layout. The copy is made into lists with room to spare instead (assigning into a list that has the room keeps
    // it); what a probe adds is a small share of the notes' ink.
    const std::size_t start = builder.objects().size();
    scene::EngravingSceneBuilder probe = scene::EngravingSceneBuilder::with_measure_systems({});
    probe.reserve_objects(start + start / kProbeGrowthShare);
    probe = builder;
    add_marks(pass, probe, false);
    {
        const pages::PlacementIndex index(pass.out.staff_placements, pass.out.measure_visibilities);
        pages::scale_system_staff_scene(probe, index, start);
    }
    return probe;
}

/// The lyric rows levelled against the probe's ink, then moved clear of its slurs; the placed lyrics follow.
void level_lyric_rows(Pass& pass, scene::EngravingSceneBuilder& builder, scene::EngravingSceneBuilder& probe) {
    const auto follow = [&](const lyrics::RowShifts& shifts) {
        if (shifts.empty()) {
            return;
        }
        auto elements = *pass.placed_elements;
        lyrics::shift_placed_rows(elements, shifts, placed::system_x_starts(pass.out.measures),
                                  pass.out.staff_placements);
        pass.placed_elements = shape::share(std::move(elements));
        autoplace::rebuild_scene_skylines(builder);
    };
    follow(lyrics::level_rows_to_drawn_ink(builder, probe, pass.in.score, *pass.placed_elements,
                                           pass.out.staff_placements));
    follow(lyrics::clear_rows_from_probe_slurs(builder, probe, pass.out.staff_placements));
}

/// The slurs and ties, shaped around the scene's ink at the staff scales the pass has so far.
void add_curves(Pass& pass, scene::EngravingSceneBuilder& builder) {
    curves::add_curve_scene(builder,
                            {pass.prepared, pass.out.measures, pass.out.lanes, pass.out.staff_placements,
                             pass.lyric_lanes, pass.style, pass.in.metrics},
                            &pass.in.memory->curves);
}

/// The clearance findings of the primary scene and of placed-element placement, naming scene objects.
void canonical_collisions(Pass& pass, const scene::EngravingSceneBuilder& builder,
                          std::span<const notation::CollisionProvenance> provenance,
                          const collision::ClearanceRules& rules) {
    std::vector<autoplace::ProvenanceMove> findings;
    for (const notation::CollisionProvenance& finding : provenance) {
        // The primary scene leaves accidentals where they were solved; what it reports is a left-hand finding.
        findings.push_back({finding.moving, finding.obstacle, 0.0, 0.0, collision::RelativePlacement::Left});
    }
    auto records = autoplace::provenance_records(builder, findings, rules, pass.out.staff_placements);
    pass.collisions.insert(pass.collisions.end(), records.begin(), records.end());
    const auto displays = attributes::RhythmicDisplays::build(pass.in.score);
    const autoplace::HiddenNotes hidden = [&](std::uint32_t lane, std::uint32_t measure, std::uint8_t staff,
                                              const Ratio& offset) {
        const auto display = displays.rhythmic_display(lane, measure, static_cast<std::uint8_t>(staff + 1), offset);
        return !std::holds_alternative<attributes::rhythmic::Normal>(display);
    };
    auto legacy = autoplace::canonicalize_legacy_collisions(pass.placement_collisions, builder, pass.out.measures,
                                                            pass.out.staff_placements, hidden);
    pass.collisions.insert(pass.collisions.end(), legacy.begin(), legacy.end());
}

// Each system's measures start after its opening; its printable width ends the system width from its left edge.
std::vector<double> printable_rights(const Pass& pass, bool paginated) {
    std::vector<double> printable_right;
    if (paginated) {
        for (const LayoutSystem& system : pass.out.systems) {
            printable_right.resize(std::max<std::size_t>(printable_right.size(), system.index + 1),
                                   std::numeric_limits<double>::infinity());
            printable_right[system.index] = system.x_origin + pass.system_width - pass.opening_of(system.index);
        }
    }
    return printable_right;
}

bool has_curves(const Pass& pass) {
    return !pass.prepared.curve_plan.is_empty();
}

// The notes, the attributes at system starts and their collisions, placed and levelled; lyrics follow their rows.
scene::EngravingSceneBuilder compose_primary_scene(Pass& pass, bool paginated, const collision::ClearanceRules& rules) {
    auto primary = notation::build_primary_scene({pass.in.score,
                                                  pass.prepared,
                                                  *pass.placed_elements,
                                                  pass.out.measures,
                                                  pass.out.lanes,
                                                  pass.out.measure_visibilities,
                                                  pass.style,
                                                  pass.in.metrics,
                                                  paginated,
                                                  {pass.style.staff_height, pass.style.below_staff_text_offset},
                                                  &pass.in.requirements.end_words,
                                                  printable_rights(pass, paginated),
                                                  &pass.in.memory->staff_contacts,
                                                  &pass.in.memory->strokes,
                                                  &pass.in.memory->accidental_clearances,
                                                  &pass.in.memory->notehead_edges});
    scene::EngravingSceneBuilder builder = std::move(primary.builder);
    add_boundary_attribute_scene(builder, {pass.in.score, pass.boundary, pass.attributes, pass.out.measures,
                                           pass.out.systems, pass.out.lanes, pass.out.staff_placements,
                                           pass.out.measure_visibilities, pass.profiles, pass.style, pass.in.metrics});
    {
        const pages::PlacementIndex index(pass.out.staff_placements, pass.out.measure_visibilities);
        pages::scale_system_staff_scene(builder, index, 0);
    }
    push_horizontal_diagnostics(pass, builder);
    push_key_signature_diagnostics(pass.in.score, builder);
    canonical_collisions(pass, builder, primary.provenance, rules);
    {
        auto moves = autoplace::place_scene_objects(builder, rules, pass.style, &pass.in.memory->placement);
        pass.collisions.insert(pass.collisions.end(), moves.begin(), moves.end());
    }
    autoplace::level_chains(builder, autoplace::staff_bands(builder));
    {
        auto elements = *pass.placed_elements;
        lyrics::sync_placed_lyric_baselines(elements, builder, pass.in.score, pass.out.measures,
                                            pass.out.staff_placements);
        pass.placed_elements = shape::share(std::move(elements));
    }
    return builder;
}

// The skylines staff spacing reads: the probe's ink without cross-staff arpeggios and curves, which span the gaps
// being sized.
void rebuild_probe_skylines(const Pass& pass, scene::EngravingSceneBuilder& probe) {
    std::set<ObjectId> excluded = cross_staff_arpeggio_ids(probe);
    if (has_curves(pass)) {
        std::map<ObjectId, std::vector<scene::Relationship>> endpoints;
        for (const auto kind : {scene::RelationshipKind::CurveNotehead, scene::RelationshipKind::CurveStem,
                                scene::RelationshipKind::CurveBeam, scene::RelationshipKind::CurveChordHead}) {
            for (auto& [id, list] : relationship_adjacency(probe.relationships(), kind)) {
                auto& into = endpoints[id];
                into.insert(into.end(), list.begin(), list.end());
            }
        }
        const auto curves = cross_staff_curve_ids(probe.objects(), endpoints);
        excluded.insert(curves.begin(), curves.end());
    }
    autoplace::rebuild_score_space_spacing_skylines_excluding(probe, excluded,
                                                              std::vector<double>(pass.out.systems.size(), 0.0));
}

// The probe pass: the marks, direction marks and curves on a copy, so that staff spacing sees all the ink. The
// curve memory keeps the probe's slurs and ties for the final curve pass.
void space_staves_by_probe(Pass& pass, scene::EngravingSceneBuilder& builder) {
    const bool curves_planned = has_curves(pass);
    scene::EngravingSceneBuilder probe = open_probe(pass, builder);
    // Clearing the dynamics at barlines reads only the probe's barlines, which placing the direction marks leaves
    // where they are; so the marks are placed once, on the probe opened after the dynamics moved.
    if (autoplace::clear_onset_dynamics(builder, &probe, pass.in.score, pass.out.staff_placements, pass.in.metrics)) {
        { [[maybe_unused]] const auto stale = std::move(probe); }
        probe = open_probe(pass, builder);
    }
    place_directions(pass, probe, autoplace::SkylinePhase::BeforeCurves);
    const std::size_t probe_start = builder.objects().size();
    if (curves_planned) {
        pass.lyric_lanes = lyrics::lyric_below_lane_keys(pass.in.score, pass.out.lanes, pass.style.staff_height);
    }
    add_curves(pass, probe);
    if (curves_planned) {
        place_directions(pass, probe, autoplace::SkylinePhase::AfterCurves);
    }
    level_lyric_rows(pass, builder, probe);
    rebuild_probe_skylines(pass, probe);
    pages::StaffGapMemory* gaps = pass.in.memory->gaps ? &*pass.in.memory->gaps : nullptr;
    auto spacing =
        pages::resolve_system_staff_spacing(builder, probe, pass.out.systems, pass.out.lanes, pass.out.staff_placements,
                                            pass.out.part_groups, pass.collisions, pass.style, pass.in.metrics, gaps);
    pass.out.staff_placements = std::move(spacing.placements);
    pass.out.staff_gaps = std::move(spacing.gaps);
    if (gaps != nullptr) {
        // The gaps were noted against the probe's skylines; the memory takes them rather than a copy.
        gaps->hold(probe.take_skylines());
    }
    // Staff spacing was the probe's last reader; its objects and their collision structures go before the final pass
    // builds its own. The final pass adds what the probe added and a few labels and numbers more: room for twice the
    // probe's share moves the builder's list once, now, rather than to twice its size later.
    const std::size_t probe_added = probe.objects().size() - std::min(probe.objects().size(), probe_start);
    { [[maybe_unused]] const auto spent = std::move(probe); }
    if (gaps != nullptr) {
        // Nothing in this pass asks for a gap again. Kept by value once the probe's objects are gone, the gaps let
        // the skylines and their collision structures go before the final pass builds its own.
        gaps->keep_for_next_pass();
    }
    builder.reserve_objects(builder.objects().size() + 2 * probe_added);
}

// The final pass: direction marks, curves (the probe's where their ink stayed) and marks.
void compose_final_scene(Pass& pass, scene::EngravingSceneBuilder& builder) {
    place_directions(pass, builder, autoplace::SkylinePhase::BeforeCurves);
    add_curves(pass, builder);
    const std::size_t final_start = builder.objects().size();
    add_marks(pass, builder, pass.in.mode.is_continuous());
    {
        const pages::PlacementIndex index(pass.out.staff_placements, pass.out.measure_visibilities);
        pages::scale_system_staff_scene(builder, index, final_start);
    }
    if (has_curves(pass)) {
        place_directions(pass, builder, autoplace::SkylinePhase::AfterCurves);
    }
}

// The part names before the systems and the measure numbers over them: they only add objects of their own, which no
// decision on another pass reads, so only the pass that is kept is given them.
void label_systems(Pass& pass, scene::EngravingSceneBuilder& builder) {
    if (!pass.in.mode.is_continuous() || !pass.style.continuous_part_names) {
        add_system_label_scene(builder, pass.prepared.opening_labels, pass.out.measures, pass.out.systems,
                               pass.out.openings, pass.out.staff_placements);
    }
    add_measure_number_scene(builder, pass.out.measures, pass.out.systems, pass.out.staff_placements,
                             pass.style.show_measure_numbers, pass.in.metrics);
    add_continuous_marks_scene(builder, pass.prepared.opening_labels, pass.out.measures, pass.out.systems,
                               pass.out.openings, pass.out.staff_placements, pass.style, pass.in.metrics,
                               pass.in.mode.is_continuous());
}

// The lanes' extents and group symbols, the systems' heights, and the systems stacked onto pages (or one long strip).
void compose_pages(Pass& pass, scene::EngravingSceneBuilder& builder, bool paginated) {
    const double group_x = pass.out.measures.front().x - pass.staff_symbol_reserve;
    pass.out.lanes_bottom = pages::finalize_lane_extents(builder, pass.out.lanes, pass.out.part_groups, pass.collisions,
                                                         pass.in.score, pass.style, group_x, pass.in.metrics,
                                                         pass.out.staff_placements, pass.in.mode.is_continuous());
    connect_grouped_lanes(pass);
    if (pass.in.mode.is_continuous()) {
        add_opening_group_scene(builder,
                                {pass.in.score.parts, pass.out.measures, pass.out.lanes, pass.out.part_groups,
                                 pass.boundary.start_width, pass.out.staff_placements, pass.out.measure_visibilities,
                                 pass.in.metrics, OpeningGroups::GroupSymbolsOnly});
    }
    pages::derive_system_vertical_extents(pass.out.systems, builder.objects(), pass.out.lanes,
                                          pass.out.staff_placements, pass.out.lanes_bottom);
    const auto insets = pages::system_staff_insets(pass.out.systems, pass.out.staff_placements);

    const auto credit_heights = credit_block_heights(pass.in.score, pass.in.metrics, paginated,
                                                     credit_width(pass.style, pass.style.page_width));
    const auto furniture = pages::page_furniture_metrics(credit_heights, pass.style, paginated);
    const auto starts = pages::page_system_starts(pass.out.systems, insets, furniture, pass.style.inter_system_gap,
                                                  pass.style.page_height);
    auto composed =
        pages::compose_systems(pass.out.systems, starts, insets, pass.out.openings, pass.style, paginated, furniture);
    pass.out.pages = std::move(composed.pages);
    pass.out.total_height = composed.total_height;
    if (paginated) {
        pass.out.composition_width = pass.style.page_width;
    } else {
        double scene_width =
            pages::scene_composition_width(builder.objects(), pass.out.systems, pass.out.staff_placements);
        if (!pass.boundary.entries.empty()) {
            scene_width += 0.5;
        }
        pass.out.composition_width = std::max(composed.width, scene_width);
    }
    pass.out.page_texts = build_page_scene(pass.in.score, pass.out.pages, pass.style, pass.in.metrics, paginated,
                                           pass.out.composition_width);
}

// The scene closes with its collisions in order and the annotations following the objects they describe.
void finish_scene(Pass& pass, scene::EngravingSceneBuilder builder) {
    collision::sort_collision_records(pass.collisions, collision::RecordOrder::ParticipantsRuleAndCause);
    {
        auto elements = *pass.placed_elements;
        autoplace::sync_annotation_geometry(elements, pass.annotation_elements, builder, pass.out.staff_placements);
        pass.placed_elements = shape::share(std::move(elements));
    }
    pass.out.endpoint_witnesses = builder.endpoint_witnesses();
    pass.out.scene = std::move(builder).finish(pass.placed_elements, shape::share(std::move(pass.collisions)));
}

collision::ClearanceRules clearance_rules(const style::LayoutStyle& style) {
    return clearance::with_explicit_staff_notation_rules(autoplace::premium_clearance_rules(style), style);
}

// The measures, packed into systems and justified, the systems' openings and the placed elements on their staves.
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
    TRY(open_cut_lines(pass, words));
    TRY(fit_system_targets(pass, words));
    TRY(justify_systems(pass));
    empty_multirest_bars(pass);
    lengthen_short_systems(pass);
    TRY(build_measures(pass));
    lay_out_system_openings(pass);
    place_staves(pass);
    return {};
}

// The scene up to its audit: the primary scene, the probe that spaces the staves, and the final pass.
scene::EngravingSceneBuilder draw_scene(Pass& pass, const collision::ClearanceRules& rules) {
    scene::EngravingSceneBuilder builder = compose_primary_scene(pass, !pass.in.mode.is_continuous(), rules);
    space_staves_by_probe(pass, builder);
    compose_final_scene(pass, builder);
    return builder;
}

/// What the words of a pass ask of the next one: room before their barlines, or to start the next measure. A word
/// is measured against the barlines of its own lane, which the lanes' final moves carry along with it.
PassRequirements word_requirements(const PassEvidence& pass, const score::Score& score) {
    PassRequirements requirements;
    for (const autoplace::FinalWordRequirement& word : autoplace::final_word_requirements(
             pass.objects, pass.relationships, pass.measures, pass.staff_placements, score)) {
        requirements.final_words.push_back({word.offset, word.overshoot, word.overshoot_beyond_extent,
                                            word.unscaled_extent, word.staff_scale, word.source});
    }
    requirements.end_words = autoplace::final_end_word_targets(pass.objects, pass.measures, pass.staff_placements,
                                                               pass.measure_visibilities, score);
    return requirements;
}

bool asks_for_room(const PassRequirements& words) {
    return !words.final_words.empty() || !words.end_words.empty();
}

template <class T>
std::span<const T> listed(const SharedList<T>& list) {
    return list ? std::span<const T>(*list) : std::span<const T>();
}

}  // namespace

/// A draft owns its input, so that the driver can keep it while it draws others.
struct DraftPass::State {
    std::unique_ptr<PassPreparation> own;  ///< when the input brought none
    PassMemory own_memory;                 ///< when the input brought none
    PassRequirements requirements;
    PassInput input;
    Pass pass;
    collision::ClearanceRules rules;
    scene::EngravingSceneBuilder builder = scene::EngravingSceneBuilder::with_measure_systems({});

    State(const PassInput& given, std::unique_ptr<PassPreparation> prepared)
        : own(std::move(prepared)),
          requirements(given.requirements),
          input{given.score,
                given.timing_score,
                given.style,
                given.metrics,
                given.options,
                given.mode,
                requirements,
                own != nullptr ? own.get() : given.preparation,
                given.memory != nullptr ? given.memory : &own_memory,
                given.runs_on},
          pass(input, *input.preparation),
          rules(clearance_rules(pass.style)) {}
};

DraftPass::DraftPass(std::unique_ptr<State> state) : state_(std::move(state)) {}
DraftPass::DraftPass(DraftPass&&) noexcept = default;
DraftPass& DraftPass::operator=(DraftPass&&) noexcept = default;
DraftPass::~DraftPass() = default;

base::Result<DraftPass, LayoutError> DraftPass::draw(const PassInput& input) {
    std::unique_ptr<PassPreparation> own;
    if (input.preparation == nullptr) {
        own = TRY(prepare_pass(input));
    }
    auto state = std::make_unique<State>(input, std::move(own));
    TRY(lay_out_measures(state->pass));
    state->builder = draw_scene(state->pass, state->rules);
    return DraftPass(std::move(state));
}

PassEvidence DraftPass::evidence() const {
    const PipelineOutput& out = state_->pass.out;
    return {state_->builder.objects(), state_->builder.relationships(), state_->builder.diagnostics(), out.measures,
            out.staff_placements,      out.measure_visibilities};
}

// The labels and measure numbers, the audit of the finished scene, the pages, and the scene's close.
PipelineOutput DraftPass::finish() && {
    const std::unique_ptr<State> state = std::move(state_);
    Pass& pass = state->pass;
    label_systems(pass, state->builder);
    autoplace::audit_scene_without_skyline_rebuild(state->builder, state->rules, pass.collisions);
    compose_pages(pass, state->builder, !pass.in.mode.is_continuous());
    finish_scene(pass, std::move(state->builder));
    pass.out.font_context = pass.in.metrics.context_id();
    return std::move(pass.out);
}

PassEvidence evidence_of(const PipelineOutput& output) {
    return {listed(output.scene.objects),     listed(output.scene.relationships),
            listed(output.scene.diagnostics), output.measures,
            output.staff_placements,          output.measure_visibilities};
}

base::Result<PipelineOutput, LayoutError> layout_score_once(const PassInput& input) {
    DraftPass draft = TRY(DraftPass::draw(input));
    return std::move(draft).finish();
}

base::Result<PipelineOutput, LayoutError> layout_score_with_horizontal_options_system_mode_and_timing_score(
    const score::Score& score, const score::Score& timing_score, const style::LayoutStyle& style,
    const metrics::EngravingMetrics& metrics, const spacing::HorizontalLayoutOptions& options, style::SystemMode mode,
    std::span<const std::size_t> runs_on) {
    const PassRequirements first;
    // The stages of every pass shape the same texts again; each is shaped once.
    const ShapedTextMemory font(metrics);
    // Every pass prepares the same score alike; the first preparation serves them all.
    const auto preparation =
        TRY(prepare_pass({score, timing_score, style, font, options, mode, first, nullptr, nullptr, runs_on}));
    // Passes after the first redraw most curves, marks and gaps on the very same ink; they take what the passes
    // before found.
    PassMemory memory;
    memory.gaps.emplace();
    const auto draw = [&](const PassRequirements& requirements) {
        memory.curves.open_pass();
        return DraftPass::draw(
            {score, timing_score, style, font, options, mode, requirements, preparation.get(), &memory, runs_on});
    };
    DraftPass draft = TRY(draw(first));
    const PassRequirements words = word_requirements(draft.evidence(), score);
    if (asks_for_room(words)) {
        // The first pass has said which words need room and is never finished; it goes before the second pass is
        // drawn, so that the two are never held together.
        { [[maybe_unused]] const auto said = std::move(draft); }
        draft = TRY(draw(words));
    }
    // The gaps of the first passes go before the audit; a pass for ties widens the room of one tie's columns, so
    // most of its gaps meet the ink of the pass for ties before it.
    memory.gaps->clear();
    PipelineOutput output = std::move(draft).finish();
    const auto relayout = [&](const std::vector<spacing::TieSpacingRequirement>& ties) {
        PassRequirements requirements = words;
        requirements.ties = ties;
        return draw(requirements);
    };
    return tie_spacing::resolve(std::move(output), score, style, relayout);
}

}  // namespace stavel_layout::pipeline
