#include "archive_io/png_export.h"

#include <csetjmp>
#include <cstdio>
#include <new>
#include <string>

#include <png.h>
#include <zlib.h>

#include "archive_io/durable_write.h"
#include "archive_io/identity.h"

namespace archive {

namespace {

// What libpng's callbacks share with the encoder. Plain data only: libpng
// leaves an error by longjmp, which must not skip a C++ destructor.
struct PngSink {
    std::vector<std::uint8_t>* bytes;
    bool outOfMemory;
    char error[160];
};

[[noreturn]] void onError(png_structp png, png_const_charp message)
{
    auto* sink = static_cast<PngSink*>(png_get_error_ptr(png));
    std::snprintf(sink->error, sizeof sink->error, "%s", message);
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) { }

void appendBytes(png_structp png, png_bytep data, png_size_t length)
{
    auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
    try {
        sink->bytes->insert(sink->bytes->end(), data, data + length);
    } catch (const std::bad_alloc&) {
        sink->outOfMemory = true;
    }
    if (sink->outOfMemory)
        png_error(png, "out of memory");
}

void flushNothing(png_structp) { }

// Runs libpng over the rows; `row` holds one row of big-endian samples. No
// object with a destructor lives in this frame (see PngSink).
bool writeImage(png_structp png, png_infop info, const FrameImage& image, png_bytep row,
                const char* software)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_write_fn(png, png_get_error_ptr(png), appendBytes, flushNothing);
    // Detector noise leaves deflate's string matching almost nothing to find:
    // the difference to the left neighbour, coded in runs, gives the smallest
    // file of the usual choices and is several times faster than the default.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_compression_strategy(png, Z_RLE);
    png_set_compression_level(png, Z_BEST_SPEED);
    png_set_IHDR(png, info, png_uint_32(image.width), png_uint_32(image.height), 16,
                 PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_text text{};
    text.compression = PNG_TEXT_COMPRESSION_NONE;
    text.key = const_cast<png_charp>("Software");
    text.text = const_cast<png_charp>(software);
    png_set_text(png, info, &text, 1);
    png_write_info(png, info);
    const std::uint16_t* source = image.pixels.data();
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x, ++source) {
            row[2 * x] = png_byte(*source >> 8);
            row[2 * x + 1] = png_byte(*source & 0xFF);
        }
        png_write_row(png, row);
    }
    png_write_end(png, info);
    return true;
}

} // namespace

Status encodePng(const FrameImage& image, std::vector<std::uint8_t>& bytes)
{
    if (!image.valid())
        return Status::failure("cannot encode a PNG file: the image has no pixels");
    bytes.clear();
    bytes.reserve(image.pixels.size_bytes()); // noisy frames hardly compress
    PngSink sink{&bytes, false, {}};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, onError, onWarning);
    if (png == nullptr)
        return Status::failure("cannot encode a PNG file: libpng could not start one");
    png_infop info = png_create_info_struct(png);
    std::vector<png_byte> row(std::size_t(image.width) * 2);
    const std::string software = softwareText(consoleIdentity());
    const bool ok = info != nullptr && writeImage(png, info, image, row.data(), software.c_str());
    png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
    if (!ok) {
        bytes.clear();
        return Status::failure(std::string("cannot encode a PNG file: ")
                               + (sink.error[0] != '\0' ? sink.error : "libpng failed"));
    }
    return Status::success();
}

Status exportPng(const FrameImage& image, const std::filesystem::path& path)
{
    return writeEncodedFile(
        path, [&](std::vector<std::uint8_t>& bytes) { return encodePng(image, bytes); });
}

} // namespace archive
