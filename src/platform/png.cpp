/*
 * Encodes an image as an 8-bit RGBA PNG, row by row through libpng, with failures to open or
 * encode returned as errors. The file handle closes itself on return, while the encoder structs
 * are freed by hand on each path.
 */
#include <png.h>

#include <cstdio>
#include <memory>

#include "platform/gl_renderer.h"

namespace platform {

base::Result<void, GlError> write_png(const std::string& path, const gui::ColorImage& image) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!file) {
        return base::fail(GlError{"could not write " + path});
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, &info);
        return base::fail(GlError{"could not start a PNG encoder"});
    }
    // libpng reports an error by jumping back to this point, where setjmp then answers non-zero.
    // It must be set before the first call that can write.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return base::fail(GlError{"could not encode " + path});
    }
    png_init_io(png, file.get());
    png_set_IHDR(png, info, png_uint_32(image.width()), png_uint_32(image.height()), 8, PNG_COLOR_TYPE_RGBA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<std::uint8_t> row(image.width() * 4);
    for (std::size_t y = 0; y < image.height(); ++y) {
        for (std::size_t x = 0; x < image.width(); ++x) {
            // Alpha is flattened first, so the fourth byte is fixed at 255.
            gui::Color c = image.at(x, y).to_opaque();
            row[x * 4] = c.r;
            row[x * 4 + 1] = c.g;
            row[x * 4 + 2] = c.b;
            row[x * 4 + 3] = 255;
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return {};
}

}  // namespace platform
