// The "layout" stage: a score engraved into systems and pages.
#include "bench/frame/stage.h"
#include "bench/stages/engraving.h"
#include "stavel/layout/autoplace/audit.h"
#include <cstdio>
#include <cstdlib>

namespace {

base::Result<quova_bench::StageOutput, std::string> run_layout(const std::filesystem::path& score) {
    const auto layout = TRY(quova_bench::engraving::paged_layout(score));
    quova_bench::StageOutput output;
    const std::size_t objects = layout.scene.objects ? layout.scene.objects->size() : 0;
    const std::size_t unresolved =
        layout.scene.collisions ? stavel_layout::autoplace::unresolved_collisions(*layout.scene.collisions) : 0;
    output.detail = quova_bench::engraving::layout_summary(layout) + ", " + std::to_string(objects) +
                    " scene objects, " + std::to_string(unresolved) + " unresolved collisions";
    if (const char* dump = std::getenv("PP_RECORDS"); dump != nullptr && layout.scene.collisions) {
        FILE* f = std::fopen(dump, "a");
        std::fprintf(f, "== %s %zu\n", score.c_str(), layout.scene.collisions->size());
        const auto part = [&](const stavel_layout::collision::CollisionParticipant& q) {
            std::fprintf(f, "%d/%d/%u/%u/%d/%u/%llu/%d ", int(q.owner.measure.value_or(~0u)),
                         int(q.owner.segment.value_or(~0u)), q.owner.system, q.owner.lane,
                         int(q.owner.voice.value_or(255)), unsigned(q.owner.staff),
                         static_cast<unsigned long long>(q.id), int(q.object_class));
        };
        for (const auto& r : *layout.scene.collisions) {
            part(r.first);
            part(r.second);
            std::fprintf(f, "c%zu ", r.cause.index());
            if (const auto* m = std::get_if<stavel_layout::collision::Moved>(&r.cause)) {
                std::fprintf(f, "%a,%a ", m->displacement.dx, m->displacement.dy);
            }
            if (const auto* a = std::get_if<stavel_layout::collision::AllowedContact>(&r.cause)) {
                std::fprintf(f, "rel%llu ", static_cast<unsigned long long>(a->relationship));
            }
            std::fprintf(f, "%s %a %a %a %a %a %d\n", r.rule ? r.rule->c_str() : "-", r.required, r.separation,
                         r.shortfall, r.at.x, r.at.y, int(r.default_rule));
        }
        std::fclose(f);
    }
    return output;
}

}  // namespace

QUOVA_BENCH_STAGE("layout", "engraves the score into systems and pages", run_layout);
