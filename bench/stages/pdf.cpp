// The "pdf" stage: a score engraved and all its pages written as one PDF document, page by page as they are
// painted, so that the document is never held whole beside its layout. As in the application's export, the pages'
// content streams are made on a few threads while the painter paints the pages on the stage's own.
#include <memory>

#include "base/job_threads.h"
#include "bench/frame/stage.h"
#include "bench/stages/engraving.h"

namespace {

/// The threads that make content streams, the stage's own among them.
constexpr std::size_t kContentThreads = 4;

void run_on_content_threads(std::size_t count, const std::function<void(std::size_t)>& job,
                            const std::function<void()>& alongside) {
    base::run_jobs_on_threads("quova-bench-pdf", count, kContentThreads, job, alongside);
}

base::Result<quova_bench::StageOutput, std::string> run_pdf(const std::filesystem::path& score) {
    auto layout = std::make_shared<const stavel_layout::LayoutScore>(TRY(quova_bench::engraving::paged_layout(score)));
    const stavel_paint::Painter* painter = TRY(quova_bench::engraving::painter());
    quova_bench::StageOutput output;
    output.extension = "pdf";
    output.detail = quova_bench::engraving::layout_summary(*layout);
    output.made = layout;
    output.document = [layout, painter](const quova_bench::ByteSink& sink) -> base::Result<std::string, std::string> {
        std::size_t size = 0;
        auto written = painter->write_pdf(
            *layout, {},
            [&](std::span<const std::uint8_t> bytes) {
                size += bytes.size();
                return sink(bytes);
            },
            run_on_content_threads);
        if (!written) {
            return base::fail(written.error().message());
        }
        return std::to_string(size) + " bytes";
    };
    return output;
}

}  // namespace

QUOVA_BENCH_STAGE("pdf", "engraves the score and writes all pages as one PDF", run_pdf);
