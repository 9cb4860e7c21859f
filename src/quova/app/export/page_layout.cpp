#include "quova/app/export/page_layout.h"

#include "stavel/musicxml/parse.h"

namespace quova_app_export {

namespace {
constexpr double kPointsPerStaffSpace = 5.0;
constexpr double kPixelsPerStaffSpace = 4.0;
}  // namespace

base::Result<PageLayout, std::string> native_page_layout(std::string_view musicxml,
                                                         const quova_render::EngravingOptions& engraving) {
    auto painter = stavel_paint::Painter::create();
    if (!painter) {
        return base::fail(painter.error().message());
    }
    auto parsed = stavel_musicxml::parse_str(musicxml);
    if (!parsed) {
        return base::fail(parsed.error().message());
    }
    const auto style = engraving.native_layout_options();
    auto layout = stavel_layout::LayoutScore::layout_with_metrics_horizontal_options_and_profile(
        parsed->score, style, painter->font(), style.horizontal, style.profile);
    if (!layout) {
        return base::fail(layout.error().message());
    }
    return PageLayout{std::move(*painter), std::move(*layout)};
}

stavel_paint::exports::PageExportOptions export_page_options(const quova_render::EngravingOptions& engraving,
                                                             double output_scale) {
    stavel_paint::exports::PageExportOptions options;
    options.points_per_staff_space = kPointsPerStaffSpace * engraving.notation_factor();
    options.pixels_per_staff_space = kPixelsPerStaffSpace * engraving.notation_factor();
    options.output_scale = output_scale;
    options.ink_color = {0, 0, 0, 255};
    options.background = stavel_paint::exports::Rgba{255, 255, 255, 255};
    options.xml_declaration = true;
    options.anti_alias = true;
    return options;
}

}  // namespace quova_app_export
