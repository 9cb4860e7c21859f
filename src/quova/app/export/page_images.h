// Page exports streamed one page at a time: SVG and PNG as one image for a one-page score and a zip of page images
// otherwise, TIFF as one file of the current page or of every page.
#pragma once

#include <filesystem>
#include <string>

#include "base/result.h"
#include "quova/app/export/export_format.h"
#include "quova/app/export/page_layout.h"
#include "quova/app/export/staging.h"

namespace quova_app_export {

/// The score to engrave and how the score view engraves it.
struct PageSource {
    std::string_view musicxml;
    const quova_render::EngravingOptions& engraving;
    std::size_t current_page = 0;  ///< the page the score view shows, from 0
};

/// One page's SVG or PNG bytes.
[[nodiscard]] base::Result<std::vector<std::uint8_t>, std::string> render_page_image(
    const CancelFlag* cancel, const PageLayout& pages, ExportFormat format,
    const stavel_paint::exports::PageExportOptions& options, std::size_t page);

/// SVG or PNG: the path written, which is the archive's for two pages or more. An archive that already stands at
/// another path than the target is replaced only when `may_replace` agrees; without it, it is never replaced.
[[nodiscard]] base::Result<std::filesystem::path, std::string> export_page_images(
    const PageSource& source, ExportFormat format, const ExportOptions& options, const std::filesystem::path& target,
    const CancelFlag* cancel, const ReplaceConsent* may_replace = nullptr);

/// The archive a multi-page export writes: the target with its extension replaced by "zip", unless it is one.
[[nodiscard]] std::filesystem::path page_archive_path(const std::filesystem::path& target);

/// The TIFF of the current page or of every page, at the target.
[[nodiscard]] base::Result<std::filesystem::path, std::string> export_tiff(const PageSource& source,
                                                                           const ExportOptions& options,
                                                                           const std::filesystem::path& target,
                                                                           const CancelFlag* cancel);

}  // namespace quova_app_export
