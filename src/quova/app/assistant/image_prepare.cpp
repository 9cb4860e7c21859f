/*
 * Turns attached image bytes into a PNG or JPEG within the limits for sending, and decodes such
 * images again for thumbnails. The signature, not a file name, picks the path: a small enough PNG
 * or upright JPEG keeps its compressed pixels and loses only its metadata, while others are
 * decoded, turned upright, scaled and encoded anew. A TIFF is first decoded and written as PNG,
 * then takes the PNG path. Between decoding and encoding, pixels travel as a Pixmap of RGBA bytes
 * with colour premultiplied by alpha. Pixel counts are checked before pixel buffers are allocated,
 * and failures come back as an ImageError or an empty optional.
 */
#include "quova/app/assistant/image_prepare.h"

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "base/siphash.h"

namespace quova_app_assistant::images {

namespace {

constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr int kJpegQuality = 85;
constexpr int kReencodeAttempts = 3;
// Bounds the directory walk, since the entry count comes from the file and can be as high as
// 65535.
constexpr std::size_t kMaxExifEntries = 512;
constexpr std::string_view kPng = "image/png";
constexpr std::string_view kJpeg = "image/jpeg";

// The JPEG markers read here: the byte after each segment's 0xFF.
namespace jpeg {
constexpr std::uint8_t kMarkerPrefix = 0xFF;      // also a fill byte where a marker is expected
constexpr std::uint8_t kTemporary = 0x01;         // stands alone
constexpr std::uint8_t kFirstFrame = 0xC0;        // start of frame, baseline; the frames run to 0xCF
constexpr std::uint8_t kHuffmanTables = 0xC4;     // in the frame range, but no frame
constexpr std::uint8_t kExtension = 0xC8;         // in the frame range, but no frame
constexpr std::uint8_t kArithmeticCoding = 0xCC;  // in the frame range, but no frame
constexpr std::uint8_t kLastFrame = 0xCF;
constexpr std::uint8_t kFirstRestart = 0xD0;  // the restarts run to 0xD7 and stand alone
constexpr std::uint8_t kLastRestart = 0xD7;
constexpr std::uint8_t kStartOfImage = 0xD8;
constexpr std::uint8_t kEndOfImage = 0xD9;
constexpr std::uint8_t kStartOfScan = 0xDA;  // the entropy-coded data follows to the end
constexpr std::uint8_t kExif = 0xE1;         // the first application segment
constexpr std::uint8_t kLastMetadataApplication = 0xED;
constexpr std::uint8_t kApplication15 = 0xEF;
constexpr std::uint8_t kComment = 0xFE;
}  // namespace jpeg

// The EXIF orientations: how the stored picture is turned from upright. From `kTransposed` on, its sides swap.
namespace exif {
constexpr unsigned kUpright = 1;
constexpr unsigned kMirrored = 2;  // left and right exchanged
constexpr unsigned kTurnedHalf = 3;
constexpr unsigned kFlipped = 4;     // top and bottom exchanged
constexpr unsigned kTransposed = 5;  // mirrored about the main diagonal
constexpr unsigned kTurnedRight = 6;
constexpr unsigned kTransverse = 7;  // mirrored about the other diagonal
constexpr unsigned kTurnedLeft = 8;

// A picture stored as 4000 x 3000 with orientation 6 is shown as 3000 x 4000.
[[nodiscard]] bool swaps_sides(unsigned orientation) {
    return orientation >= kTransposed && orientation <= kTurnedLeft;
}
}  // namespace exif

enum class Kind : std::uint8_t { Png, Jpeg, Tiff };

// Each format has its own minimum length, so a shorter input fails the match instead of being read
// past its end. Three bytes can identify a JPEG, but a PNG needs all eight of its signature.
std::optional<Kind> kind_of(std::span<const std::uint8_t> b) {
    if (b.size() >= 8 && std::equal(std::begin(kPngSignature), std::end(kPngSignature), b.begin())) {
        return Kind::Png;
    }
    if (b.size() >= 3 && b[0] == jpeg::kMarkerPrefix && b[1] == jpeg::kStartOfImage && b[2] == jpeg::kMarkerPrefix) {
        return Kind::Jpeg;
    }
    // The number 42 follows the byte-order letters, in that same order: 2A 00 after "II", 00 2A
    // after "MM".
    if (b.size() >= 4 && ((b[0] == 'I' && b[1] == 'I' && b[2] == 0x2A && b[3] == 0) ||
                          (b[0] == 'M' && b[1] == 'M' && b[2] == 0 && b[3] == 0x2A))) {
        return Kind::Tiff;
    }
    return std::nullopt;
}

// Reads big-endian, the byte order of PNG and JPEG. The caller must have checked that four bytes
// exist at this offset.
std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 | std::uint32_t(b[at + 2]) << 8 | b[at + 3];
}

std::uint16_t be16(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint16_t(b[at] << 8 | b[at + 1]);
}

// Reads the size from the header chunk alone, without decoding. After the 8-byte signature come
// the chunk length at 8, its type at 12, the width at 16 and the height at 20, hence the minimum
// of 24 bytes.
std::optional<std::pair<std::uint32_t, std::uint32_t>> png_dimensions(std::span<const std::uint8_t> b) {
    if (b.size() < 24 || std::memcmp(b.data() + 12, "IHDR", 4) != 0) {
        return std::nullopt;
    }
    const auto w = be32(b, 16), h = be32(b, 20);
    if (w == 0 || h == 0) {
        return std::nullopt;
    }
    return std::pair{w, h};
}

// The 64-bit parameters matter: the product of two 32-bit sides fits in 64 bits but could wrap in
// 32.
bool too_many_pixels(std::uint64_t w, std::uint64_t h) {
    return w * h > kMaxPixels;
}

// Adding 127 rounds to the nearest value: colour 200 at alpha 128 gives (25600 + 127) / 255 = 100.
std::uint8_t premultiply(std::uint8_t c, std::uint8_t a) {
    return static_cast<std::uint8_t>((unsigned(c) * a + 127) / 255);
}

// Looks at every fourth byte, the alpha. The answer decides between JPEG, which has no alpha, and
// PNG.
bool opaque(const Pixmap& p) {
    for (std::size_t i = 3; i < p.rgba.size(); i += 4) {
        if (p.rgba[i] != 255) {
            return false;
        }
    }
    return true;
}

// ---- PNG through libpng's simplified interface

std::optional<Pixmap> decode_png(std::span<const std::uint8_t> bytes) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
        return std::nullopt;
    }
    // Only the header has been read at this point, so an oversized picture is refused before its
    // buffer is allocated. From here on, each early return has to free the image.
    if (too_many_pixels(image.width, image.height) || image.width == 0 || image.height == 0) {
        png_image_free(&image);
        return std::nullopt;
    }
    // The format must be set between the two read calls; it makes libpng convert palette, grey and
    // other layouts to 8-bit RGBA, which is what the buffer size below assumes.
    image.format = PNG_FORMAT_RGBA;
    Pixmap out{image.width, image.height, Bytes(std::size_t(image.width) * image.height * 4)};
    if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
        png_image_free(&image);
        return std::nullopt;
    }
    // libpng delivers straight alpha in this format, while the other steps expect premultiplied
    // colour.
    for (std::size_t i = 0; i < out.rgba.size(); i += 4) {
        for (int c = 0; c < 3; ++c) {
            out.rgba[i + c] = premultiply(out.rgba[i + c], out.rgba[i + 3]);
        }
    }
    return out;
}

// ---- JPEG through libjpeg; its errors jump back instead of exiting

struct JpegError {
    // The manager must stay the first member: libjpeg hands back a pointer to it, which jpeg_fail
    // casts to the whole struct to reach the jump buffer.
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

// libjpeg requires that its error handler does not return. The jump lands in the setjmp branch of
// the function that is decoding or encoding.
void jpeg_fail(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

// Replaces the default handler, which can print warnings to stderr.
void jpeg_quiet(j_common_ptr, int) {}

std::optional<Pixmap> decode_jpeg(std::span<const std::uint8_t> bytes) {
    jpeg_decompress_struct info{};
    JpegError err{};
    // jpeg_std_error fills in every handler, so the two replacements have to come after it.
    info.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpeg_fail;
    err.mgr.emit_message = jpeg_quiet;
    // Nothing with a destructor may live on this frame across the jump, so the buffers are held by pointer.
    Pixmap* out = new Pixmap();
    std::vector<JSAMPLE>* row = new std::vector<JSAMPLE>();
    // Reached a second time through jpeg_fail, from any libjpeg call below. Both pointers were set
    // before setjmp and are not changed afterwards, so they still hold their values after the
    // jump.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&info);
        delete out;
        delete row;
        return std::nullopt;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    // The header gives the size before decompression starts. Calling the error handler directly
    // reuses the one cleanup path above.
    if (too_many_pixels(info.image_width, info.image_height) || info.image_width == 0 || info.image_height == 0) {
        jpeg_fail(reinterpret_cast<j_common_ptr>(&info));
    }
    // Must be set after the header is read, which chooses a default, and before decompression
    // starts. Greyscale files then also yield three bytes per pixel, as the row buffer expects.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    out->width = info.output_width;
    out->height = info.output_height;
    out->rgba.resize(std::size_t(out->width) * out->height * 4);
    row->resize(std::size_t(out->width) * 3);
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[1] = {row->data()};
        // The line number is taken before the read, because jpeg_read_scanlines advances it.
        const std::size_t y = info.output_scanline;
        jpeg_read_scanlines(&info, rows, 1);
        std::uint8_t* dst = out->rgba.data() + y * out->width * 4;
        for (std::size_t x = 0; x < out->width; ++x) {
            dst[x * 4] = (*row)[x * 3];
            dst[x * 4 + 1] = (*row)[x * 3 + 1];
            dst[x * 4 + 2] = (*row)[x * 3 + 2];
            dst[x * 4 + 3] = 255;
        }
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    // No libjpeg call follows, so no jump can skip the destructor of this object.
    std::optional<Pixmap> result(std::move(*out));
    delete out;
    delete row;
    return result;
}

// ---- TIFF through libtiff, reading from memory

struct TiffMemory {
    // A read position over borrowed bytes, standing in for a file in the callbacks below.
    std::span<const std::uint8_t> bytes;
    toff_t at = 0;
};

// Near the end it returns fewer bytes than asked for, which libtiff takes as a short read.
tsize_t tiff_read(thandle_t h, tdata_t buf, tsize_t size) {
    auto& m = *static_cast<TiffMemory*>(h);
    const auto n = std::min<toff_t>(toff_t(size), m.at < m.bytes.size() ? m.bytes.size() - m.at : 0);
    std::memcpy(buf, m.bytes.data() + m.at, n);
    m.at += n;
    return tsize_t(n);
}
tsize_t tiff_write(thandle_t, tdata_t, tsize_t) {
    return 0;
}
toff_t tiff_seek(thandle_t h, toff_t off, int whence) {
    auto& m = *static_cast<TiffMemory*>(h);
    toff_t base = whence == SEEK_CUR ? m.at : whence == SEEK_END ? m.bytes.size() : 0;
    m.at = base + off;
    return m.at;
}
int tiff_close(thandle_t) {
    return 0;
}
toff_t tiff_size(thandle_t h) {
    return static_cast<TiffMemory*>(h)->bytes.size();
}
// Returning 0 says that mapping is not available, so libtiff goes through tiff_read.
int tiff_map(thandle_t, tdata_t*, toff_t*) {
    return 0;
}
void tiff_unmap(thandle_t, tdata_t, toff_t) {}

/// The first image of a TIFF as premultiplied RGBA; its size and sample layout are read from the header and
/// checked before any pixel is decoded.
base::Result<Pixmap, ImageError> decode_tiff(std::span<const std::uint8_t> bytes) {
    // These handlers are global to libtiff, so this silences its messages for the whole process.
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    TiffMemory memory{bytes, 0};
    TIFF* tif = TIFFClientOpen("attachment", "rm", &memory, tiff_read, tiff_write, tiff_seek, tiff_close, tiff_size,
                               tiff_map, tiff_unmap);
    if (!tif) {
        return base::fail(ImageError::Unreadable);
    }
    // Closes the handle on every return below. It is declared after the memory struct and so
    // destroyed before it, which keeps the bytes reachable while libtiff closes.
    struct Closer {
        TIFF* t;
        ~Closer() { TIFFClose(t); }
    } closer{tif};
    std::uint32_t w = 0, h = 0;
    std::uint16_t bits = 0, samples = 0;
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h) || w == 0 || h == 0) {
        return base::fail(ImageError::Unreadable);
    }
    if (too_many_pixels(w, h)) {
        return base::fail(ImageError::TooLarge);
    }
    // The defaulted getter supplies the standard's value when a tag is absent: one bit per sample,
    // which the next check refuses, and one sample per pixel.
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    if (bits != 8 || samples < 1 || samples > 4) {
        return base::fail(ImageError::Unreadable);
    }
    std::vector<std::uint32_t> raster(std::size_t(w) * h);
    // libtiff's own raster order starts at the bottom row; asking for top-left makes row 0 the top
    // one, as in a Pixmap.
    if (!TIFFReadRGBAImageOriented(tif, w, h, raster.data(), ORIENTATION_TOPLEFT, 0)) {
        return base::fail(ImageError::Unreadable);
    }
    Pixmap out{w, h, Bytes(std::size_t(w) * h * 4)};
    for (std::size_t i = 0; i < raster.size(); ++i) {
        const std::uint32_t p = raster[i];
        const auto a = std::uint8_t(TIFFGetA(p));
        // The RGBA reader premultiplies unassociated alpha itself; colour never exceeds its alpha.
        out.rgba[i * 4] = std::min(std::uint8_t(TIFFGetR(p)), a);
        out.rgba[i * 4 + 1] = std::min(std::uint8_t(TIFFGetG(p)), a);
        out.rgba[i * 4 + 2] = std::min(std::uint8_t(TIFFGetB(p)), a);
        out.rgba[i * 4 + 3] = a;
    }
    return out;
}

// ---- turning and scaling

Pixmap upright(Pixmap p, unsigned orientation) {
    // Orientation 1 and values outside 2 to 8 leave the picture as it is.
    if (orientation <= exif::kUpright || orientation > exif::kTurnedLeft) {
        return p;
    }
    const std::uint32_t w = p.width, h = p.height;
    const bool swap = exif::swaps_sides(orientation);
    Pixmap out{swap ? h : w, swap ? w : h, Bytes(p.rgba.size())};
    // Walks the target and looks up the source pixel for each place, so every target pixel is
    // written exactly once. With a stored 3 x 2 picture and orientation 6, the target is 2 x 3 and
    // its top left pixel comes from x = 0, y = 1, the stored bottom left: a quarter turn
    // clockwise.
    for (std::uint32_t v = 0; v < out.height; ++v) {
        for (std::uint32_t u = 0; u < out.width; ++u) {
            std::uint32_t x = u, y = v;
            switch (orientation) {
                case exif::kMirrored:
                    x = w - 1 - u;
                    break;
                case exif::kTurnedHalf:
                    x = w - 1 - u, y = h - 1 - v;
                    break;
                case exif::kFlipped:
                    y = h - 1 - v;
                    break;
                case exif::kTransposed:
                    x = v, y = u;
                    break;
                case exif::kTurnedRight:
                    x = v, y = h - 1 - u;
                    break;
                case exif::kTransverse:
                    x = w - 1 - v, y = h - 1 - u;
                    break;
                case exif::kTurnedLeft:
                    x = w - 1 - v, y = u;
                    break;
                default:
                    break;
            }
            std::memcpy(&out.rgba[(std::size_t(v) * out.width + u) * 4], &p.rgba[(std::size_t(y) * w + x) * 4], 4);
        }
    }
    return out;
}

/// Box filter over the source pixels whose centres fall in each target pixel (nearest when enlarging).
Pixmap scaled(const Pixmap& p, std::uint32_t tw, std::uint32_t th) {
    if (tw == p.width && th == p.height) {
        return p;
    }
    Pixmap out{tw, th, Bytes(std::size_t(tw) * th * 4)};
    // Source pixels per target pixel: above 1 when shrinking, below 1 when enlarging. Both target
    // sides must be non-zero, which rasterize checks.
    const double sx = double(p.width) / tw, sy = double(p.height) / th;
    for (std::uint32_t y = 0; y < th; ++y) {
        // When shrinking, the half terms cancel and the box takes in each source row it touches: 3
        // rows to 2 give rows 0-1 and 1-2, so the middle row counts in both. When enlarging 2 rows
        // to 4, the boxes are the single rows 0, 0, 1, 1.
        auto y0 = std::uint32_t(std::floor(y * sy + 0.5 - 0.5 * std::min(sy, 1.0)));
        auto y1 = std::max(y0 + 1, std::uint32_t(std::ceil((y + 1) * sy - 0.5 + 0.5 * std::min(sy, 1.0))));
        // The clamps keep the box inside the picture and at least one row high, so the divisor n
        // below is never zero.
        y0 = std::min(y0, p.height - 1);
        y1 = std::min(std::max(y1, y0 + 1), p.height);
        for (std::uint32_t x = 0; x < tw; ++x) {
            auto x0 = std::uint32_t(std::floor(x * sx + 0.5 - 0.5 * std::min(sx, 1.0)));
            auto x1 = std::max(x0 + 1, std::uint32_t(std::ceil((x + 1) * sx - 0.5 + 0.5 * std::min(sx, 1.0))));
            x0 = std::min(x0, p.width - 1);
            x1 = std::min(std::max(x1, x0 + 1), p.width);
            std::uint64_t sum[4] = {0, 0, 0, 0};
            for (std::uint32_t yy = y0; yy < y1; ++yy) {
                const std::uint8_t* row = &p.rgba[(std::size_t(yy) * p.width + x0) * 4];
                for (std::uint32_t xx = x0; xx < x1; ++xx, row += 4) {
                    for (int c = 0; c < 4; ++c) {
                        sum[c] += row[c];
                    }
                }
            }
            // Adding half the count rounds the mean to nearest. Since colour is premultiplied,
            // fully transparent pixels add no colour to their neighbours.
            const std::uint64_t n = std::uint64_t(y1 - y0) * (x1 - x0);
            for (int c = 0; c < 4; ++c) {
                out.rgba[(std::size_t(y) * tw + x) * 4 + c] = std::uint8_t((sum[c] + n / 2) / n);
            }
        }
    }
    return out;
}

// The first segment with the Exif signature decides, even when its directory holds no usable
// orientation.
std::optional<unsigned> exif_orientation_of(std::span<const std::uint8_t> bytes,
                                            const std::vector<JpegSegment>& segments) {
    for (const auto& s : segments) {
        // Ten bytes are the marker (2), the length (2) and the signature (6).
        if (s.marker != jpeg::kExif || s.end - s.start < 10) {
            continue;
        }
        const auto payload = bytes.subspan(s.start + 4, s.end - s.start - 4);
        // Other data, such as XMP, uses the same marker, so the signature has to be compared too.
        if (payload.size() >= 6 && std::memcmp(payload.data(), "Exif\0\0", 6) == 0) {
            // Offsets inside Exif count from its TIFF header, so the six signature bytes are cut
            // off first.
            return tiff_orientation(payload.subspan(6));
        }
    }
    return std::nullopt;
}

// Application segments 0 and 14 are not listed and so are kept: they carry the JFIF and Adobe
// headers, from which decoders tell the colour model.
bool metadata_segment(std::uint8_t marker) {
    return (marker >= jpeg::kExif && marker <= jpeg::kLastMetadataApplication) || marker == jpeg::kApplication15 ||
           marker == jpeg::kComment;
}

// Keeps very narrow pictures alive: a 1 x 5000 strip scaled to 1568 would have a width of 0.31,
// which rounds to 0.
std::uint32_t rounded_side(double side) {
    return std::max<std::uint32_t>(1, std::uint32_t(std::lround(side)));
}

/// Renders upright at a longer side of at most 1568 and encodes, smaller by a quarter per attempt.
base::Result<PreparedImage, ImageError> reencode(std::span<const std::uint8_t> bytes, std::string_view media_type,
                                                 std::uint32_t shown_w, std::uint32_t shown_h, unsigned orientation) {
    const std::uint32_t longer = std::max(shown_w, shown_h);
    // A picture below the limit keeps its size on the first attempt; nothing is enlarged.
    std::uint32_t target = std::min(longer, kMaxSentSide);
    for (int attempt = 0; attempt < kReencodeAttempts; ++attempt) {
        std::uint32_t w = shown_w, h = shown_h;
        if (target < longer) {
            // Both sides are computed from the full size, not from the previous attempt, so
            // rounding does not add up: 4000 x 3000 at a target of 1568 gives 1568 x 1176.
            w = rounded_side(double(shown_w) * target / longer);
            h = rounded_side(double(shown_h) * target / longer);
        }
        // Each attempt decodes the source bytes again, so JPEG losses do not accumulate either.
        const auto pixmap = rasterize(bytes, media_type, w, h, orientation);
        if (!pixmap) {
            return base::fail(ImageError::Unreadable);
        }
        const bool jpeg = opaque(*pixmap);
        auto encoded = jpeg ? encode_jpeg(*pixmap, kJpegQuality) : encode_png(*pixmap);
        if (!encoded) {
            return base::fail(ImageError::Unreadable);
        }
        if (encoded->size() <= kMaxSentBytes) {
            return prepared(std::string(jpeg ? kJpeg : kPng), std::move(*encoded), w, h);
        }
        // Starting from 1568, the attempts use 1568, 1176 and 882. If the last result is still
        // over the byte limit, the image is reported as unreadable.
        target = std::uint32_t(target * 0.75);
    }
    return base::fail(ImageError::Unreadable);
}

base::Result<PreparedImage, ImageError> prepare_png(std::span<const std::uint8_t> bytes) {
    const auto size = png_dimensions(bytes);
    if (!size) {
        return base::fail(ImageError::Unreadable);
    }
    const auto [w, h] = *size;
    if (too_many_pixels(w, h)) {
        return base::fail(ImageError::TooLarge);
    }
    // Both limits must hold to keep the compressed data. If the chunk walk fails, control falls
    // through to a full decode, which may still succeed.
    if (bytes.size() <= kMaxSentBytes && std::max(w, h) <= kMaxSentSide) {
        if (auto stripped = strip_png_metadata(bytes)) {
            return prepared(std::string(kPng), std::move(*stripped), w, h);
        }
    }
    // No orientation is read from a PNG, so it is rendered as stored.
    return reencode(bytes, kPng, w, h, 1);
}

base::Result<PreparedImage, ImageError> prepare_jpeg(std::span<const std::uint8_t> bytes) {
    const auto size = jpeg_dimensions(bytes);
    if (!size) {
        return base::fail(ImageError::Unreadable);
    }
    const auto [w, h] = *size;
    if (too_many_pixels(w, h)) {
        return base::fail(ImageError::TooLarge);
    }
    const auto segments = jpeg_segments(bytes);
    // Orientation sits in the Exif segment that is about to be dropped. A turned picture therefore
    // cannot take the copying path and has its pixels turned instead.
    const unsigned orientation =
        segments ? exif_orientation_of(bytes, *segments).value_or(exif::kUpright) : exif::kUpright;
    const bool swap = exif::swaps_sides(orientation);
    const std::uint32_t shown_w = swap ? h : w, shown_h = swap ? w : h;
    if (orientation == exif::kUpright && segments && bytes.size() <= kMaxSentBytes && std::max(w, h) <= kMaxSentSide) {
        // The segment list starts after the start-of-image marker, so those two bytes are put back
        // by hand. The last segment includes the scan data, so the copy is a complete file.
        Bytes kept = {jpeg::kMarkerPrefix, jpeg::kStartOfImage};
        for (const auto& s : *segments) {
            if (!metadata_segment(s.marker)) {
                kept.insert(kept.end(), bytes.begin() + long(s.start), bytes.begin() + long(s.end));
            }
        }
        return prepared(std::string(kJpeg), std::move(kept), w, h);
    }
    return reencode(bytes, kJpeg, shown_w, shown_h, orientation);
}

}  // namespace

// The limits are spelled out in the text, so a change of kMaxPixels or kMaxImageBytes needs a
// change here too.
std::string_view image_error_text(ImageError e) {
    switch (e) {
        case ImageError::Unsupported:
            return "Only PNG and JPEG images can be attached.";
        case ImageError::TooLarge:
            return "That image is too large (over 40 megapixels or 50 MB).";
        case ImageError::Unreadable:
            break;
    }
    return "That image could not be read.";
}

base::Result<void, ImageError> check_signature(std::span<const std::uint8_t> head) {
    if (head.size() < 3 || !kind_of(head)) {
        return base::fail(ImageError::Unsupported);
    }
    return {};
}

// Refuses a file by its size and first bytes, without loading the rest.
base::Result<void, ImageError> check_file(const std::filesystem::path& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) {
        return base::fail(ImageError::Unreadable);
    }
    if (size > kMaxImageBytes) {
        return base::fail(ImageError::TooLarge);
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return base::fail(ImageError::Unreadable);
    }
    std::uint8_t head[16] = {};
    in.read(reinterpret_cast<char*>(head), sizeof head);
    // A file shorter than 16 bytes sets the fail bit but not the bad bit, so it still goes on,
    // with only the bytes that were read.
    if (in.bad()) {
        return base::fail(ImageError::Unreadable);
    }
    return check_signature(std::span(head, std::size_t(in.gcount())));
}

// The id is hashed from the length and the bytes alone, so it does not depend on the media type or
// dimensions. It has to be computed before the data is moved into the shared pointer.
PreparedImage prepared(std::string media_type, Bytes data, std::uint32_t width, std::uint32_t height) {
    base::SipHasher13 h(0, 0);
    h.update_u64(data.size());
    h.update(std::span<const std::uint8_t>(data));
    const auto id = h.finish();
    return {std::move(media_type), std::make_shared<const Bytes>(std::move(data)), width, height, id};
}

base::Result<PreparedImage, ImageError> prepare_image(std::span<const std::uint8_t> bytes) {
    const auto kind = bytes.size() >= 3 ? kind_of(bytes) : std::nullopt;
    if (!kind) {
        return base::fail(ImageError::Unsupported);
    }
    switch (*kind) {
        case Kind::Png:
            return prepare_png(bytes);
        case Kind::Jpeg:
            return prepare_jpeg(bytes);
        case Kind::Tiff:
            break;
    }
    // Only a TIFF gets here. Its PNG version goes through prepare_png like an attached one, which
    // scales it down if it exceeds the limits.
    auto pixels = decode_tiff(bytes);
    if (!pixels) {
        return base::fail(pixels.error());
    }
    auto png = encode_png(*pixels);
    if (!png) {
        return base::fail(ImageError::Unreadable);
    }
    return prepare_png(*png);
}

// Trusts the stated media type and does not look at the signature; types other than PNG and JPEG
// give nothing.
std::optional<Pixmap> decode_image(std::span<const std::uint8_t> bytes, std::string_view media_type) {
    if (media_type == kPng) {
        return decode_png(bytes);
    }
    if (media_type == kJpeg) {
        return decode_jpeg(bytes);
    }
    return std::nullopt;
}

// Width and height are those of the upright picture, so for orientations 5 to 8 the caller passes
// the stored sides exchanged.
std::optional<Pixmap> rasterize(std::span<const std::uint8_t> bytes, std::string_view media_type, std::uint32_t width,
                                std::uint32_t height, unsigned orientation) {
    if (width == 0 || height == 0) {
        return std::nullopt;
    }
    auto decoded = decode_image(bytes, media_type);
    if (!decoded) {
        return std::nullopt;
    }
    auto out = scaled(upright(std::move(*decoded), orientation), width, height);
    // A picture whose alpha is zero everywhere counts as a failure, and the loop stops at the
    // first pixel that shows.
    bool visible = false;
    for (std::size_t i = 3; i < out.rgba.size() && !visible; i += 4) {
        visible = out.rgba[i] != 0;
    }
    if (!visible) {
        return std::nullopt;
    }
    return out;
}

// Splits the file into marker segments as byte ranges, without decoding. The caller must know that
// the data starts with the start-of-image marker, because those two bytes are skipped without a
// comparison.
std::optional<std::vector<JpegSegment>> jpeg_segments(std::span<const std::uint8_t> b) {
    if (b.size() < 4) {
        return std::nullopt;
    }
    std::vector<JpegSegment> out;
    std::size_t at = 2;
    while (at < b.size()) {
        if (b[at] != jpeg::kMarkerPrefix) {
            return std::nullopt;
        }
        if (at + 1 >= b.size()) {
            return std::nullopt;
        }
        const std::uint8_t marker = b[at + 1];
        if (marker == jpeg::kMarkerPrefix) {
            ++at;  // fill byte
            continue;
        }
        // Everything from the first scan to the end of the input is one segment, including later
        // scans and any trailing bytes.
        if (marker == jpeg::kStartOfScan || marker == jpeg::kEndOfImage) {
            out.push_back({marker, at, b.size()});
            return out;
        }
        if (marker == jpeg::kTemporary || (marker >= jpeg::kFirstRestart && marker <= jpeg::kLastRestart)) {
            out.push_back({marker, at, at + 2});
            at += 2;
            continue;
        }
        if (at + 4 > b.size()) {
            return std::nullopt;
        }
        // The length counts its own two bytes but not the marker. A segment at offset 2 with
        // length 16 ends at 2 + 2 + 16 = 20.
        const std::size_t length = be16(b, at + 2);
        if (length < 2 || at + 2 + length > b.size()) {
            return std::nullopt;
        }
        out.push_back({marker, at, at + 2 + length});
        at += 2 + length;
    }
    // The data ended without a scan or end marker, so even the segments found so far are
    // discarded.
    return std::nullopt;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> jpeg_dimensions(std::span<const std::uint8_t> bytes) {
    const auto segments = jpeg_segments(bytes);
    if (!segments) {
        return std::nullopt;
    }
    for (const auto& s : *segments) {
        const bool frame = s.marker >= jpeg::kFirstFrame && s.marker <= jpeg::kLastFrame &&
                           s.marker != jpeg::kHuffmanTables && s.marker != jpeg::kExtension &&
                           s.marker != jpeg::kArithmeticCoding;
        // A frame holds marker (2), length (2), precision (1), height (2) and width (2), so at
        // least nine bytes are needed.
        if (!frame || s.end - s.start <= 8) {
            continue;
        }
        // The height is stored before the width.
        const std::uint32_t h = be16(bytes, s.start + 5), w = be16(bytes, s.start + 7);
        if (w == 0 || h == 0) {
            return std::nullopt;
        }
        return std::pair{w, h};
    }
    return std::nullopt;
}

// Searches the first directory of a TIFF header, as embedded in Exif, for the orientation tag. All
// offsets come from the data, so reads after the 8-byte header go through the checked u16.
std::optional<unsigned> tiff_orientation(std::span<const std::uint8_t> t) {
    if (t.size() < 8) {
        return std::nullopt;
    }
    bool little;
    if (t[0] == 'I' && t[1] == 'I') {
        little = true;
    } else if (t[0] == 'M' && t[1] == 'M') {
        little = false;
    } else {
        return std::nullopt;
    }
    const auto u16 = [&](std::size_t at) -> std::optional<std::uint16_t> {
        if (at + 2 > t.size()) {
            return std::nullopt;
        }
        return little ? std::uint16_t(t[at] | t[at + 1] << 8) : std::uint16_t(t[at] << 8 | t[at + 1]);
    };
    const std::size_t ifd =
        little ? std::size_t(t[4] | t[5] << 8 | t[6] << 16 | std::uint32_t(t[7]) << 24) : std::size_t(be32(t, 4));
    const auto count = u16(ifd);
    if (!count) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < std::min<std::size_t>(*count, kMaxExifEntries); ++i) {
        // The directory starts with a two-byte count, followed by entries of 12 bytes. For a
        // directory at offset 8, the first entry is at 10 and its value at 18.
        const std::size_t entry = ifd + 2 + i * 12;
        const auto tag = u16(entry);
        if (!tag) {
            return std::nullopt;
        }
        if (*tag != 0x0112) {
            continue;
        }
        // The value follows the tag (2), type (2) and count (4). A value outside 1 to 8 is passed
        // over and the search goes on.
        const auto value = u16(entry + 8);
        if (value && *value >= 1 && *value <= 8) {
            return unsigned(*value);
        }
    }
    return std::nullopt;
}

// Copies the signature and the chunks on the list, and drops all others, such as text, time and
// Exif. Chunks are copied whole with their checksums, so nothing has to be recomputed.
std::optional<Bytes> strip_png_metadata(std::span<const std::uint8_t> png) {
    static constexpr std::string_view kKept[] = {"IHDR", "PLTE", "IDAT", "IEND", "tRNS", "gAMA",
                                                 "cHRM", "sRGB", "iCCP", "sBIT", "bKGD", "pHYs"};
    if (png.size() < 8) {
        return std::nullopt;
    }
    Bytes out(png.begin(), png.begin() + 8);
    std::size_t at = 8;
    while (at < png.size()) {
        // Twelve bytes are the fixed part of a chunk: length, type and checksum.
        if (at + 12 > png.size()) {
            return std::nullopt;
        }
        const std::size_t length = be32(png, at);
        // Subtracting on the right side, which the check above keeps from wrapping, avoids adding
        // a length taken from the file.
        if (length > png.size() - at - 12) {
            return std::nullopt;
        }
        const std::string_view type(reinterpret_cast<const char*>(png.data() + at + 4), 4);
        if (std::ranges::find(kKept, type) != std::end(kKept)) {
            out.insert(out.end(), png.begin() + long(at), png.begin() + long(at + 12 + length));
        }
        at += 12 + length;
    }
    return out;
}

// Shrinks to the given longer side but never enlarges: 1568 x 1176 at 256 becomes 256 x 192.
std::optional<Pixmap> thumbnail(const PreparedImage& image, std::uint32_t longest) {
    if (!image.data) {
        return std::nullopt;
    }
    const auto size = image.media_type == kPng    ? png_dimensions(*image.data)
                      : image.media_type == kJpeg ? jpeg_dimensions(*image.data)
                                                  : std::nullopt;
    if (!size || too_many_pixels(size->first, size->second)) {
        return std::nullopt;
    }
    auto [w, h] = *size;
    const std::uint32_t longer = std::max(w, h);
    if (longer > longest) {
        w = rounded_side(double(w) * longest / longer);
        h = rounded_side(double(h) * longest / longer);
    }
    // Prepared images are already upright, so no turn is applied.
    return rasterize(*image.data, image.media_type, w, h, 1);
}

std::optional<Bytes> encode_png(const Pixmap& pixmap) {
    Bytes straight(pixmap.rgba.size());
    for (std::size_t i = 0; i < straight.size(); i += 4) {
        const unsigned a = pixmap.rgba[i + 3];
        for (int c = 0; c < 3; ++c) {
            // Undoes the premultiplication, since PNG stores straight alpha. Colour 100 at alpha
            // 128 gives (25500 + 64) / 128 = 199, so a round trip can differ slightly. Alpha 0 has
            // no colour to recover and would divide by zero.
            straight[i + c] = a == 0 ? 0 : std::uint8_t(std::min(255u, (pixmap.rgba[i + c] * 255u + a / 2) / a));
        }
        straight[i + 3] = std::uint8_t(a);
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = pixmap.width;
    image.height = pixmap.height;
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // With no buffer, this call only reports the size needed; the second one writes.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, straight.data(), 0, nullptr)) {
        return std::nullopt;
    }
    Bytes out(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, straight.data(), 0, nullptr)) {
        return std::nullopt;
    }
    // The second call sets the size to the bytes actually written, which can be fewer than first
    // reported.
    out.resize(size);
    return out;
}

// Alpha is ignored, so a transparent pixmap would come out blended with black; reencode calls this
// only for opaque ones.
std::optional<Bytes> encode_jpeg(const Pixmap& pixmap, int quality) {
    jpeg_compress_struct info{};
    JpegError err{};
    info.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpeg_fail;
    err.mgr.emit_message = jpeg_quiet;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    std::vector<JSAMPLE>* row = new std::vector<JSAMPLE>(std::size_t(pixmap.width) * 3);
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&info);
        std::free(buffer);
        delete row;
        return std::nullopt;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = pixmap.width;
    info.image_height = pixmap.height;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The defaults depend on the input colour space, so that is set before; the quality comes
    // after, because the defaults would overwrite it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        const std::uint8_t* src = pixmap.rgba.data() + std::size_t(info.next_scanline) * pixmap.width * 4;
        for (std::size_t x = 0; x < pixmap.width; ++x) {
            for (int c = 0; c < 3; ++c) {
                (*row)[x * 3 + c] = src[x * 4 + c];
            }
        }
        JSAMPROW rows[1] = {row->data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // libjpeg sets the final buffer and size when it finishes, so the copy has to wait until then.
    // The buffer comes from malloc and belongs to this function.
    Bytes out(buffer, buffer + size);
    std::free(buffer);
    delete row;
    return out;
}

}  // namespace quova_app_assistant::images
