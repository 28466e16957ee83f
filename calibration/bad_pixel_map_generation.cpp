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

namespace calibration {

namespace {

// An input frame file, open for reading.
class FrameFile {
public:
    explicit FrameFile(const std::string& path) : m_path(path)
    {
        // Non-blocking, so that a FIFO in place of a frame cannot hang the
        // console; it is then refused as not a regular file.
        m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (m_fd < 0) {
            m_error = "cannot open '" + path + "': " + std::strerror(errno);
            return;
        }
        struct stat st;
        if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            m_error = "cannot open '" + path + "': not a regular file";
            ::close(m_fd);
            m_fd = -1;
            return;
        }
        m_size = st.st_size;
    }
    FrameFile(const FrameFile&) = delete;
    FrameFile& operator=(const FrameFile&) = delete;
    ~FrameFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    bool isOpen() const { return m_fd >= 0; }
    const std::string& error() const { return m_error; }
    bool hasFrameSize() const { return m_size == off_t(frame::kBytes); }
    std::string sizeError() const
    {
        return "'" + m_path + "' holds " + std::to_string(m_size) + " bytes, not one frame";
    }

    // The whole frame in one read call.
    bool read(uint16_t* frame, std::string& error) const
    {
        const ssize_t got = ::read(m_fd, frame, frame::kBytes);
        if (got == ssize_t(frame::kBytes))
            return true;
        error = got < 0 ? "cannot read '" + m_path + "': " + std::strerror(errno)
                        : "'" + m_path + "' gave " + std::to_string(got) + " bytes, not one frame";
        return false;
    }

private:
    std::string m_path;
    int m_fd = -1;
    off_t m_size = 0;
    std::string m_error;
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
    const FrameFile bright(brightPath);
    if (!bright.isOpen())
        return {BpmOutcome::BrightMissing, bright.error()};
    const FrameFile dark(darkPath);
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
    std::string brightError, darkError;
    bool brightRead = false;
    std::thread reader;
    try {
        reader = std::thread([&] { brightRead = bright.read(brightFrame.get(), brightError); });
    } catch (const std::system_error&) {
        brightRead = bright.read(brightFrame.get(), brightError);
    }
    const bool darkRead = dark.read(darkFrame.get(), darkError);
    if (reader.joinable())
        reader.join();
    if (!brightRead || !darkRead)
        return {BpmOutcome::WrongSize, brightRead ? darkError : brightError};

    if (!kernels::detectBadPixels(brightFrame.get(), darkFrame.get(), map.get(), {}, thresholds))
        return outOfMemory(mapPath);
    // The map's values are little-endian 16-bit words, as the host holds them.
    const std::string_view bytes(reinterpret_cast<const char*>(map.get()), frame::kBytes);
    if (std::optional<std::string> failure = files::writeFileDurably(mapPath, bytes))
        return {BpmOutcome::MapNotWritten, *failure};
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
