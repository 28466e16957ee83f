#include "calibration/bad_pixel_map_generation.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <system_error>
#include <thread>

#include "core/frame_geometry.h"
#include "platform/durable_file.h"
#include "platform/regular_file.h"

namespace calibration {

namespace {

// An input frame file, open for reading. A FIFO, a device or a link in
// place of a frame is refused at once instead of hanging the console or
// reading from wherever it points.
class FrameFile {
public:
    explicit FrameFile(const std::string& path)
        : m_path(path), m_file(path, files::Symlinks::Refuse)
    {
    }

    bool isOpen() const { return m_file.isOpen(); }
    const std::string& error() const { return m_file.error(); }
    bool hasFrameSize() const { return m_file.size() == frame::kBytes; }
    std::string sizeError() const
    {
        return "'" + m_path + "' holds " + std::to_string(m_file.size()) + " bytes, not one frame";
    }

    platform::Status read(uint16_t* frame)
    {
        if (m_file.readExactly(frame, frame::kBytes))
            return platform::Status::success();
        return platform::Status::failure(m_file.error());
    }

private:
    std::string m_path;
    files::RegularFile m_file;
};

struct FreeFrame {
    void operator()(uint16_t* frame) const { std::free(frame); }
};
using FrameBuffer = std::unique_ptr<uint16_t[], FreeFrame>;

// A frame buffer for this run, or nullptr. On 2 MB pages where the system
// offers them: the buffers are new each run, and a few large page faults
// cost much less than thousands of small ones (a frame is nine such pages).
FrameBuffer frameBuffer()
{
    constexpr std::size_t kLargePage = std::size_t(2) << 20;
    static_assert(frame::kBytes % kLargePage == 0);
    void* buffer = std::aligned_alloc(kLargePage, frame::kBytes);
    if (buffer != nullptr)
        ::madvise(buffer, frame::kBytes, MADV_HUGEPAGE); // a hint; fine if refused
    return FrameBuffer(static_cast<uint16_t*>(buffer));
}

BpmGeneration outOfMemory(const std::string& mapPath)
{
    return {BpmOutcome::MapNotWritten, "cannot write '" + mapPath + "': out of memory"};
}

} // namespace

BpmGeneration generateBadPixelMapFile(const std::string& brightPath, const std::string& darkPath,
                                      const std::string& mapPath,
                                      const kernels::BadPixelThresholds& thresholds)
{
    FrameFile bright(brightPath);
    if (!bright.isOpen())
        return {BpmOutcome::BrightMissing, bright.error()};
    FrameFile dark(darkPath);
    if (!dark.isOpen())
        return {BpmOutcome::DarkMissing, dark.error()};
    if (!bright.hasFrameSize())
        return {BpmOutcome::WrongSize, bright.sizeError()};
    if (!dark.hasFrameSize())
        return {BpmOutcome::WrongSize, dark.sizeError()};

    // Three frame buffers for this run only; the map needs no clearing, as
    // the detection writes every pixel of it.
    const FrameBuffer brightFrame = frameBuffer();
    const FrameBuffer darkFrame = frameBuffer();
    const FrameBuffer map = frameBuffer();
    if (!brightFrame || !darkFrame || !map)
        return outOfMemory(mapPath);
    // Both frames at once, each with its one read call: copying out of the
    // page cache is the longest step of the run after the detection.
    platform::Status brightRead = platform::Status::success();
    std::thread reader;
    try {
        reader = std::thread([&] { brightRead = bright.read(brightFrame.get()); });
    } catch (const std::system_error&) {
        brightRead = bright.read(brightFrame.get());
    }
    const platform::Status darkRead = dark.read(darkFrame.get());
    if (reader.joinable())
        reader.join();
    if (!brightRead.ok())
        return {BpmOutcome::WrongSize, brightRead.message()};
    if (!darkRead.ok())
        return {BpmOutcome::WrongSize, darkRead.message()};

    if (!kernels::detectBadPixels(brightFrame.get(), darkFrame.get(), map.get(), {}, thresholds))
        return outOfMemory(mapPath);
    // The map's values are little-endian 16-bit words, as the host holds them.
    const std::string_view bytes(reinterpret_cast<const char*>(map.get()), frame::kBytes);
    if (const platform::Status written = files::writeFileDurably(mapPath, bytes); !written.ok())
        return {BpmOutcome::MapNotWritten, written.message()};
    return {};
}

std::string bpmGenerationText(BpmOutcome outcome, const std::string& brightPath,
                              const std::string& darkPath, const std::string& mapPath)
{
    switch (outcome) {
    case BpmOutcome::Generated:
        return "BPM Generated!!";
    case BpmOutcome::BrightMissing:
        return brightPath + " Can`t find file.";
    case BpmOutcome::DarkMissing:
        return darkPath + " Can`t find file.";
    case BpmOutcome::WrongSize:
        return "Image's size is wrong!!";
    case BpmOutcome::MapNotWritten:
        return mapPath + " Can`t write file.";
    }
    return {};
}

} // namespace calibration
