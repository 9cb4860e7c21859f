// PNG encoding of a pixmap with libpng; only this file sees it. The output carries the image header, the pixel
// data and the end chunk, nothing else, so equal pixels always give equal bytes.
#include <png.h>

#include <csetjmp>

#include "stavel/paint/draw/pixmap.h"

namespace stavel_paint::draw {
namespace {

// Shared by encode_png and the callbacks: libpng hands the same pointer to the writer and to the
// error handler. It holds the output so far and the message of a failure.
struct Encoding {
    std::vector<std::uint8_t> bytes;
    std::string error;
};

void write_bytes(png_structp png, png_bytep data, png_size_t length) {
    auto* encoding = static_cast<Encoding*>(png_get_io_ptr(png));
    encoding->bytes.insert(encoding->bytes.end(), data, data + length);
}

// Supplied because libpng, when given no flush function, falls back to one that takes the io
// pointer for a stdio file.
void flush_nothing(png_structp) {}

[[noreturn]] void raise_error(png_structp png, png_const_charp message) {
    auto* encoding = static_cast<Encoding*>(png_get_error_ptr(png));
    // The message is copied before the jump. Control then goes to the setjmp in encode_png, as
    // libpng does not allow an error handler to return.
    encoding->error = message != nullptr ? message : "unknown encoder error";
    png_longjmp(png, 1);
}

void ignore_warning(png_structp, png_const_charp) {}

}  // namespace

base::Result<std::vector<std::uint8_t>, std::string> encode_png(const Pixmap& pixmap) {
    const std::vector<std::uint8_t> pixels = pixmap.straight_rgba();
    // The rows point into `pixels`, so that vector must stay alive and unchanged until the last
    // row is written.
    std::vector<png_const_bytep> rows(pixmap.height());
    const std::size_t row_bytes = std::size_t{pixmap.width()} * 4;
    for (std::uint32_t y = 0; y < pixmap.height(); ++y) {
        rows[y] = pixels.data() + row_bytes * y;
    }
    Encoding encoding;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &encoding, &raise_error, &ignore_warning);
    if (png == nullptr) {
        return base::fail(std::string("cannot create the encoder"));
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return base::fail(std::string("cannot create the encoder"));
    }
    // A libpng error after this point comes back here with the value 1. The vectors and `encoding`
    // are built above because a jump runs no destructors for objects created later.
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        return base::fail(std::move(encoding.error));
    }
    png_set_write_fn(png, &encoding, &write_bytes, &flush_nothing);
    png_set_IHDR(png, info, pixmap.width(), pixmap.height(), 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_rows(png, const_cast<png_bytepp>(rows.data()), pixmap.height());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return std::move(encoding.bytes);
}

}  // namespace stavel_paint::draw
