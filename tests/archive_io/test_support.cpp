/*
 * Helpers shared by the archive tests: a temporary folder removed when it goes out of scope, files
 * read and written as raw bytes, generated pixels and DICOM images, and shell commands run with
 * their output captured. testPixels feeds wholeImage, which the queue tests mark through its last
 * pixel, and nestedImage splices deeply nested sequences into a wholeImage. Two loopback listeners
 * play an archive: SilentArchive listens but never accepts, so callers wait in its backlog, and
 * SlowArchive accepts one association on a background thread and reads it at a throttled pace
 * until the peer closes or the object is destroyed.
 */
#include "test_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmnet/assoc.h>
#include <dcmtk/dcmnet/dcmtrans.h>
#include <gtest/gtest.h>

#include "archive_io/dicom_export.h"
#include "archive_io/uid.h"

namespace archive_test {

ScratchFolder::ScratchFolder()
{
    // mkdtemp replaces the XXXXXX in place, so the template must be a writable array, not a string
    // literal.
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
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds bound)
{
    // Checks every 50 ms until bound has passed, then once more, so a condition met during the
    // last sleep still counts; a zero bound checks exactly once.
    for (auto until = std::chrono::steady_clock::now() + bound;
         std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(std::chrono::milliseconds(50)))
        if (done())
            return true;
    return done();
}

std::uint16_t closedPort()
{
    // The value-initialised address has port 0, so bind lets the kernel pick a free loopback port;
    // getsockname reads it back and close releases it.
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

// Close-on-exec, so commands started through run() do not inherit the listening socket.
SilentArchive::SilentArchive() : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Listens but never accepts: callers finish the TCP handshake and wait in a backlog of 4.
    EXPECT_EQ(::listen(m_fd, 4), 0);
    ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
}

SilentArchive::~SilentArchive()
{
    ::close(m_fd);
}

bool SilentArchive::hasCaller() const
{
    tcp_info info{};
    socklen_t length = sizeof info;
    // For a listening socket Linux reports in tcpi_unacked how many connections wait in the accept
    // queue, so a value above zero means someone has connected.
    return ::getsockopt(m_fd, IPPROTO_TCP, TCP_INFO, &info, &length) == 0 && info.tcpi_unacked > 0;
}

// serve() reads m_port, so m_port must be declared before m_thread to be set when the thread
// starts.
SlowArchive::SlowArchive() : m_port(closedPort()), m_thread([this] { serve(); }) { }

SlowArchive::~SlowArchive()
{
    // serve() checks this flag after each one-second poll and each 100 ms read, so the join waits
    // about that long at most.
    m_bEnding = true;
    m_thread.join();
}

void SlowArchive::serve()
{
    T_ASC_Network* network = nullptr;
    // An acceptor on m_port with a 5 s time-out; if it fails, network stays null and both the loop
    // and the read below are skipped.
    EXPECT_TRUE(ASC_initializeNetwork(NET_ACCEPTOR, m_port, 5, &network).good());
    T_ASC_Association* association = nullptr;
    while (network != nullptr && !m_bEnding) {
        // Polls, so that the destructor is never kept waiting for a caller.
        if (ASC_receiveAssociation(network, &association, ASC_DEFAULTMAXPDU, nullptr, nullptr,
                                   OFFalse, DUL_NOBLOCK, 1)
                .good())
            break;
        // A receive that failed or timed out can leave a partly built association, which is
        // destroyed before the next poll.
        ASC_destroyAssociation(&association);
    }
    if (association != nullptr && !m_bEnding) {
        // Every proposed context is accepted with Explicit VR Little Endian, whatever transfer
        // syntaxes the caller offered.
        for (int i = 0; i < ASC_countPresentationContexts(association->params); ++i) {
            T_ASC_PresentationContext context;
            ASC_getPresentationContext(association->params, i, &context);
            ASC_acceptPresentationContext(association->params, context.presentationContextID,
                                          UID_LittleEndianExplicitTransferSyntax);
        }
        EXPECT_TRUE(ASC_acknowledgeAssociation(association).good());
        DcmTransportConnection* connection =
            DUL_getTransportConnection(association->DULassociation);
        // At most 256 KiB per 100 ms, about 2.5 MiB a second, so a large image takes a long time
        // to arrive.
        std::vector<char> buffer(256 * 1024);
        while (!m_bEnding && !m_bClosed) {
            if (connection->networkDataAvailable(0)) {
                const ssize_t got = connection->read(buffer.data(), buffer.size());
                // Zero or an error means the caller closed the connection, which ends the loop.
                if (got <= 0)
                    m_bClosed = true;
                else
                    m_read += std::size_t(got);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the slowness itself
        }
    }
    if (association != nullptr) {
        ASC_dropAssociation(association);
        ASC_destroyAssociation(&association);
    }
    if (network != nullptr)
        ASC_dropNetwork(&network);
}

std::vector<std::string> namesIn(const fs::path& folder)
{
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder))
        found.push_back(entry.path().filename().string());
    // Sorted, so tests can compare lists whatever order the directory gives.
    std::sort(found.begin(), found.end());
    return found;
}

std::vector<std::uint16_t> testPixels(int width, int height, int bits)
{
    // For bits 15 this is 32767. Index 1 gives (40503 + 4660) & 32767 = 12395, so every value
    // stays within bits.
    const std::uint32_t largest = (1u << bits) - 1;
    std::vector<std::uint16_t> pixels(std::size_t(width) * std::size_t(height));
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = std::uint16_t((i * 40503u + 0x1234u) & largest);
    // The first and last pixels are forced to 0 and the largest value, so every frame spans the
    // full range.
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
    EXPECT_TRUE(archive::completeDicomImageInfo(info).ok());
    return info;
}

std::vector<std::uint8_t> wholeImage(int side, std::uint16_t lastPixel,
                                     archive::DicomImageInfo* info)
{
    std::vector<std::uint16_t> pixels = testPixels(side, side, 15);
    // Overwrites the largest value testPixels put last, letting callers choose the image's final
    // bytes.
    pixels.back() = lastPixel;
    archive::DicomImageInfo made;
    // Starts from empty info, so completeDicomImageInfo alone fills it in.
    EXPECT_TRUE(archive::completeDicomImageInfo(made).ok());
    std::vector<std::uint8_t> bytes;
    EXPECT_TRUE(archive::encodeDicom({pixels, side, side}, made, bytes).ok());
    if (info != nullptr)
        *info = made;
    return bytes;
}

std::vector<std::uint8_t> nestedImage(int depth, bool asUn)
{
    std::vector<std::uint8_t> image = wholeImage();
    // The meta header ends after its group length (0002,0000), the first element.
    const std::size_t metaEnd = 132 + 12
        + (std::size_t(image[140]) | std::size_t(image[141]) << 8 | std::size_t(image[142]) << 16);
    // (0008,0006) SQ or UN, undefined length; an item of undefined length.
    const std::uint8_t open[] = {0x08, 0x00, 0x06, 0x00, 'S',  'Q',  0,    0,    0xFF, 0xFF,
                                 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0xE0, 0xFF, 0xFF, 0xFF, 0xFF};
    const std::uint8_t close[] = {0xFE, 0xFF, 0x0D, 0xE0, 0, 0, 0, 0,
                                  0xFE, 0xFF, 0xDD, 0xE0, 0, 0, 0, 0};
    std::vector<std::uint8_t> nested;
    // Each level opens a sequence and an item; all closing delimiters follow afterwards, so the
    // levels nest inside each other rather than sit side by side.
    for (int level = 0; level < depth; ++level) {
        // Inside a UN value the items are Implicit VR: tag and length only.
        if (asUn && level > 0) {
            const std::uint8_t implicitOpen[] = {0x08, 0x00, 0x06, 0x00, 0xFF, 0xFF, 0xFF, 0xFF,
                                                 0xFE, 0xFF, 0x00, 0xE0, 0xFF, 0xFF, 0xFF, 0xFF};
            nested.insert(nested.end(), std::begin(implicitOpen), std::end(implicitOpen));
            continue;
        }
        nested.insert(nested.end(), std::begin(open), std::end(open));
        // Overwrites the VR of the 20 bytes just added, at offset 4 of them, with UN.
        if (asUn)
            std::copy_n("UN", 2, nested.end() - 16);
    }
    for (int level = 0; level < depth; ++level)
        nested.insert(nested.end(), std::begin(close), std::end(close));
    // Inserted right after the meta header, making the nested sequence the first element of the
    // dataset.
    image.insert(image.begin() + std::ptrdiff_t(metaEnd), nested.begin(), nested.end());
    return image;
}

std::vector<std::uint8_t> readBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty vector.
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
    // Output goes to files in a scratch folder that is removed when run returns, after both files
    // are read.
    const std::string full =
        commandLine + " >" + (scratch / "out").string() + " 2>" + (scratch / "err").string();
    const int status = std::system(full.c_str());
    CommandResult result;
    // A command killed by a signal, with no exit status, gives -1.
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

archive::PacsConnection connectionTo(std::uint16_t port, const std::string& calledAe)
{
    // Loopback host, the default calling AE title and a 10 s time-out.
    return {"127.0.0.1", port, calledAe, archive::kDefaultCallingAeTitle, 10};
}

void expectCommandsSay(const std::string& program, std::span<const CommandCase> cases)
{
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.arguments);
        const CommandResult result = run(program + " " + c.arguments);
        EXPECT_EQ(result.status, c.status) << result.out << result.err;
        // Passes when the expected text appears in either stream.
        EXPECT_NE((result.out + result.err).find(c.said), std::string::npos)
            << result.out << result.err;
    }
}

} // namespace archive_test
