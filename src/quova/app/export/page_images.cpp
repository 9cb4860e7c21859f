/*
 * Lays the score out, paints its pages and puts them on disk as images. A single SVG or PNG page
 * is written at the target itself, several go into one zip archive, and a TIFF holds either all
 * pages or the current one. Archives and TIFFs are built in a staging file, and only after the
 * last cancel check are keep() and publish() called, in that order, so an error or a cancel before
 * then leaves the destination as it was.
 */
#include "quova/app/export/page_images.h"

#include <cmath>
#include <cstdio>

#include "base/text_case.h"
#include "base/utf8.h"
#include "base/zip_writer.h"
#include "quova/app/export/tiff_writer.h"

namespace quova_app_export {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kArchivePieceBytes = 65536;

// Turns the index from 0 into a number from 1 with at least two digits: index 0 gives page-01 and
// index 99 gives page-100. Names therefore sort in page order up to 99 pages.
std::string page_entry_name(std::size_t page, ExportFormat format) {
    char number[24];
    std::snprintf(number, sizeof number, "%02zu", page + 1);
    return std::string("page-") + number + "." + std::string(format_info(format).extension);
}

/// Writes every page into the zip being staged, then finishes it; the staging file is left to the caller.
base::Result<void, std::string> stream_archive(StagingFile& file, const PageLayout& pages, ExportFormat format,
                                               const stavel_paint::exports::PageExportOptions& page_options,
                                               const CancelFlag* cancel) {
    TRY(check_cancelled(cancel));
    // Entries are written in pieces so that the cancel flag is seen while a large page goes out.
    std::size_t piece_limit = kArchivePieceBytes;
    base::ZipWriter zip([&](std::span<const std::uint8_t> bytes) -> base::Result<void, std::string> {
        // With 150000 bytes this writes 65536, 65536 and then 18928, testing the flag before each
        // piece. An empty span writes nothing.
        while (!bytes.empty()) {
            TRY(check_cancelled(cancel));
            const std::size_t piece = std::min(piece_limit, bytes.size());
            TRY(file.write(bytes.first(piece)));
            bytes = bytes.subspan(piece);
        }
        return {};
    });
    for (std::size_t page = 0; page < pages.layout.pages.size(); ++page) {
        TRY(check_cancelled(cancel));
        const auto bytes = TRY(render_page_image(cancel, pages, format, page_options, page));
        TRY(check_cancelled(cancel));
        if (auto added = zip.add(page_entry_name(page, format), bytes); !added) {
            // A cancel inside the sink comes back as a zip error, so the flag is tested first and
            // the caller gets the cancellation instead of an archive failure.
            TRY(check_cancelled(cancel));
            return base::fail(added.error().message());
        }
    }
    TRY(check_cancelled(cancel));
    // Finishing the zip writes its central directory through the same sink, so it can fail or be
    // cancelled like an entry and must come before the file itself is finished.
    if (auto finished = zip.finish(); !finished) {
        TRY(check_cancelled(cancel));
        return base::fail(finished.error().message());
    }
    TRY(file.finish());
    return check_cancelled(cancel);
}

/// The TIFF's resolution numerator over 5: 288 × scale, rounded half away from zero.
std::uint32_t tiff_resolution_numerator(double scale) {
    // Scale 1 gives 288, or 57.6 once divided by 5; scale 1.5 gives 432, or 86.4. Keeping the 5 as
    // denominator lets such fractions be stored exactly.
    return static_cast<std::uint32_t>(std::lround(static_cast<float>(scale) * 288.0F));
}

}  // namespace

// `page` counts from 0 and callers keep it below the number of laid-out pages. A format other than
// SVG or PNG is returned as an error.
base::Result<std::vector<std::uint8_t>, std::string> render_page_image(
    const CancelFlag* cancel, const PageLayout& pages, ExportFormat format,
    const stavel_paint::exports::PageExportOptions& options, std::size_t page) {
    TRY(check_cancelled(cancel));
    if (format == ExportFormat::Svg) {
        auto svg = pages.painter.export_page_svg(pages.layout, page, options);
        if (!svg) {
            return base::fail(svg.error().message());
        }
        return std::vector<std::uint8_t>(svg->begin(), svg->end());
    }
    if (format == ExportFormat::Png) {
        auto png = pages.painter.export_page_png(pages.layout, page, options);
        if (!png) {
            return base::fail(png.error().message());
        }
        return std::move(*png);
    }
    return base::fail(std::string(format_info(format).label) + " is not a page-image format");
}

fs::path page_archive_path(const fs::path& target) {
    const std::string extension = target.extension().string();
    // The extension includes its dot, hence the length of 4. "Score.ZIP" is kept as it is, while
    // "score.png" and plain "score" both become "score.zip".
    if (extension.size() == 4 && base::is_valid_utf8(extension) && base::ascii_lowercase(extension) == ".zip") {
        return target;
    }
    fs::path archive = target;
    archive.replace_extension("zip");
    return archive;
}

base::Result<fs::path, std::string> export_page_images(const PageSource& source, ExportFormat format,
                                                       const ExportOptions& options, const fs::path& target,
                                                       const CancelFlag* cancel, const ReplaceConsent* may_replace) {
    const PageLayout pages = TRY(native_page_layout(source.musicxml, source.engraving));
    TRY(check_cancelled(cancel));
    // Only PNG follows the chosen image scale; SVG is always exported at 1.0.
    const double scale = format == ExportFormat::Png ? validated_image_scale(options.image_scale) : 1.0;
    const auto page_options = export_page_options(source.engraving, scale);
    if (pages.layout.pages.empty()) {
        return base::fail(std::string("nothing to export (no pages rendered)"));
    }
    // A single page needs no archive, so the target is used exactly as named, whatever its
    // extension.
    if (pages.layout.pages.size() == 1) {
        const auto bytes = TRY(render_page_image(cancel, pages, format, page_options, 0));
        TRY(check_cancelled(cancel));
        TRY(write_atomic_inner(target, bytes, cancel));
        return target;
    }
    fs::path archive = page_archive_path(target);
    // The musician named the target, not the archive beside it.
    if (archive != target) {
        // Asked before the staging file is created, so a refusal leaves nothing to clean up.
        TRY(check_unnamed_replacements({&archive, 1}, cancel, may_replace));
    }
    auto file = TRY(StagingFile::create(staging_path(archive)));
    TRY(stream_archive(file, pages, format, page_options, cancel));
    file.keep();
    TRY(publish(file.path(), archive));
    return archive;
}

base::Result<fs::path, std::string> export_tiff(const PageSource& source, const ExportOptions& options,
                                                const fs::path& target, const CancelFlag* cancel) {
    const fs::path staging = staging_path(target);
    TRY(check_cancelled(cancel));
    // Created before the layout, so a folder that cannot be written to fails before the score is
    // laid out.
    auto file = TRY(StagingFile::create(staging, /*read_back=*/true));
    const PageLayout pages = TRY(native_page_layout(source.musicxml, source.engraving));
    TRY(check_cancelled(cancel));
    const std::size_t page_count = pages.layout.pages.size();
    if (page_count == 0) {
        return base::fail(std::string("nothing to export (no pages rendered)"));
    }
    const bool all = options.tiff_pages == TiffPageScope::AllPages;
    // The current page may lie beyond this layout: page index 7 of a 5-page layout becomes 4. The
    // empty case has to be ruled out above, because `page_count - 1` would wrap around at zero.
    const std::size_t first = all ? 0 : std::min(source.current_page, page_count - 1);
    const std::size_t count = all ? page_count : 1;
    const double scale = validated_image_scale(options.image_scale);
    const auto page_options = export_page_options(source.engraving, scale);
    // `k` counts from 0 within the chosen pages, so `first` is added to reach the layout's index.
    // The writer is given no cancel flag; this check before each page is what stops it.
    const TiffPageRenderer render = [&](std::size_t k) -> base::Result<stavel_paint::RgbaImage, std::string> {
        TRY(check_cancelled(cancel));
        auto image = pages.painter.export_page_rgba(pages.layout, first + k, page_options);
        if (!image) {
            return base::fail(image.error().message());
        }
        return std::move(*image);
    };
    // The descriptor leaves `file` here, so nothing more is written through it and only keep() and
    // the publish by path follow.
    if (auto written = write_tiff_pages(file.release_descriptor(), count, tiff_resolution_numerator(scale), 5, render);
        !written) {
        return base::fail(written.error().message());
    }
    // Catches a cancel set after the last page was requested, while the target is still untouched.
    TRY(check_cancelled(cancel));
    file.keep();
    TRY(publish(staging, target));
    return target;
}

}  // namespace quova_app_export
