/*
 * Encodes a frame as a 16-bit greyscale TIFF in memory and writes the result durably. libtiff is
 * opened on client procedures that read nothing and write into a growing byte vector, kept with
 * its position in MemoryFile. encodeTiff sets the tags, writes the frame strip by strip through a
 * copy, writes the directory and closes; the vector holds the whole file only on success.
 * exportTiff runs encodeTiff inside writeEncodedFile, which writes those bytes to the path.
 */
#include "archive_io/tiff_export.h"

#include <algorithm>
#include <cstring>
#include <string>

#include <tiffio.h>

#include "archive_io/durable_write.h"
#include "archive_io/identity.h"

namespace archive {

namespace {

// Strips of about this size: small enough for readers that load a strip at a
// time, large enough that the strip tables stay short (42 rows of a frame).
constexpr std::size_t kStripBytes = 256 * 1024;

// libtiff writes through these procedures into a growing byte vector, so
// that the file reaches the disk in one durable write.
struct MemoryFile {
    std::vector<std::uint8_t>* bytes;
    std::size_t position;
};

// The file is opened for writing only, so any read libtiff attempts gets 0 bytes.
tmsize_t readNothing(thandle_t, void*, tmsize_t)
{
    return 0;
}

// Grows the vector to cover position + size, so a write after a seek past the end zero-fills the
// gap. For example, at position 100 with 50 bytes held, an 8-byte write resizes to 108 and moves
// the position to 108.
tmsize_t writeMemory(thandle_t handle, void* data, tmsize_t size)
{
    auto* file = static_cast<MemoryFile*>(handle);
    if (size < 0)
        return -1;
    const std::size_t end = file->position + std::size_t(size);
    try {
        if (end > file->bytes->size())
            file->bytes->resize(end);
    } catch (...) {
        return -1; // libtiff reports the failed write
    }
    std::memcpy(file->bytes->data() + file->position, data, std::size_t(size));
    file->position = end;
    return size;
}

// SEEK_SET counts from 0. A seek past the end only moves the position; the bytes appear at the
// next write.
toff_t seekMemory(thandle_t handle, toff_t offset, int whence)
{
    auto* file = static_cast<MemoryFile*>(handle);
    std::size_t base = 0;
    if (whence == SEEK_CUR)
        base = file->position;
    else if (whence == SEEK_END)
        base = file->bytes->size();
    file->position = base + std::size_t(offset);
    return toff_t(file->position);
}

int closeMemory(thandle_t)
{
    return 0;
}

// Reports the bytes written so far, including any zero-filled gaps.
toff_t sizeOfMemory(thandle_t handle)
{
    return toff_t(static_cast<MemoryFile*>(handle)->bytes->size());
}

} // namespace

Status encodeTiff(const FrameImage& image, std::vector<std::uint8_t>& bytes)
{
    if (!image.valid())
        return Status::failure("cannot encode a TIFF file: the image has no pixels");
    // Clearing first makes the vector hold only this file, whatever it held before.
    bytes.clear();
    bytes.reserve(image.pixels.size_bytes() + 4096); // the pixels, tags and strip tables
    MemoryFile file{&bytes, 0};
    TIFF* tiff = TIFFClientOpen("frame.tiff", "w", &file, readNothing, writeMemory, seekMemory,
                                closeMemory, sizeOfMemory, nullptr, nullptr);
    if (tiff == nullptr)
        return Status::failure("cannot encode a TIFF file: libtiff could not start one");

    // Two bytes per 16-bit sample, one sample per pixel.
    const std::size_t rowBytes = std::size_t(image.width) * 2;
    // For example, a width of 3072 gives 6144 bytes a row and 262144 / 6144 = 42 rows a strip. The
    // clamp keeps at least 1 row when a row exceeds the strip size, and no more rows than the
    // image has.
    const auto rowsPerStrip = std::uint32_t(
        std::clamp<std::size_t>(kStripBytes / rowBytes, 1, std::size_t(image.height)));
    const std::string software = softwareText(consoleIdentity());
    bool ok = TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, std::uint32_t(image.width))
        && TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, std::uint32_t(image.height))
        && TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 16)
        && TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1)
        && TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT)
        && TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK)
        && TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG)
        && TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE)
        && TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, rowsPerStrip)
        && TIFFSetField(tiff, TIFFTAG_SOFTWARE, software.c_str());

    // libtiff may byte-swap a strip in place, so it gets a copy.
    std::vector<std::uint16_t> strip;
    // Strip n starts at row n * rowsPerStrip, and the last strip is shorter: with a height of 100
    // and 42 rows a strip, the strips hold rows 0–41, 42–83 and 84–99, the last one 16 rows.
    for (std::uint32_t row = 0; ok && row < std::uint32_t(image.height); row += rowsPerStrip) {
        const std::uint32_t rows = std::min(rowsPerStrip, std::uint32_t(image.height) - row);
        const auto first = image.pixels.begin() + std::ptrdiff_t(row) * image.width;
        strip.assign(first, first + std::ptrdiff_t(rows) * image.width);
        ok =
            TIFFWriteEncodedStrip(tiff, row / rowsPerStrip, strip.data(), tmsize_t(rows * rowBytes))
            >= 0;
    }
    // The directory is written only when every strip was. TIFFClose runs in either case, so the
    // handle is always freed.
    ok = ok && TIFFWriteDirectory(tiff);
    TIFFClose(tiff);
    if (!ok) {
        // Cleared so that no partial file is left in `bytes` for a caller to write.
        bytes.clear();
        return Status::failure("cannot encode a TIFF file: libtiff failed (out of memory?)");
    }
    return Status::success();
}

Status exportTiff(const FrameImage& image, const std::filesystem::path& path)
{
    // The encoding runs inside writeEncodedFile, so a failed encoding fails the export through
    // that function.
    return writeEncodedFile(
        path, [&](std::vector<std::uint8_t>& bytes) { return encodeTiff(image, bytes); });
}

} // namespace archive
