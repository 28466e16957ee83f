// Shared pieces of the archive tests: a scratch folder, test images, DICOM
// read-back and running a program.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcmetinf.h>

#include "archive_io/dicom_image_info.h"
#include "archive_io/frame_image.h"
#include "archive_io/pacs_connection.h"

namespace archive_test {

namespace fs = std::filesystem;

// A fresh folder under /tmp, removed with everything in it at the end.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const fs::path& path() const { return m_path; }
    fs::path operator/(const std::string& name) const { return m_path / name; }
    // The names in the folder, sorted.
    std::vector<std::string> names() const;

private:
    fs::path m_path;
};

// The names in a folder, sorted.
std::vector<std::string> namesIn(const fs::path& folder);

// Pixels that show a byte-order, row-order or stride fault: every value
// differs from its neighbours and from its byte-swapped self, with 0 and the
// largest value of `bits` among them.
std::vector<std::uint16_t> testPixels(int width, int height, int bits = 16);

// A full frame of corrected values (15 bits) and the info to export it.
std::vector<std::uint16_t> correctedFrame();
archive::DicomImageInfo completedInfo();

// A small whole DX image (side x side, 15 bits) as a DICOM file, its last
// pixel `lastPixel`; `info` receives its UIDs.
std::vector<std::uint8_t> wholeImage(int side = 16, std::uint16_t lastPixel = 0x7FFF,
                                     archive::DicomImageInfo* info = nullptr);
// A whole image with `depth` sequences nested inside each other at the start
// of its dataset, of undefined length; with `asUn` each is UN (which DCMTK
// reads as a sequence of Implicit VR items).
std::vector<std::uint8_t> nestedImage(int depth, bool asUn = false);

std::vector<std::uint8_t> readBytes(const fs::path& path);
void writeBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes);

// A DICOM attribute as text ("" when missing).
std::string textOf(DcmItem& item, const DcmTagKey& tag);
// The pixel data of a DICOM dataset, or nothing.
std::vector<std::uint16_t> pixelsOf(DcmItem& item);

// Runs a shell command line; returns the exit status and what it printed.
struct CommandResult {
    int status = -1;
    std::string out;
    std::string err;
};
CommandResult run(const std::string& commandLine);

// A command line for a program (its arguments), the exit status it must end
// with and a text its output must hold.
struct CommandCase {
    std::string arguments;
    int status;
    const char* said;
};
// Runs `program` with each case's arguments and checks its status and output.
void expectCommandsSay(const std::string& program, std::span<const CommandCase> cases);

// An archive on a loopback port, called `calledAe`, with a 10 s time-out.
archive::PacsConnection connectionTo(std::uint16_t port, const std::string& calledAe = "ORTHANC");

// A loopback port with nobody behind it: bound and closed again.
std::uint16_t closedPort();

// Whether `done` holds within `bound`, looked at every 50 ms: another
// thread's work waited for without a fixed sleep.
bool waitFor(const std::function<bool()>& done,
             std::chrono::milliseconds bound = std::chrono::seconds(60));

// An archive that takes connections on a loopback port and never says a
// word: connections complete in the listening backlog, nobody reads them.
class SilentArchive {
public:
    SilentArchive();
    ~SilentArchive();
    SilentArchive(const SilentArchive&) = delete;
    SilentArchive& operator=(const SilentArchive&) = delete;
    std::uint16_t port() const { return m_port; }
    // Whether a caller has connected and waits to be taken (Linux reports a
    // listening socket's accept queue as its unacknowledged count).
    bool hasCaller() const;

private:
    int m_fd = -1;
    std::uint16_t m_port = 0;
};

// An archive that accepts the association and then reads what it is sent
// slowly (256 KiB every 100 ms, never stalling long enough for a socket
// time-out) and never answers: an image of a full frame takes it many
// seconds. It counts the bytes it read until the sender closed.
class SlowArchive {
public:
    SlowArchive();
    ~SlowArchive();
    SlowArchive(const SlowArchive&) = delete;
    SlowArchive& operator=(const SlowArchive&) = delete;
    std::uint16_t port() const { return m_port; }
    // Bytes read so far, and whether the sender has closed the connection.
    std::size_t bytesRead() const { return m_read; }
    bool closed() const { return m_bClosed; }

private:
    void serve();

    std::uint16_t m_port = 0;
    std::atomic<std::size_t> m_read{0};
    std::atomic<bool> m_bClosed{false};
    std::atomic<bool> m_bEnding{false};
    std::thread m_thread;
};

// Single-quoted for the shell.
std::string quoted(const std::string& text);

} // namespace archive_test
