#include "bench/stages/engraving.h"

#include <memory>
#include <mutex>

#include "base/thread.h"
#include "bench/frame/stage.h"
#include "orvik/lower/lower_score.h"
#include "orvik/musicxml/write/write_musicxml.h"
#include "orvik/parse/document.h"
#include "stavel/layout/style/layout_style.h"
#include "stavel/musicxml/parse.h"

namespace quova_bench::engraving {

namespace {

base::Result<std::string, std::string> musicxml_of_abc(const std::string& abc) {
    orvik_core::options::DiagnosticOptions options;
    options.accept_orvik_carriers = true;
    options.legacy_default = false;
    const auto parsed = orvik_core::parse::parse_document(abc, options);
    const auto lowered = orvik_core::lower_score(parsed.value);
    if (!lowered.value) {
        for (const auto& diagnostic : lowered.diagnostics) {
            if (diagnostic.severity == orvik_core::diagnostic::Severity::Error) {
                return base::fail(diagnostic.message);
            }
        }
        return base::fail("the ABC text gave no score");
    }
    return orvik_core::write_musicxml_with_options(*lowered.value, orvik_core::musicxml::WriterOptions{}).text;
}

base::Result<stavel_musicxml::ParsedScore, std::string> read_and_parse(const std::filesystem::path& score) {
    std::string text = TRY(quova_bench::read_score(score));
    if (score.extension() == ".abc") {
        text = TRY(musicxml_of_abc(text));
    }
    auto parsed = stavel_musicxml::parse_str(text);
    if (!parsed) {
        return base::fail(parsed.error().message());
    }
    return std::move(*parsed);
}

}  // namespace

base::Result<const stavel_paint::Painter*, std::string> painter() {
    static std::once_flag once;
    static std::unique_ptr<stavel_paint::Painter> made;
    static std::string failure;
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
    auto reading = base::spawn("quova-bench-read", [score] { return read_and_parse(score); });
    const stavel_paint::Painter* paint = TRY(painter());
    auto joined = reading ? reading->join() : base::guarded("quova-bench-read", [&] { return read_and_parse(score); });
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
