/*
 * Encodes rendered pages as one RGB TIFF with libtiff, into a byte vector or an open descriptor.
 * write_tiff_pages checks its arguments, opens the encoder and then takes one page at a time
 * through the renderer, opaque_rgb and write_page, so the pages are not all held at once. For a
 * vector, the memory functions stand in for the file calls libtiff makes. Encoder messages land in
 * an EncoderLog through record_error, and codec_error turns the last one into the returned
 * failure.
 */
#include "quova/app/export/tiff_writer.h"

#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

#include "base/overloaded.h"

namespace quova_app_export {

namespace {

/// The last message the encoder gave for one open file.
struct EncoderLog {
    std::string last;
};

// Returning nonzero marks the message as handled, which keeps libtiff from passing it to its
// global handler as well. Text beyond 511 characters is cut.
int record_error(TIFF*, void* user, const char* module, const char* format, va_list args) {
    auto* log = static_cast<EncoderLog*>(user);
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    log->last = (module != nullptr && *module != '\0') ? std::string(module) + ": " + text : std::string(text);
    return 1;
}

int ignore_warning(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

/// A growable buffer the encoder reads, writes and seeks in.
struct MemoryFile {
    std::vector<std::uint8_t>* bytes;
    std::uint64_t at = 0;
};

tmsize_t memory_read(thandle_t handle, void* data, tmsize_t size) {
    auto* file = static_cast<MemoryFile*>(handle);
    if (size < 0 || file->at >= file->bytes->size()) {
        return 0;
    }
    // Near the end fewer bytes are returned than asked: with 10 held and the position at 8, a
    // request for 4 copies 2.
    const auto take = std::min<std::uint64_t>(static_cast<std::uint64_t>(size), file->bytes->size() - file->at);
    std::memcpy(data, file->bytes->data() + file->at, take);
    file->at += take;
    return static_cast<tmsize_t>(take);
}

tmsize_t memory_write(thandle_t handle, void* data, tmsize_t size) {
    auto* file = static_cast<MemoryFile*>(handle);
    if (size < 0) {
        return -1;
    }
    const auto count = static_cast<std::uint64_t>(size);
    // A seek may have left the position past the end, and resize then fills the gap with zeros.
    // Writing 4 bytes at position 10 of an 8-byte buffer grows it to 14, with bytes 8 and 9 zero.
    if (file->at + count > file->bytes->size()) {
        file->bytes->resize(file->at + count);
    }
    std::memcpy(file->bytes->data() + file->at, data, count);
    file->at += count;
    return size;
}

toff_t memory_seek(thandle_t handle, toff_t offset, int whence) {
    auto* file = static_cast<MemoryFile*>(handle);
    std::uint64_t base_at = 0;
    if (whence == SEEK_CUR) {
        base_at = file->at;
    } else if (whence == SEEK_END) {
        base_at = file->bytes->size();
    }
    // The offset is unsigned, so a backward step arrives as a huge number and the addition wraps
    // to the right place: from 10, an offset of -4 gives 6.
    file->at = base_at + offset;
    return file->at;
}

int memory_close(thandle_t) {
    return 0;
}
toff_t memory_size(thandle_t handle) {
    return static_cast<MemoryFile*>(handle)->bytes->size();
}
// Zero tells libtiff that no mapping is available, so it reads through memory_read instead.
int memory_map(thandle_t, void**, toff_t*) {
    return 0;
}
void memory_unmap(thandle_t, void*, toff_t) {}

// TIFFClose also closes the descriptor behind a handle from TIFFFdOpenExt, which is how early
// returns in write_tiff_pages release it.
struct TiffCloser {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

TiffEncodeError codec_error(std::string stage, std::optional<std::size_t> page, const EncoderLog& log) {
    return {TiffEncodeError::Encode{std::move(stage), page, log.last.empty() ? "unknown encoder error" : log.last}};
}

// Writes one page as one directory. libtiff starts the next directory with fresh tags, so the full
// set is given again for each page. The denominator must not be zero, which write_tiff_pages has
// checked.
base::Result<void, TiffEncodeError> write_page(TIFF* tiff, std::size_t page, const RgbImage& image,
                                               std::uint32_t numerator, std::uint32_t denominator,
                                               const EncoderLog& log) {
    // PackBits takes no predictor, so the file carries no predictor tag: every sample is stored as it is.
    const bool started = TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, image.width) == 1 &&
                         TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, image.height) == 1 &&
                         TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8) == 1 &&
                         TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3) == 1 &&
                         TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB) == 1 &&
                         TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) == 1 &&
                         TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_PACKBITS) == 1 &&
                         TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 1) == 1;
    if (!started) {
        return base::fail(codec_error("start", page, log));
    }
    // Double holds both 32-bit values exactly, so only the quotient is rounded: 600/7 is stored as
    // about 85.714.
    const auto dpi = static_cast<float>(static_cast<double>(numerator) / static_cast<double>(denominator));
    const bool resolved = TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH) == 1 &&
                          TIFFSetField(tiff, TIFFTAG_XRESOLUTION, dpi) == 1 &&
                          TIFFSetField(tiff, TIFFTAG_YRESOLUTION, dpi) == 1;
    if (!resolved) {
        return base::fail(codec_error("write resolution for", page, log));
    }
    const std::size_t row_bytes = std::size_t{image.width} * 3;
    for (std::uint32_t row = 0; row < image.height; ++row) {
        // The encoder does not write through the row it is given, but its interface takes it mutable.
        auto* data = const_cast<std::uint8_t*>(image.pixels.data() + row * row_bytes);
        if (TIFFWriteScanline(tiff, data, row, 0) != 1) {
            return base::fail(codec_error("encode", page, log));
        }
    }
    // Ends this page's directory and links it into the file's chain, so it has to follow the last
    // row.
    if (TIFFWriteDirectory(tiff) != 1) {
        return base::fail(codec_error("encode", page, log));
    }
    return {};
}

}  // namespace

// Page indexes count from 0 in the code and are shown from 1, so index 0 reads as "TIFF page 1".
std::string TiffEncodeError::message() const {
    return std::visit(
        base::overloaded{
            [](const NoPages&) { return std::string("TIFF export requires at least one page"); },
            [](const InvalidResolution& e) {
                return "invalid TIFF resolution " + std::to_string(e.numerator) + "/" + std::to_string(e.denominator) +
                       " DPI";
            },
            [](const Render& e) { return "could not render TIFF page " + std::to_string(e.page + 1) + ": " + e.error; },
            [](const InvalidDimensions& e) {
                return "TIFF page " + std::to_string(e.page + 1) + " has invalid dimensions " +
                       std::to_string(e.width) + "x" + std::to_string(e.height);
            },
            [](const RgbaLength& e) {
                return "TIFF page " + std::to_string(e.page + 1) + " has " + std::to_string(e.actual) +
                       " RGBA bytes; expected " + std::to_string(e.expected);
            },
            [](const Encode& e) {
                if (e.page) {
                    return "could not " + e.stage + " TIFF page " + std::to_string(*e.page + 1) + ": " + e.error;
                }
                return "could not " + e.stage + " TIFF: " + e.error;
            },
            [](const Flush& e) { return "could not flush TIFF output: " + e.error; },
        },
        kind);
}

base::Result<RgbImage, TiffEncodeError> opaque_rgb(std::size_t page, stavel_paint::RgbaImage image) {
    const std::uint64_t pixels = std::uint64_t{image.width} * image.height;
    // The limit is tested before the multiplication by 4 below, which could otherwise overflow
    // size_t.
    if (image.width == 0 || image.height == 0 || pixels > std::numeric_limits<std::size_t>::max() / 4) {
        return base::fail(TiffEncodeError{TiffEncodeError::InvalidDimensions{page, image.width, image.height}});
    }
    const std::size_t expected = static_cast<std::size_t>(pixels) * 4;
    if (image.pixels.size() != expected) {
        return base::fail(TiffEncodeError{TiffEncodeError::RgbaLength{page, image.pixels.size(), expected}});
    }
    RgbImage rgb;
    rgb.width = image.width;
    rgb.height = image.height;
    rgb.pixels.resize(static_cast<std::size_t>(pixels) * 3);
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::uint8_t* in = image.pixels.data() + i * 4;
        std::uint8_t* out = rgb.pixels.data() + i * 3;
        // Adding the uncovered part lays premultiplied colour over white: a sample of 100 at alpha
        // 128 becomes 100 + 127 = 227, and a fully clear black pixel becomes 255. The min caps
        // samples larger than their alpha, which the cast would wrap.
        const int uncovered = 255 - in[3];
        for (int c = 0; c < 3; ++c) {
            out[c] = static_cast<std::uint8_t>(std::min(255, in[c] + uncovered));
        }
    }
    return rgb;
}

base::Result<void, TiffEncodeError> write_tiff_pages(TiffOutput output, std::size_t page_count, std::uint32_t numerator,
                                                     std::uint32_t denominator, const TiffPageRenderer& render) {
    const int descriptor = std::holds_alternative<int>(output) ? std::get<int>(output) : -1;
    // The descriptor is owned from the moment of the call, so refused arguments close it too. A
    // vector is left as it was, since it is cleared later.
    if (page_count == 0 || numerator == 0 || denominator == 0) {
        if (descriptor >= 0) {
            ::close(descriptor);
        }
        if (page_count == 0) {
            return base::fail(TiffEncodeError{TiffEncodeError::NoPages{}});
        }
        return base::fail(TiffEncodeError{TiffEncodeError::InvalidResolution{numerator, denominator}});
    }

    // The log and the memory file are declared before the handle and so outlive it; TIFFClose may
    // still write or report through them on return.
    EncoderLog log;
    std::unique_ptr<TIFFOpenOptions, decltype(&TIFFOpenOptionsFree)> options(TIFFOpenOptionsAlloc(),
                                                                             &TIFFOpenOptionsFree);
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), &record_error, &log);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), &ignore_warning, nullptr);
    MemoryFile memory{nullptr};
    TiffHandle tiff;
    if (descriptor >= 0) {
        // The mode "wl" writes a new file in little-endian order whatever the machine. A failed
        // open leaves the descriptor with this function, which then closes it by hand.
        tiff.reset(TIFFFdOpenExt(descriptor, "export.tiff", "wl", options.get()));
        if (!tiff) {
            ::close(descriptor);
        }
    } else {
        memory.bytes = std::get<std::vector<std::uint8_t>*>(output);
        memory.bytes->clear();
        tiff.reset(TIFFClientOpenExt("export.tiff", "wl", &memory, memory_read, memory_write, memory_seek, memory_close,
                                     memory_size, memory_map, memory_unmap, options.get()));
    }
    if (!tiff) {
        return base::fail(codec_error("start", std::nullopt, log));
    }

    for (std::size_t i = 0; i < page_count; ++i) {
        auto image = render(i);
        if (!image) {
            return base::fail(TiffEncodeError{TiffEncodeError::Render{i, std::move(image.error())}});
        }
        const RgbImage rgb = TRY(opaque_rgb(i, std::move(*image)));
        TRY(write_page(tiff.get(), i, rgb, numerator, denominator, log));
    }
    if (TIFFFlush(tiff.get()) != 1) {
        return base::fail(TiffEncodeError{TiffEncodeError::Flush{log.last.empty() ? "write failed" : log.last}});
    }
    if (descriptor >= 0) {
        // TIFFClose would close the descriptor and drop the result, yet a late write error may
        // show up only there. TIFFCleanup frees the handle alone, and releasing it first keeps
        // TiffCloser from running on it again.
        TIFF* open = tiff.release();
        TIFFCleanup(open);
        if (::close(descriptor) != 0) {
            return base::fail(TiffEncodeError{TiffEncodeError::Flush{std::strerror(errno)}});
        }
    }
    return {};
}

}  // namespace quova_app_export
