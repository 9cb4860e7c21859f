// The "layout" stage: a score engraved into systems and pages.
#include "bench/frame/stage.h"
#include "bench/stages/engraving.h"
#include "stavel/layout/autoplace/audit.h"

namespace {

base::Result<quova_bench::StageOutput, std::string> run_layout(const std::filesystem::path& score) {
    const auto layout = TRY(quova_bench::engraving::paged_layout(score));
    quova_bench::StageOutput output;
    const std::size_t objects = layout.scene.objects ? layout.scene.objects->size() : 0;
    const std::size_t unresolved =
        layout.scene.collisions ? stavel_layout::autoplace::unresolved_collisions(*layout.scene.collisions) : 0;
    output.detail = quova_bench::engraving::layout_summary(layout) + ", " + std::to_string(objects) +
                    " scene objects, " + std::to_string(unresolved) + " unresolved collisions";
    return output;
}

}  // namespace

QUOVA_BENCH_STAGE("layout", "engraves the score into systems and pages", run_layout);
