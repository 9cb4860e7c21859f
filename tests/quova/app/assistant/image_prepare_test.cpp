// Attachment preparation: what is refused, what passes with only its metadata removed, and what is turned
// upright and re-encoded for the providers.
#include "quova/app/assistant/image_prepare.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

namespace quova_app_assistant::images {
namespace {

/// An opaque picture whose left half is red and right half blue.
Pixmap halves(std::uint32_t w, std::uint32_t h) {
    // Four bytes a pixel; widening to size_t before multiplying keeps large sizes from overflowing
    // 32 bits.
    Pixmap p{w, h, Bytes(std::size_t(w) * h * 4)};
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            auto* px = &p.rgba[(std::size_t(y) * w + x) * 4];
            const bool left = x < w / 2;
            // The red values lie far apart so that a test can tell the halves after lossy JPEG
            // coding with loose bounds such as above 150 and below 100.
            px[0] = left ? 220 : 20;
            px[1] = 30;
            px[2] = left ? 20 : 220;
            px[3] = 255;
        }
    return p;
}

/// An APP1 segment holding an EXIF directory with one orientation entry (big-endian).
Bytes exif_segment(std::uint16_t orientation) {
    Bytes tiff = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1};
    // High byte first, to match the "MM" byte order.
    tiff.push_back(std::uint8_t(orientation >> 8));
    tiff.push_back(std::uint8_t(orientation));
    // Two zeros pad the value to its four-byte field, and the other four say that no further
    // directory follows.
    tiff.insert(tiff.end(), {0, 0, 0, 0, 0, 0});
    Bytes payload = {'E', 'x', 'i', 'f', 0, 0};
    payload.insert(payload.end(), tiff.begin(), tiff.end());
    // A JPEG segment length counts its own two bytes but not the marker: 6 bytes of identifier and
    // 26 of TIFF give 34.
    const std::size_t length = payload.size() + 2;
    Bytes seg = {0xFF, 0xE1, std::uint8_t(length >> 8), std::uint8_t(length)};
    seg.insert(seg.end(), payload.begin(), payload.end());
    return seg;
}

/// A JPEG with extra segments right after its start marker.
Bytes jpeg_with(const Pixmap& p, const std::vector<Bytes>& segments, int quality = 85) {
    auto plain = *encode_jpeg(p, quality);
    // The start marker is the first two bytes. The added segments go right behind it, and the
    // encoder's own output follows unchanged, so equal pictures and segments give files that can
    // be compared byte for byte.
    Bytes out(plain.begin(), plain.begin() + 2);
    for (const auto& s : segments)
        out.insert(out.end(), s.begin(), s.end());
    out.insert(out.end(), plain.begin() + 2, plain.end());
    return out;
}

// Points at the red byte of a pixel, with green, blue and alpha behind it. Coordinates are not
// checked, and the pointer is valid only as long as the pixmap.
const std::uint8_t* pixel(const Pixmap& p, std::uint32_t x, std::uint32_t y) {
    return &p.rgba[(std::size_t(y) * p.width + x) * 4];
}

TEST(ImagePrepare, APortraitPhotoIsTurnedUprightAndScaledToTheLongestSideSent) {
    // Orientation 6 swaps the sides, so 4032 × 3024 is shown as 3024 × 4032. Bringing the longer
    // side to 1568 scales by 7/18, which makes the width 1176.
    const auto photo = jpeg_with(halves(4032, 3024), {exif_segment(6)}, 60);
    const auto image = prepare_image(photo);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->media_type, "image/jpeg");
    EXPECT_EQ(image->width, 1176u);
    EXPECT_EQ(image->height, 1568u);
    // Decoding the result proves that the reported size is that of the encoded picture.
    const auto shown = decode_image(*image->data, image->media_type);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->width, 1176u);
    EXPECT_EQ(shown->height, 1568u);
    // Turned a quarter clockwise: the stored left half (red) is now on top.
    EXPECT_GT(pixel(*shown, 588, 100)[0], 150);
    // Row 1468 is as far from the bottom as row 100 is from the top, well away from the colour
    // boundary in the middle.
    EXPECT_LT(pixel(*shown, 588, 1468)[0], 100);
    const auto segments = jpeg_segments(*image->data);
    ASSERT_TRUE(segments);
    for (const auto& s : *segments)
        EXPECT_NE(s.marker, 0xE1);  // the re-encoded picture carries no EXIF
}

TEST(ImagePrepare, ASmallJpegLosesOnlyItsMetadataSegments) {
    const Bytes comment = {0xFF, 0xFE, 0, 6, 'n', 'o', 't', 'e'};
    const Bytes app14 = {0xFF, 0xEE, 0, 4, 1, 2};
    // Orientation 1 needs no turn and 300 × 200 no scaling, so the picture data can pass without
    // being encoded again. The EXIF and comment segments go, while APP14 stays because it can
    // affect how a decoder reads the colours.
    const auto source = jpeg_with(halves(300, 200), {exif_segment(1), comment, app14});
    const auto image = prepare_image(source);
    ASSERT_TRUE(image);
    const auto expected = jpeg_with(halves(300, 200), {app14});
    EXPECT_EQ(*image->data, expected);
    EXPECT_EQ(image->width, 300u);
    EXPECT_EQ(image->height, 200u);
    // The same type, bytes and size must give the same id.
    EXPECT_EQ(image->id, prepared("image/jpeg", expected, 300, 200).id);
}

TEST(ImagePrepare, AnOpaqueImageTooLargeToSendBecomesJpegAndATransparentOneStaysPng) {
    auto big = halves(2000, 1000);
    const auto opaque = prepare_image(*encode_png(big));
    ASSERT_TRUE(opaque);
    EXPECT_EQ(opaque->media_type, "image/jpeg");
    EXPECT_EQ(opaque->width, 1568u);
    // 1568 / 2000 is 0.784, so 1000 rows become 784.
    EXPECT_EQ(opaque->height, 784u);
    // Clears the alpha of the first pixel. A single transparent pixel is enough to keep the
    // picture a PNG, since JPEG has no alpha.
    big.rgba[3] = 0;
    big.rgba[0] = big.rgba[1] = big.rgba[2] = 0;
    const auto clear = prepare_image(*encode_png(big));
    ASSERT_TRUE(clear);
    EXPECT_EQ(clear->media_type, "image/png");
    EXPECT_EQ(clear->width, 1568u);
}

/// A PNG chunk with a CRC of zeros: the stripping copies chunks and never checks them.
Bytes chunk(std::string_view type, Bytes data) {
    // The 12 extra bytes are a four-byte length, a four-byte type and the CRC. The length covers
    // the data alone, high byte first, and `type` must have four characters.
    const auto n = data.size();
    Bytes out(12 + n, 0);
    out[0] = std::uint8_t(n >> 24);
    out[1] = std::uint8_t(n >> 16);
    out[2] = std::uint8_t(n >> 8);
    out[3] = std::uint8_t(n);
    std::copy(type.begin(), type.end(), out.begin() + 4);
    std::copy(data.begin(), data.end(), out.begin() + 8);
    return out;
}

TEST(ImagePrepare, PngMetadataChunksAreDroppedAndTheOthersKeptByteForByte) {
    const Bytes signature = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    // The flag says whether a chunk survives. The colour profile, palette and transparency change
    // how the pixels look, so they stay; text and EXIF do not.
    const std::vector<std::pair<Bytes, bool>> chunks = {
        {chunk("IHDR", {0, 0, 0, 2, 0, 0, 0, 2, 8, 3, 0, 0, 0}), true},
        {chunk("tEXt", {'a', 0, 'b'}), false},
        {chunk("iCCP", {'p', 0, 0, 1}), true},
        {chunk("PLTE", {1, 2, 3}), true},
        {chunk("tRNS", {0}), true},
        {chunk("eXIf", {'M', 'M'}), false},
        {chunk("IDAT", {9, 9}), true},
        {chunk("IEND", {}), true},
    };
    Bytes png = signature, kept = signature;
    for (const auto& [bytes, keep] : chunks) {
        png.insert(png.end(), bytes.begin(), bytes.end());
        if (keep)
            kept.insert(kept.end(), bytes.begin(), bytes.end());
    }
    EXPECT_EQ(strip_png_metadata(png), kept);
    // The cut falls inside the CRC of the closing chunk, and the whole file is refused instead of
    // a shortened copy being returned.
    png.resize(png.size() - 3);  // a chunk that runs past the end
    EXPECT_EQ(strip_png_metadata(png), std::nullopt);
}

/// A little-endian grey TIFF of one uncompressed strip; the pixel data is left out when `pixels` is empty.
Bytes grey_tiff(std::uint32_t w, std::uint32_t h, const Bytes& pixels) {
    Bytes t = {'I', 'I', 42, 0, 8, 0, 0, 0};
    const auto put16 = [&](std::uint16_t v) { t.insert(t.end(), {std::uint8_t(v), std::uint8_t(v >> 8)}); };
    const auto put32 = [&](std::uint32_t v) {
        t.insert(t.end(), {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)});
    };
    // The pixels start behind the 8-byte header, the 2-byte entry count, nine entries of 12 bytes
    // and the 4-byte link to the next directory: offset 122.
    const std::uint32_t data_at = 8 + 2 + 9 * 12 + 4;
    const auto entry = [&](std::uint16_t tag, std::uint16_t type, std::uint32_t value) {
        put16(tag);
        put16(type);
        put32(1);
        // Type 3 is a 16-bit value, which sits in the first half of the four-byte field with zeros
        // behind it. Type 4 fills the field.
        if (type == 3) {
            put16(std::uint16_t(value));
            put16(0);
        } else {
            put32(value);
        }
    };
    // Must equal the number of entry calls below, as must the 9 in data_at. TIFF wants the entries
    // in rising tag order.
    put16(9);
    entry(256, 4, w);
    entry(257, 4, h);
    entry(258, 3, 8);
    entry(259, 3, 1);
    entry(262, 3, 1);
    entry(273, 4, data_at);
    entry(277, 3, 1);
    entry(278, 4, h);
    // The announced size comes from the dimensions, not from `pixels`, which lets a test describe
    // data that is not there.
    entry(279, 4, w * h);
    put32(0);
    t.insert(t.end(), pixels.begin(), pixels.end());
    return t;
}

TEST(ImagePrepare, ATiffBecomesAPngAndAHugeOneIsRefusedFromItsHeader) {
    const auto small = prepare_image(grey_tiff(2, 2, {0, 85, 170, 255}));
    ASSERT_TRUE(small);
    EXPECT_EQ(small->media_type, "image/png");
    EXPECT_EQ(small->width, 2u);
    const auto back = decode_image(*small->data, "image/png");
    ASSERT_TRUE(back);
    // Samples run row by row, so (1, 0) is the second value, 85, and (1, 1) the last, 255. Grey is
    // repeated in red, green and blue.
    EXPECT_EQ(pixel(*back, 1, 0)[0], 85);
    EXPECT_EQ(pixel(*back, 1, 1)[2], 255);
    // 100 megapixels announced by a header with no pixels behind it: refused before anything is decoded.
    EXPECT_EQ(prepare_image(grey_tiff(10000, 10000, {})).error(), ImageError::TooLarge);
    EXPECT_EQ(prepare_image(grey_tiff(4, 4, {1, 2})).error(), ImageError::Unreadable);  // samples missing
}

TEST(ImagePrepare, SignaturesSizesAndDamagedHeaders) {
    // No error means that the signature is accepted. Two bytes of a JPEG marker are too few; the
    // third decides.
    const std::pair<Bytes, std::optional<ImageError>> cases[] = {
        {{'G', 'I', 'F', '8', '9', 'a'}, ImageError::Unsupported},
        {{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'}, ImageError::Unsupported},
        {{0xFF, 0xD8}, ImageError::Unsupported},
        {{0xFF, 0xD8, 0xFF}, std::nullopt},
        {{'M', 'M', 0, 42}, std::nullopt},
    };
    for (const auto& [bytes, error] : cases) {
        const auto checked = check_signature(bytes);
        EXPECT_EQ(checked ? std::nullopt : std::optional(checked.error()), error);
    }
    // Passes the signature check, then ends inside its first segment.
    EXPECT_EQ(prepare_image(Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0, 2}).error(), ImageError::Unreadable);
    Bytes zero_width = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    // The width is zero and the height 2.
    const auto ihdr = chunk("IHDR", {0, 0, 0, 0, 0, 0, 0, 2, 8, 6, 0, 0, 0});
    zero_width.insert(zero_width.end(), ihdr.begin(), ihdr.end());
    EXPECT_EQ(prepare_image(zero_width).error(), ImageError::Unreadable);
    // A JPEG frame header of 8000 × 6000 pixels is too large before it is decoded.
    Bytes huge = {0xFF, 0xD8, 0xFF, 0xC0, 0, 11, 8, 0x17, 0x70, 0x1F, 0x40, 3, 0, 0, 0, 0xFF, 0xD9};
    EXPECT_EQ(prepare_image(huge).error(), ImageError::TooLarge);
}

TEST(ImagePrepare, FilesAreCheckedForSizeAndSignatureBeforeTheyAreRead) {
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array.
    char dir_template[] = "/tmp/quova-images-XXXXXX";
    ASSERT_TRUE(mkdtemp(dir_template));
    const std::filesystem::path dir(dir_template);
    const auto write = [&](std::string name, std::uintmax_t size, Bytes head) {
        const auto path = dir / name;
        {
            // The inner block closes the stream first, so that its buffered bytes are on disk
            // before the file is resized.
            std::ofstream out(path, std::ios::binary);
            out.write(reinterpret_cast<const char*>(head.data()), std::streamsize(head.size()));
        }
        // Sets the size without writing the content, which makes a file at the limit cheap.
        std::filesystem::resize_file(path, size);
        return path;
    };
    // The limit itself is allowed; one byte more is not.
    EXPECT_TRUE(check_file(write("limit.jpg", kMaxImageBytes, {0xFF, 0xD8, 0xFF})));
    EXPECT_EQ(check_file(write("over.jpg", kMaxImageBytes + 1, {0xFF, 0xD8, 0xFF})).error(), ImageError::TooLarge);
    EXPECT_EQ(check_file(write("a.gif", 100, {'G', 'I', 'F'})).error(), ImageError::Unsupported);
    EXPECT_EQ(check_file(dir / "missing.png").error(), ImageError::Unreadable);
    std::filesystem::remove_all(dir);
}

TEST(ImagePrepare, ThumbnailsKeepTheShapeAndAreNeverEnlarged) {
    const auto wide = prepared("image/png", *encode_png(halves(400, 100)), 400, 100);
    const auto thumb = thumbnail(wide, 160);
    ASSERT_TRUE(thumb);
    EXPECT_EQ(thumb->width, 160u);
    // 400 to 160 is a factor of 0.4, so 100 rows become 40.
    EXPECT_EQ(thumb->height, 40u);
    const auto small = prepared("image/png", *encode_png(halves(50, 30)), 50, 30);
    EXPECT_EQ(thumbnail(small, 160)->width, 50u);
    // These bytes cannot be decoded, so there is no thumbnail.
    EXPECT_FALSE(thumbnail(prepared("image/gif", {1, 2, 3}, 1, 1), 160));
}

}  // namespace
}  // namespace quova_app_assistant::images
