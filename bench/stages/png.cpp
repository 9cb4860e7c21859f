// The "png" stage: a score engraved and every page rasterised on white as a PNG image.
#include "bench/frame/stage.h"
#include "bench/stages/engraving.h"

namespace {

base::Result<quova_bench::StageOutput, std::string> run_png(const std::filesystem::path& score) {
    const auto layout = TRY(quova_bench::engraving::paged_layout(score));
    // paged_layout has already made the painter, so this returns the same pointer without loading
    // fonts again.
    const stavel_paint::Painter* painter = TRY(quova_bench::engraving::painter());
    stavel_paint::exports::PageExportOptions options;
    // Opaque white: the last 255 is the alpha.
    options.background = stavel_paint::exports::Rgba{255, 255, 255, 255};
    quova_bench::StageOutput output;
    output.extension = "png";
    output.shape = quova_bench::OutputShape::Pages;
    for (std::size_t page = 0; page < layout.pages.size(); ++page) {
        // Files are appended in page order, so files[0] is the first page. One page that fails
        // ends the stage, and the pages already made are dropped with the output.
        auto png = painter->export_page_png(layout, page, options);
        if (!png) {
            return base::fail(png.error().message());
        }
        output.files.push_back(std::move(*png));
    }
    output.detail = quova_bench::engraving::layout_summary(layout);
    return output;
}

}  // namespace

QUOVA_BENCH_STAGE("png", "engraves the score and rasterises each page as PNG", run_png);
