#include "calibration/display_bmp.h"

#include <new>
#include <string_view>

#include "platform/durable_file.h"

namespace calibration {

namespace {

void put16(uint8_t* at, uint16_t value)
{
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
}

void put32(uint8_t* at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = uint8_t(value >> (8 * i));
}

} // namespace

std::array<uint8_t, kBmpHeaderBytes> displayBmpHeader()
{
    std::array<uint8_t, kBmpHeaderBytes> h{}; // the fields not set here are 0
    h[0] = 'B';
    h[1] = 'M';
    put32(&h[2], uint32_t(kBmpFileBytes));
    put32(&h[10], uint32_t(kBmpHeaderBytes)); // the pixels follow the headers
    put32(&h[14], 40);                        // information header size
    put32(&h[18], uint32_t(frame::kSide));
    put32(&h[22], uint32_t(-frame::kSide)); // negative height: top row first
    put16(&h[26], 1);                       // planes
    put16(&h[28], 24);                      // bits per pixel
    return h;
}

std::string bmpFilePath(const std::string& chosenPath)
{
    constexpr std::string_view kExtension = ".bmp";
    std::string path = chosenPath;
    if (path.ends_with(kExtension))
        path.resize(path.size() - kExtension.size());
    return path + std::string(kExtension);
}

platform::Status writeDisplayBmp(const std::string& hostPath, const uint8_t* display)
{
    // The whole file in memory first: the durable write takes it in one piece.
    std::string content;
    try {
        content.reserve(kBmpFileBytes);
    } catch (const std::bad_alloc&) {
        return platform::Status::failure("cannot write '" + hostPath + "': out of memory");
    }
    const std::array<uint8_t, kBmpHeaderBytes> header = displayBmpHeader();
    content.append(reinterpret_cast<const char*>(header.data()), header.size());
    content.append(reinterpret_cast<const char*>(display), frame::kDisplayBytes);
    return files::writeFileDurably(hostPath, content);
}

} // namespace calibration
