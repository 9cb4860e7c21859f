// The "pdf" stage: a score engraved and all its pages written as one PDF document.
#include "bench/frame/stage.h"
#include "bench/stages/engraving.h"

namespace {

base::Result<quova_bench::StageOutput, std::string> run_pdf(const std::filesystem::path& score) {
    const auto layout = TRY(quova_bench::engraving::paged_layout(score));
    const stavel_paint::Painter* painter = TRY(quova_bench::engraving::painter());
    auto pdf = painter->export_pdf(layout, {});
    if (!pdf) {
        return base::fail(pdf.error().message());
    }
    quova_bench::StageOutput output;
    output.extension = "pdf";
    output.detail = quova_bench::engraving::layout_summary(layout) + ", " + std::to_string(pdf->size()) + " bytes";
    output.files.push_back(std::move(*pdf));
    return output;
}

}  // namespace

QUOVA_BENCH_STAGE("pdf", "engraves the score and writes all pages as one PDF", run_pdf);
