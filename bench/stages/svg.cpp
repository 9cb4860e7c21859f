// The "svg" stage: a score engraved and every page written as an SVG document.
#include "bench/frame/stage.h"
#include "bench/stages/engraving.h"

namespace {

base::Result<quova_bench::StageOutput, std::string> run_svg(const std::filesystem::path& score) {
    const auto layout = TRY(quova_bench::engraving::paged_layout(score));
    const stavel_paint::Painter* painter = TRY(quova_bench::engraving::painter());
    quova_bench::StageOutput output;
    output.extension = "svg";
    output.shape = quova_bench::OutputShape::Pages;
    // One document per page, in page order; the first page that fails ends the stage without
    // output.
    for (std::size_t page = 0; page < layout.pages.size(); ++page) {
        auto svg = painter->export_page_svg(layout, page, {});
        if (!svg) {
            return base::fail(svg.error().message());
        }
        // The page is copied byte for byte, since the output holds files as bytes rather than
        // text.
        output.files.emplace_back(svg->begin(), svg->end());
    }
    output.detail = quova_bench::engraving::layout_summary(layout);
    return output;
}

}  // namespace

QUOVA_BENCH_STAGE("svg", "engraves the score and writes each page as SVG", run_svg);
