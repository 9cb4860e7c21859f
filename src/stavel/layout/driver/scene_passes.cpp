#include "stavel/layout/driver/scene_passes.h"

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <set>
#include <span>

#include "base/checked.h"
#include "base/overloaded.h"
#include "stavel/layout/attributes/rhythmic_display.h"
#include "stavel/layout/autoplace/barline_marks.h"
#include "stavel/layout/autoplace/chain_levelling.h"
#include "stavel/layout/autoplace/clearance_table.h"
#include "stavel/layout/autoplace/collision_records.h"
#include "stavel/layout/autoplace/scene_placement.h"
#include "stavel/layout/autoplace/scene_skylines.h"
#include "stavel/layout/autoplace/skyline_placement.h"
#include "stavel/layout/collision/clearance_rules.h"
#include "stavel/layout/curves/curve_scene.h"
#include "stavel/layout/lyrics/lyric_rows.h"
#include "stavel/layout/notation/primary_scene.h"
#include "stavel/layout/pages/boundary_attributes.h"
#include "stavel/layout/pages/cross_staff.h"
#include "stavel/layout/pages/staff_gap_memory.h"
#include "stavel/layout/pages/staff_visibility.h"
#include "stavel/layout/pages/system_labels.h"
#include "stavel/layout/pages/system_marks.h"
#include "stavel/layout/scene/scene_builder.h"

namespace stavel_layout::pipeline {

namespace score = stavel_model::score;
using stavel_model::identity::SourceId;

namespace {

// The probe's copy of the scene keeps room for a quarter more objects than it copies.
constexpr std::size_t kProbeGrowthShare = 4;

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

/// The marks every scene pass adds: barlines, repeats, endings and group barlines.
void add_marks(Pass& pass, scene::EngravingSceneBuilder& builder, bool opening) {
    std::vector<std::pair<std::size_t, double>> opening_changes;
    for (const boundary_attrs::BoundaryEntry& entry : pass.boundary.entries) {
        if (entry.draws_start_changes && entry.start_overflow > 0.0) {
            opening_changes.emplace_back(entry.first_measure, entry.start_overflow);
        }
    }
    std::vector<std::pair<std::size_t, double>> carried_tie_rooms;
    for (const LayoutSystem& system : pass.out.systems) {
        const std::size_t m = system.first_measure;
        if (const double room = carried_tie_room(pass.common, m, LinePlace::Opening); m > 0 && room > 0.0) {
            carried_tie_rooms.emplace_back(m, room);
        }
    }
    add_opening_group_scene(
        builder, {pass.in.score.parts, pass.out.measures, pass.out.lanes, pass.out.part_groups,
                  pass.boundary.start_width, pass.out.staff_placements, pass.out.measure_visibilities, pass.in.metrics,
                  opening ? OpeningGroups::PartSymbolsOnly : OpeningGroups::PartAndGroupSymbols});
    pages::add_system_marks_scene(
        builder, {pass.in.score, pass.out.measures, pass.out.systems, pass.out.lanes, pass.out.part_groups,
                  pass.out.staff_placements, pass.out.measure_visibilities, pass.in.metrics, opening,
                  pass.drawn_score().grid_shapes, opening_changes, carried_tie_rooms});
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
                            {pass.drawn_score(), pass.out.measures, pass.out.lanes, pass.out.staff_placements,
                             pass.lyric_lanes, pass.style, pass.in.metrics, pass.barlines},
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
    return !pass.drawn_score().curve_plan.is_empty();
}

// The notes, the attributes at system starts and their collisions, placed and levelled; lyrics follow their rows.
scene::EngravingSceneBuilder compose_primary_scene(Pass& pass, bool paginated, const collision::ClearanceRules& rules) {
    auto primary = notation::build_primary_scene({pass.in.score,
                                                  pass.drawn_score(),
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
                                                              std::vector<double>(pass.out.systems.size(), 0.0),
                                                              style::general_engraving_clearance(pass.style));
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
        pass.barlines = curves::curve_barlines(probe);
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

// The final pass: direction marks, curves (the probe's where their ink stayed), the marks the curves meet placed
// again, then the system marks: an ending stands over the chord symbols and words lifted over the slurs.
void compose_final_scene(Pass& pass, scene::EngravingSceneBuilder& builder) {
    place_directions(pass, builder, autoplace::SkylinePhase::BeforeCurves);
    add_curves(pass, builder);
    if (has_curves(pass)) {
        place_directions(pass, builder, autoplace::SkylinePhase::AfterCurves);
    }
    const std::size_t final_start = builder.objects().size();
    add_marks(pass, builder, pass.in.mode.is_continuous());
    {
        const pages::PlacementIndex index(pass.out.staff_placements, pass.out.measure_visibilities);
        pages::scale_system_staff_scene(builder, index, final_start);
    }
}

}  // namespace

collision::ClearanceRules clearance_rules(const style::LayoutStyle& style) {
    return clearance::with_explicit_staff_notation_rules(autoplace::premium_clearance_rules(style), style);
}

scene::EngravingSceneBuilder draw_scene(Pass& pass, const collision::ClearanceRules& rules) {
    scene::EngravingSceneBuilder builder = compose_primary_scene(pass, !pass.in.mode.is_continuous(), rules);
    space_staves_by_probe(pass, builder);
    compose_final_scene(pass, builder);
    return builder;
}

}  // namespace stavel_layout::pipeline
