// The "layout" stage: a score engraved into systems and pages.
#include <memory>

#include "bench/frame/stage.h"
#include "bench/stages/engraving.h"
#include "stavel/layout/autoplace/audit.h"

namespace {

base::Result<quova_bench::StageOutput, std::string> run_layout(const std::filesystem::path& score) {
    auto layout = std::make_shared<const stavel_layout::LayoutScore>(TRY(quova_bench::engraving::paged_layout(score)));
    quova_bench::StageOutput output;
    // A reference into the shared layout, which stays alive through the layout pointer and then
    // through output.made.
    const stavel_layout::scene::EngravingScene& scene = layout->scene;
    // Both the objects and the collisions may be absent and then count as zero, so "0 unresolved
    // collisions" can also mean a scene without collision data.
    const std::size_t objects = scene.objects ? scene.objects->size() : 0;
    const std::size_t unresolved =
        scene.collisions ? stavel_layout::autoplace::unresolved_collisions(*scene.collisions) : 0;
    output.detail = quova_bench::engraving::layout_summary(*layout) + ", " + std::to_string(objects) +
                    " scene objects, " + std::to_string(unresolved) + " unresolved collisions";
    // Must follow the detail: the move empties layout, which layout_summary dereferences.
    output.made = std::move(layout);
    return output;
}

}  // namespace

QUOVA_BENCH_STAGE("layout", "engraves the score into systems and pages", run_layout);
