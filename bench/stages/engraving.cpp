/*
 * Makes one painter for the whole process and uses its font to lay scores out into pages. Reading
 * the score and making the painter overlap, and the layout starts once both have succeeded. A
 * failure at any step comes back as a message instead of a layout.
 */
#include "bench/stages/engraving.h"

#include <memory>
#include <mutex>

#include "base/thread.h"
#include "bench/stages/score_input.h"
#include "stavel/layout/style/layout_style.h"

namespace quova_bench::engraving {

// The static keeps ownership, so callers borrow the pointer and must not delete it. A failure is
// kept too: later calls return the same message without trying again.
base::Result<const stavel_paint::Painter*, std::string> painter() {
    static std::once_flag once;
    static std::unique_ptr<stavel_paint::Painter> made;
    static std::string failure;
    // Concurrent first callers wait here until the lambda has finished, so made and failure can be
    // read below without a lock.
    std::call_once(once, [] {
        auto created = stavel_paint::Painter::create();
        if (created) {
            made = std::make_unique<stavel_paint::Painter>(std::move(*created));
        } else {
            failure = created.error().message();
        }
    });
    if (!made) {
        return base::fail(failure);
    }
    return made.get();
}

base::Result<stavel_layout::LayoutScore, std::string> paged_layout(const std::filesystem::path& score) {
    // The score is read on a thread of its own while the painter loads its fonts here, as the application's
    // export does: the two are independent, and the painter stays with the thread that uses it.
    auto reading = base::spawn("quova-bench-read", [score] { return score_input::parsed_score(score); });
    const stavel_paint::Painter* paint = TRY(painter());
    // When no thread could be started, the same read runs here instead, so the stage still gets
    // its score.
    auto joined =
        reading ? reading->join() : base::guarded("quova-bench-read", [&] { return score_input::parsed_score(score); });
    // Two results are nested: this check covers the reading job itself, and the TRY below covers a
    // score that could not be read.
    if (!joined) {
        return base::fail(joined.error().message());
    }
    auto parsed = TRY(std::move(*joined));
    const stavel_layout::style::LayoutStyle style;
    const stavel_layout::style::LayoutProfile profile{std::nullopt, stavel_layout::style::SystemMode::paged()};
    auto layout = stavel_layout::LayoutScore::layout_with_metrics_horizontal_options_and_profile(
        parsed.score, style, paint->font(), style.horizontal, profile);
    if (!layout) {
        return base::fail(layout.error().message());
    }
    return std::move(*layout);
}

std::string layout_summary(const stavel_layout::LayoutScore& layout) {
    return std::to_string(layout.pages.size()) + " pages, " + std::to_string(layout.systems.size()) + " systems, " +
           std::to_string(layout.measures.size()) + " measures";
}

}  // namespace quova_bench::engraving
