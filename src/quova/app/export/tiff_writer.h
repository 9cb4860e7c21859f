// Engraved pages as one TIFF: each page's premultiplied RGBA flattened onto white and encoded as 8-bit RGB with
// PackBits compression, one image directory per page, every directory carrying the same resolution.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/result.h"
#include "stavel/paint/painter.h"

namespace quova_app_export {

/// Why a TIFF could not be written. Page numbers are positions in the file, counted from 1.
struct TiffEncodeError {
    struct NoPages {};
    struct InvalidResolution {
        std::uint32_t numerator;
        std::uint32_t denominator;
    };
    struct Render {
        std::size_t page;
        std::string error;
    };
    struct InvalidDimensions {
        std::size_t page;
        std::uint32_t width;
        std::uint32_t height;
    };
    struct RgbaLength {
        std::size_t page;
        std::size_t actual;
        std::size_t expected;
    };
    struct Encode {
        std::string stage;  ///< "start", "write resolution for" or "encode"
        std::optional<std::size_t> page;
        std::string error;
    };
    struct Flush {
        std::string error;
    };
    std::variant<NoPages, InvalidResolution, Render, InvalidDimensions, RgbaLength, Encode, Flush> kind;

    [[nodiscard]] std::string message() const;
};

/// Where the TIFF goes: a growable buffer in memory, or an open file descriptor, which the writer then owns and
/// closes.
using TiffOutput = std::variant<std::vector<std::uint8_t>*, int>;

/// The pixels of image i, or why it could not be made.
using TiffPageRenderer = std::function<base::Result<stavel_paint::RgbaImage, std::string>(std::size_t)>;

struct RgbImage {
    std::vector<std::uint8_t> pixels;  ///< three bytes a pixel, row by row
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

/// Composites premultiplied RGBA over opaque white and drops alpha; `page` is the image's index in the file.
[[nodiscard]] base::Result<RgbImage, TiffEncodeError> opaque_rgb(std::size_t page, stavel_paint::RgbaImage image);

/// Writes `page_count` images at `numerator`/`denominator` dots per inch.
[[nodiscard]] base::Result<void, TiffEncodeError> write_tiff_pages(TiffOutput output, std::size_t page_count,
                                                                   std::uint32_t numerator, std::uint32_t denominator,
                                                                   const TiffPageRenderer& render);

}  // namespace quova_app_export
