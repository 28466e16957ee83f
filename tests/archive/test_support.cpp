/*
 * Test helpers for the archive tests: a temporary folder removed on destruction, loopback ports
 * that are either closed or listening without answering, generated pixel frames and image info,
 * byte file I/O, DICOM element readers, and a shell command runner. `run` uses `ScratchFolder` to
 * catch a command's output, and `quoted` builds shell-safe arguments for it.
 */
#include "test_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <gtest/gtest.h>

#include "archive/uid.h"

namespace archive_test {

ScratchFolder::ScratchFolder()
{
    // `mkdtemp` rewrites the trailing XXXXXX in place, so the template has to be a writable array
    // rather than a string literal.
    char name[] = "/tmp/vela_archive_test.XXXXXX";
    m_path = ::mkdtemp(name);
}

ScratchFolder::~ScratchFolder()
{
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(m_path, ignored);
}

std::vector<std::string> ScratchFolder::names() const
{
    return namesIn(m_path);
}

// A port with nobody behind it: bound and closed again.
std::uint16_t closedPort()
{
    // The zeroed address leaves the port at 0, so bind lets the kernel choose a free loopback
    // port; `getsockname` reads it back, and closing the socket leaves nothing on it.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// Port 0 again lets the kernel pick the port; the listening socket with a backlog of 4 is what
// callers connect to, and `port()` reports the chosen number.
SilentArchive::SilentArchive() : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(m_fd, 4), 0);
    ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
}

SilentArchive::~SilentArchive()
{
    ::close(m_fd);
}

std::vector<std::string> namesIn(const fs::path& folder)
{
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder))
        found.push_back(entry.path().filename().string());
    // Directory iteration order is unspecified, so sorting lets tests compare against a fixed
    // vector such as {"000000000001.dcm", "queue.lock"}.
    std::sort(found.begin(), found.end());
    return found;
}

std::vector<std::uint16_t> testPixels(int width, int height, int bits)
{
    // For bits 15, largest is 32767, and every generated value is masked into 0..largest.
    const std::uint32_t largest = (1u << bits) - 1;
    std::vector<std::uint16_t> pixels(std::size_t(width) * std::size_t(height));
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = std::uint16_t((i * 40503u + 0x1234u) & largest);
    // The first and last pixels are forced to 0 and largest, so both ends of the range always
    // appear in the frame.
    pixels.front() = 0;
    pixels.back() = std::uint16_t(largest);
    return pixels;
}

std::vector<std::uint16_t> correctedFrame()
{
    return testPixels(archive::kFrameSide, archive::kFrameSide, 15);
}

archive::DicomImageInfo completedInfo()
{
    archive::DicomImageInfo info;
    info.patientName = "Doe^Jane";
    info.patientId = "P-0042";
    info.detectorId = "ZV-17";
    info.rotationDegrees = 90;
    info.windowCenter = 12000;
    info.windowWidth = 9000;
    // EXPECT only records a failure, so the info is returned even if completion failed.
    EXPECT_TRUE(archive::completeDicomImageInfo(info).ok());
    return info;
}

std::vector<std::uint8_t> readBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::string textOf(DcmItem& item, const DcmTagKey& tag)
{
    OFString value;
    // A missing or unreadable element gives an empty string instead of a failure.
    if (item.findAndGetOFStringArray(tag, value).bad())
        return {};
    return value.c_str();
}

std::vector<std::uint16_t> pixelsOf(DcmItem& item)
{
    const Uint16* data = nullptr;
    unsigned long count = 0;
    if (item.findAndGetUint16Array(DCM_PixelData, data, &count).bad() || data == nullptr)
        return {};
    // Copies the values, so the result outlives the dataset that owns the buffer.
    return {data, data + count};
}

std::string quoted(const std::string& text)
{
    std::string result = "'";
    for (char c : text)
        result += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return result + "'";
}

CommandResult run(const std::string& commandLine)
{
    ScratchFolder scratch;
    const std::string full =
        commandLine + " >" + (scratch / "out").string() + " 2>" + (scratch / "err").string();
    const int status = std::system(full.c_str());
    CommandResult result;
    // A command that did not exit normally, for example one killed by a signal, reports -1.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const auto slurp = [](const fs::path& path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    result.out = slurp(scratch / "out");
    result.err = slurp(scratch / "err");
    return result;
}

} // namespace archive_test
