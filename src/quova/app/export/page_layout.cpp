#include "quova/app/export/page_layout.h"

#include "base/thread.h"
#include "stavel/document/document.h"

namespace quova_app_export {

namespace {
// Four pixels for every five points: 57.6 pixels an inch at scale 1.
constexpr double kPixelsPerPoint = 0.8;
}  // namespace

base::Result<PageLayout, std::string> native_page_layout(std::string_view musicxml,
                                                         const quova_render::EngravingOptions& engraving) {
    // The score is read on a thread of its own while the painter loads its fonts here: the two are independent,
    // and the painter stays with the thread that uses it.
    auto parse = [musicxml] { return stavel_document::Document::parse_str(musicxml); };
    auto reading = base::spawn("quova-export-read", parse);
    auto painter = stavel_paint::Painter::create();
    auto read = reading ? reading->join() : base::guarded("quova-export-read", parse);
    if (!painter) {
        return base::fail(painter.error().message());
    }
    if (!read) {
        return base::fail(read.error().message());
    }
    auto& document = *read;
    if (!document) {
        return base::fail(document.error().message());
    }
    auto layout = document->layout(engraving.native_layout_options(), painter->font());
    if (!layout) {
        return base::fail(layout.error().message());
    }
    return PageLayout{std::move(*painter), std::move(*layout).into_layout()};
}

stavel_paint::exports::PageExportOptions export_page_options(const quova_render::EngravingOptions& engraving,
                                                             double output_scale) {
    stavel_paint::exports::PageExportOptions options;
    // The page is the paper at these points per staff space (its layout style says so), so every exported page
    // has the paper's size: PDF and SVG in points, PNG and TIFF in pixels at the resolution the TIFF records.
    options.points_per_staff_space = engraving.points_per_staff_space();
    options.pixels_per_staff_space = kPixelsPerPoint * engraving.points_per_staff_space();
    options.output_scale = output_scale;
    options.ink_color = {0, 0, 0, 255};
    options.background = stavel_paint::exports::Rgba{255, 255, 255, 255};
    options.xml_declaration = true;
    options.anti_alias = true;
    return options;
}

}  // namespace quova_app_export
