// Images for the assistant: checked by their content, limited in pixels and bytes, stripped of metadata,
// turned upright when a camera stored an EXIF orientation, and re-encoded when too large for the providers.
// Pure functions of bytes; they run on the image worker threads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace quova_app_assistant::images {

using Bytes = std::vector<std::uint8_t>;

enum class ImageError : std::uint8_t { Unsupported, Unreadable, TooLarge };

/// The notice shown for a refused image (untranslated).
[[nodiscard]] std::string_view image_error_text(ImageError e);

inline constexpr std::uint64_t kMaxImageBytes = 52'428'800;
inline constexpr std::uint64_t kMaxPixels = 40'000'000;
inline constexpr std::size_t kMaxSentBytes = 3'750'000;
inline constexpr std::uint32_t kMaxSentSide = 1568;

/// An image ready for the provider, with its size as displayed (after orientation).
struct PreparedImage {
    std::string media_type;
    std::shared_ptr<const Bytes> data;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    /// SipHash-1-3 (zero keys) over the byte count (64-bit little-endian) and the bytes.
    std::uint64_t id = 0;
};

/// Premultiplied RGBA pixels, row by row from the top.
struct Pixmap {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    Bytes rgba;
};

struct JpegSegment {
    std::uint8_t marker = 0;
    std::size_t start = 0;  // offset of its FF
    std::size_t end = 0;
};

/// The cheap test of leading bytes: PNG, JPEG or TIFF; fewer than 3 bytes or anything else is unsupported.
[[nodiscard]] base::Result<void, ImageError> check_signature(std::span<const std::uint8_t> head);
/// The size and signature test of a file, before a worker reads it whole.
[[nodiscard]] base::Result<void, ImageError> check_file(const std::filesystem::path& path);

[[nodiscard]] base::Result<PreparedImage, ImageError> prepare_image(std::span<const std::uint8_t> bytes);
[[nodiscard]] PreparedImage prepared(std::string media_type, Bytes data, std::uint32_t width, std::uint32_t height);

/// The image decoded, turned by `orientation` (1 to 8, EXIF) and scaled to `width` × `height` as displayed.
[[nodiscard]] std::optional<Pixmap> rasterize(std::span<const std::uint8_t> bytes, std::string_view media_type,
                                              std::uint32_t width, std::uint32_t height, unsigned orientation);

[[nodiscard]] std::optional<std::vector<JpegSegment>> jpeg_segments(std::span<const std::uint8_t> bytes);
[[nodiscard]] std::optional<std::pair<std::uint32_t, std::uint32_t>> jpeg_dimensions(
    std::span<const std::uint8_t> bytes);
/// The orientation tag (1 to 8) of the first directory of TIFF bytes (an EXIF payload).
[[nodiscard]] std::optional<unsigned> tiff_orientation(std::span<const std::uint8_t> tiff);
/// The PNG with only its image, palette, transparency and colour chunks.
[[nodiscard]] std::optional<Bytes> strip_png_metadata(std::span<const std::uint8_t> png);

/// A thumbnail whose longer side is `longest` (never enlarged), from a prepared PNG or JPEG.
[[nodiscard]] std::optional<Pixmap> thumbnail(const PreparedImage& image, std::uint32_t longest);

/// Encoders of the re-encoding step: PNG from premultiplied pixels, baseline JPEG from their colour.
[[nodiscard]] std::optional<Bytes> encode_png(const Pixmap& pixmap);
[[nodiscard]] std::optional<Bytes> encode_jpeg(const Pixmap& pixmap, int quality);

/// A PNG or JPEG decoded to premultiplied RGBA, as stored (no orientation applied).
[[nodiscard]] std::optional<Pixmap> decode_image(std::span<const std::uint8_t> bytes, std::string_view media_type);

}  // namespace quova_app_assistant::images
