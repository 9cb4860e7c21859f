/*
 * Turns a laid-out pass into finished output: text and marks are added to the scene, systems are
 * stacked into pages or one strip, and the scene is closed. The steps share the pass and one scene
 * builder; what one step adds to the builder, later measurements read back through its objects.
 * Composing therefore has to come after whatever should count towards system heights and outlines.
 * Closing comes last, since it consumes the builder and the pass's collision records.
 */
#include "stavel/layout/driver/pass_finish.h"

#include <algorithm>

#include "stavel/layout/autoplace/annotation_sync.h"
#include "stavel/layout/pages/measure_numbers.h"
#include "stavel/layout/pages/page_composition.h"
#include "stavel/layout/pages/page_scene.h"
#include "stavel/layout/pages/staff_visibility.h"
#include "stavel/layout/pages/system_labels.h"
#include "stavel/layout/scene/scene_builder.h"

namespace stavel_layout::pipeline {

namespace score = stavel_model::score;

namespace {

/// Each lane that a group barline joins to the next one records where that barline continues below it.
void connect_grouped_lanes(Pass& pass) {
    auto& lanes = pass.out.lanes;
    // Written as i + 1 < size so that an empty lane list gives no iterations instead of wrapping
    // below zero.
    for (std::size_t i = 0; i + 1 < lanes.size(); ++i) {
        lanes[i].group_connectors.clear();
        const bool joined = std::ranges::any_of(pass.out.part_groups, [&](const lanes::LayoutPartGroup& g) {
            // The group's last part is inclusive, so its own lane gets no connector: a group of
            // parts 0 to 2 joins lanes 0 and 1 downwards, but not lane 2.
            return g.group && g.barline != score::GroupBarline::No && g.first_part <= i && i < g.last_part;
        });
        if (joined && !lanes[i + 1].staff_offsets.empty()) {
            lanes[i].group_connectors.push_back(lanes[i + 1].staff_offsets.front());
        }
    }
}

}  // namespace

void label_systems(Pass& pass, scene::EngravingSceneBuilder& builder) {
    // Names are left out only when the layout is continuous and the style turns them off; any
    // other mode draws them whatever that style setting says.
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

void compose_pages(Pass& pass, scene::EngravingSceneBuilder& builder, bool paginated) {
    // Taking the front needs at least one measure; preparation refuses a score without any.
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
    // Extents and outlines are measured from the objects the builder holds at this point, so the
    // opening group symbols of a continuous layout must already be in it.
    pages::derive_system_vertical_extents(pass.out.systems, builder.objects(), pass.out.lanes,
                                          pass.out.staff_placements, pass.out.lanes_bottom);
    const auto insets = pages::system_staff_insets(pass.out.systems, pass.out.staff_placements);
    const auto outlines =
        pages::system_ink_outlines(pass.out.systems, builder.objects(), pass.out.lanes, pass.out.staff_placements,
                                   pass.out.openings, pass.style.page_width);

    const auto credit_heights = credit_block_heights(pass.in.score, pass.in.metrics, paginated,
                                                     credit_width(pass.style, pass.style.page_width));
    // Credit heights feed the page furniture, which the choice of each page's first system and the
    // stacking both use, so these steps can't be reordered.
    const auto furniture = pages::page_furniture_metrics(credit_heights, pass.style, paginated);
    const auto starts = pages::page_system_starts(pass.out.systems, insets, outlines, furniture,
                                                  pass.style.inter_system_gap, pass.style.page_height);
    auto composed = pages::compose_systems(pass.out.systems, starts, insets, outlines, pass.out.openings, pass.style,
                                           paginated, furniture);
    pass.out.pages = std::move(composed.pages);
    pass.out.total_height = composed.total_height;
    if (paginated) {
        pass.out.composition_width = pass.style.page_width;
    } else {
        double scene_width =
            pages::scene_composition_width(builder.objects(), pass.out.systems, pass.out.staff_placements);
        // The extra half unit widens the scene's measure only, before the comparison: with
        // boundary entries, a scene of 119.8 becomes 120.3 and beats a composed width of 120,
        // while one of 119 becomes 119.5 and loses.
        if (!pass.boundary.entries.empty()) {
            scene_width += 0.5;
        }
        pass.out.composition_width = std::max(composed.width, scene_width);
    }
    // Reads the pages and the composition width, so both must be settled first.
    pass.out.page_texts = build_page_scene(pass.in.score, pass.out.pages, pass.style, pass.in.metrics, paginated,
                                           pass.out.composition_width);
}

void finish_scene(Pass& pass, scene::EngravingSceneBuilder builder) {
    collision::sort_collision_records(pass.collisions, collision::RecordOrder::ParticipantsRuleAndCause);
    {
        // The placed elements are shared as const, so a copy is edited and then replaces the
        // pass's pointer; other holders of the old vector keep seeing it unchanged.
        auto elements = *pass.placed_elements;
        autoplace::sync_annotation_geometry(elements, pass.annotation_elements, builder, pass.out.staff_placements);
        pass.placed_elements = shape::share(std::move(elements));
    }
    // Has to be read before the next statement, which moves from the builder.
    pass.out.endpoint_witnesses = builder.endpoint_witnesses();
    pass.out.scene = std::move(builder).finish(pass.placed_elements, shape::share(std::move(pass.collisions)));
}

}  // namespace stavel_layout::pipeline
