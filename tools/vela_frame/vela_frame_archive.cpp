// vela-frame export / send / echo, over the archive library.
//
// Exit status as for the other commands: 0 success, 1 processing error (a
// file unreadable or not writable; for send, any file the archive did not
// accept; for echo, no answer), 2 usage error.
#include "vela_frame_archive.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "archive_io/dicom_export.h"
#include "archive_io/pacs_client.h"
#include "archive_io/png_export.h"
#include "archive_io/raw_frame.h"
#include "archive_io/storage_commitment.h"
#include "archive_io/tiff_export.h"
#include "archive_io/uid.h"
#include "archive_io/worklist_item.h"
#include "vela_frame_command_line.h"
#include "vela_frame_status.h"

// Each option of export, send and echo named here must also be in the list that command gives
// parseCommandLine, or the command reports it as an unknown option.
const char kArchiveHelp[] =
    "\n"
    "Archive commands:\n"
    "  export --format tiff|png|dicom [DICOM OPTIONS] INPUT.raw OUTPUT\n"
    "      Writes the raw frame INPUT as a 16-bit greyscale TIFF or PNG file or as\n"
    "      a DICOM Digital X-Ray Image. DICOM OPTIONS (dicom only):\n"
    "        --for-processing        store \"For Processing\" (no window) instead\n"
    "                                of \"For Presentation\"\n"
    "        --patient-name NAME     DICOM form, Family^Given (default Anonymous)\n"
    "        --patient-id ID         (default a generated ANON-... id)\n"
    "        --bits-stored N         6..16 (default what the values need, at least\n"
    "                                14: 14 for a raw frame, 15 for a corrected one)\n"
    "        --window CENTER,WIDTH   (default the whole range of the bits stored)\n"
    "        --pixel-spacing MM      detector pixel pitch (default 0.14)\n"
    "        --rotation DEGREES      rotation applied to the frame: 0, 90, 180, 270\n"
    "        --detector-id ID        up to 16 characters\n"
    "        --uid-root ROOT         root of the generated UIDs (default\n"
    "                                2.25.68973549518976672)\n"
    "  send --to AET@HOST:PORT [--calling AET] [--timeout SECONDS]\n"
    "       [--commit [--listen PORT]] [TLS OPTIONS] FILE.dcm...\n"
    "      Stores the DICOM files in the archive AET at HOST:PORT (C-STORE), as\n"
    "      calling AE title AET (default ZELVAR_MASTER), each network step\n"
    "      bounded by SECONDS (1 to 120, default 30). Only whole images are sent:\n"
    "      a file cut short, nested too deep or not a regular file is refused.\n"
    "      Prints the archive's answer to each file; exit status 0 only when\n"
    "      the archive accepted every file. With --commit, asks the archive to\n"
    "      commit them and waits for its report on PORT (default 11112); exit\n"
    "      status 0 only when it committed every file.\n"
    "  echo --to AET@HOST:PORT [--calling AET] [--timeout SECONDS] [TLS OPTIONS]\n"
    "      Tests the connection to the archive (C-ECHO); exit status 0 when it\n"
    "      answers.\n"
    "  TLS OPTIONS of send, echo, worklist and reject: --tls [--tls-cert CERT.pem\n"
    "      --tls-key KEY.pem] [--tls-ca CA.pem | --tls-no-verify]\n"
    "      TLS 1.2 or later. The archive's certificate is verified against CA.pem\n"
    "      (and its host name when HOST is a name); --tls-no-verify skips that\n"
    "      and must be said explicitly. CERT.pem and KEY.pem (unencrypted, not\n"
    "      readable by every user) are the console's, for an archive that asks.\n"
    "      send --commit --tls listens over TLS too: CERT.pem and KEY.pem are\n"
    "      needed, and only a report from a peer whose certificate CA.pem\n"
    "      signed is taken.\n";

namespace {

using namespace vela_frame;

// Reads the DICOM options into `info`; returns a usage message on error.
std::string readDicomOptions(const CommandLine& line, std::uint16_t largest,
                             archive::DicomImageInfo& info)
{
    const auto value = [&](const char* name) { return line.value(name); };
    // exportFrame accepts one flag only, --for-processing, so any flag at all means that intent;
    // otherwise info keeps the intent it was built with.
    if (!line.flags.empty())
        info.intent = archive::PresentationIntent::ForProcessing;
    if (const auto* name = value("--patient-name"))
        info.patientName = *name;
    if (const auto* id = value("--patient-id"))
        info.patientId = *id;
    if (const auto* id = value("--detector-id"))
        info.detectorId = *id;
    if (const auto* root = value("--uid-root"))
        info.uidRoot = *root;
    // Only the clash is checked here; the worklist file itself is read and applied in exportFrame,
    // after all of these options.
    if (value("--worklist") != nullptr
        && (value("--patient-name") != nullptr || value("--patient-id") != nullptr))
        return "--worklist gives the patient: no --patient-name or --patient-id with it";
    // The default comes from the frame's largest value; --bits-stored then replaces it, with no
    // range check here.
    info.bitsStored = archive::bitsStoredFor(largest);
    if (const auto* bits = value("--bits-stored"))
        if (!readNumber(*bits, info.bitsStored))
            return "--bits-stored must be a whole number";
    // This runs after the bits stored are final, so a --bits-stored value also moves the default
    // window; --window then replaces both numbers.
    archive::fullRangeWindow(info.bitsStored, info.windowCenter, info.windowWidth);
    if (const auto* window = value("--window")) {
        // The text is split at the first comma: "2048,4096" gives center 2048 and width 4096. With
        // no comma, or with either side not wholly a number (as in "2048,4096,1"), it is a usage
        // error.
        const std::size_t comma = window->find(',');
        if (comma == std::string::npos || !readNumber(window->substr(0, comma), info.windowCenter)
            || !readNumber(window->substr(comma + 1), info.windowWidth))
            return "--window must be CENTER,WIDTH";
    }
    if (const auto* spacing = value("--pixel-spacing"))
        if (!readNumber(*spacing, info.pixelSpacingMm))
            return "--pixel-spacing must be a number of millimetres";
    if (const auto* rotation = value("--rotation"))
        if (!readNumber(*rotation, info.rotationDegrees))
            return "--rotation must be 0, 90, 180 or 270";
    // An empty string means every option given was read.
    return {};
}

// Wrong words give a usage error before any file is touched. Then the raw frame is read, and only
// for DICOM is the image description built, completed and checked before the file is written.
int exportFrame(int argc, char** argv)
{
    const CommandLine line = parseCommandLine(
        argc, argv,
        {"--format", "--patient-name", "--patient-id", "--bits-stored", "--window",
         "--pixel-spacing", "--rotation", "--detector-id", "--uid-root", "--worklist"},
        {"--for-processing"});
    if (!line.error.empty())
        return usageError(line.error);
    if (line.operands.size() != 2)
        return usageError("export needs INPUT.raw and OUTPUT");
    const auto format = line.values.find("--format");
    if (format == line.values.end())
        return usageError("export needs --format tiff, png or dicom");
    const std::string& kind = format->second;
    if (kind != "tiff" && kind != "png" && kind != "dicom")
        return usageError("--format must be tiff, png or dicom");
    // --format is always among line.values here, so any second value or any flag is a DICOM option
    // given with tiff or png; this includes --worklist.
    if (kind != "dicom" && (line.values.size() > 1 || !line.flags.empty()))
        return usageError("DICOM options go with --format dicom only");

    std::vector<std::uint16_t> pixels;
    if (const auto read = archive::readRawFrame(line.operands[0], pixels); !read.ok())
        return failed(read.message());
    // The image views the read pixels as a square frame, kFrameSide on each side.
    const archive::FrameImage image{pixels, archive::kFrameSide, archive::kFrameSide};
    const std::string& output = line.operands[1];
    // kind is exactly one of the three, so exactly one of these branches runs.
    if (kind == "tiff")
        if (const auto written = archive::exportTiff(image, output); !written.ok())
            return failed(written.message());
    if (kind == "png")
        if (const auto written = archive::exportPng(image, output); !written.ok())
            return failed(written.message());
    if (kind == "dicom") {
        archive::DicomImageInfo info;
        // The largest pixel value sets the default bits stored.
        const std::string wrong =
            readDicomOptions(line, *std::max_element(pixels.begin(), pixels.end()), info);
        if (!wrong.empty())
            return usageError(wrong);
        // The worklist item is applied after the command-line options. The performed step is
        // stamped with the current time only when a worklist item is used.
        if (const auto item = line.values.find("--worklist"); item != line.values.end()) {
            archive::WorklistItem procedure;
            if (const auto read = archive::readWorklistItemFile(item->second, procedure);
                !read.ok())
                return failed(read.message());
            archive::applyWorklistItem(procedure, info);
            info.performedStepStart = std::chrono::system_clock::now();
        }
        // Failures to complete or check the description are reported as usage errors, like a bad
        // option; only failures to read or write files are processing errors.
        if (const auto completed = archive::completeDicomImageInfo(info); !completed.ok())
            return usageError(completed.message());
        if (const auto checked = archive::checkDicomImageInfo(info); !checked.ok())
            return usageError(checked.message());
        if (const auto written = archive::exportDicom(image, info, output); !written.ok())
            return failed(written.message());
    }
    return kOk;
}

// The archive's reports, gathered from the listener's thread until every
// image asked for is either committed or failed.
class ReportWait {
public:
    // Every image asked to be committed starts open; a SOP instance named twice is one open entry.
    explicit ReportWait(const std::vector<archive::SopReference>& images)
    {
        for (const auto& image : images)
            m_open.insert(image.sopInstance);
    }

    // Runs on the listener's thread. Reports for another transaction are ignored. An image counts
    // only the first time it leaves the open set, so a repeated or unasked-for instance changes
    // nothing; failures are recorded but not counted.
    void take(const std::string& transactionUid, const archive::CommitmentReport& report)
    {
        std::lock_guard lock(m_mutex);
        if (report.transactionUid != transactionUid)
            return;
        for (const auto& image : report.committed)
            if (m_open.erase(image.sopInstance) > 0) {
                m_lines.push_back("committed " + image.sopInstance);
                ++m_committed;
            }
        for (const auto& failure : report.failed)
            if (m_open.erase(failure.sop.sopInstance) > 0) {
                m_lines.push_back("not committed " + failure.sop.sopInstance + ": "
                                  + archive::failureReasonText(failure.reason));
            }
        // Wakes wait() so that it checks again whether anything is still open.
        m_changed.notify_all();
    }

    // Waits until nothing is open or `seconds` have passed; returns how many were committed.
    std::size_t wait(int seconds)
    {
        std::unique_lock lock(m_mutex);
        // The predicate covers spurious wakeups and returns at once when every report arrived
        // before wait was called; on timeout, the images not reported stay in m_open.
        m_changed.wait_for(lock, std::chrono::seconds(seconds), [this] { return m_open.empty(); });
        // Printing happens under the lock, so a report that arrives now waits. Lines that start
        // with "committed" go to stdout; "not committed ..." lines do not start with it and go to
        // stderr.
        for (const auto& line : m_lines)
            std::fprintf(line.rfind("committed", 0) == 0 ? stdout : stderr, "%s\n", line.c_str());
        for (const auto& uid : m_open)
            std::fprintf(stderr, "no commitment report for %s within %d s\n", uid.c_str(), seconds);
        // Only images committed before the wait ended are counted.
        return m_committed;
    }

private:
    // Guards every member below it; they are shared by take on the listener's thread and wait on
    // the main thread.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    // SOP instance UIDs still waiting for a committed or failed entry in a report.
    std::set<std::string> m_open;
    // Messages in arrival order, printed only by wait.
    std::vector<std::string> m_lines;
    std::size_t m_committed = 0;
};

const std::vector<std::string_view> kConnectionOptions =
    joined({"--to", "--calling", "--timeout"}, kTlsOptions);
// This is a reference, so send copies it before appending --commit, and echo still sees the plain
// list.
const std::vector<std::string_view>& kConnectionFlags = kTlsFlags;

int send(int argc, char** argv)
{
    // A copy, so adding --listen leaves kConnectionOptions as echo uses it.
    std::vector<std::string_view> options = kConnectionOptions;
    options.push_back("--listen");
    std::vector<std::string_view> flags = kConnectionFlags;
    flags.push_back("--commit");
    const CommandLine line = parseCommandLine(argc, argv, options, flags);
    if (!line.error.empty())
        return usageError(line.error);
    archive::PacsConnection connection;
    if (const std::string wrong = readConnection(line, "--to", connection); !wrong.empty())
        return usageError(wrong);
    if (line.operands.empty())
        return usageError("send needs at least one FILE.dcm");
    const bool commit = line.has("--commit");
    std::uint16_t listenPort = archive::kDefaultCommitmentPort;
    // --listen is refused without --commit. Reading into 16 bits makes readNumber reject values
    // over 65535, and 0 is refused explicitly.
    if (const auto listen = line.values.find("--listen"); listen != line.values.end()) {
        if (!commit)
            return usageError("--listen goes with --commit only");
        if (!readNumber(listen->second, listenPort) || listenPort == 0)
            return usageError("--listen must be a port number, 1 to 65535");
    }
    // One transaction UID serves both the request and the matching of reports; the callback
    // captures it by value.
    const std::string transactionUid = archive::generateUid(archive::kDefaultUidRoot);
    // Declared before listener, so at any return the listener is destroyed first while reports
    // still exists.
    std::unique_ptr<ReportWait> reports;
    std::unique_ptr<archive::CommitmentListener> listener;
    const auto startListening = [&](const std::vector<archive::SopReference>& images) {
        // Created before the listener starts, so the callback's reports-> never meets an empty
        // pointer.
        reports = std::make_unique<ReportWait>(images);
        return archive::CommitmentListener::start(
            listenPort, connection,
            [&reports, transactionUid](const archive::CommitmentReport& report) {
                reports->take(transactionUid, report);
            },
            listener,
            [](const std::string& refused) {
                // Messages from the listener about what it refused are only printed here.
                std::fprintf(stderr, "vela-frame: %s\n", refused.c_str());
            });
    };
    // The operands become paths in the order given.
    const std::vector<std::filesystem::path> files(line.operands.begin(), line.operands.end());
    std::size_t accepted = 0;
    std::vector<archive::SopReference> stored;
    // Only accepted files are asked to be committed; refused ones are printed to stderr and leave
    // accepted short of files.size().
    for (const auto& result : archive::storeToPacs(connection, files)) {
        const bool ok = result.outcome == archive::StoreOutcome::Accepted;
        std::fprintf(ok ? stdout : stderr, "%s\n", result.text.c_str());
        accepted += ok ? 1 : 0;
        if (ok)
            stored.push_back({result.sopClass, result.sopInstance});
    }
    std::printf("%zu of %zu file(s) accepted by %s\n", accepted, files.size(),
                archive::describe(connection).c_str());
    // Without --commit, or when nothing was accepted, no commitment is requested, and the status
    // depends on every file being accepted.
    if (!commit || stored.empty())
        return accepted == files.size() ? kOk : kFailed;
    // Listening before the request: the report may come at once.
    if (const auto listening = startListening(stored); !listening.ok())
        return failed(listening.message());
    if (const auto asked = archive::requestCommitment(connection, transactionUid, stored);
        !asked.ok())
        return failed(asked.message());
    // The wait is bounded by the same timeout as each network step.
    const std::size_t committed = reports->wait(connection.timeoutSeconds);
    // Destroys the listener before the summary is printed.
    listener.reset();
    std::printf("%zu of %zu file(s) committed by %s\n", committed, files.size(),
                archive::describe(connection).c_str());
    // The count is compared with all files, not only the stored ones: with 3 files, 2 accepted and
    // both committed, it prints 2 of 3 and fails.
    return committed == files.size() ? kOk : kFailed;
}

// Takes only the connection options and no operands. The archive's answer, or the failure text, is
// printed to stdout on success and to stderr otherwise.
int echo(int argc, char** argv)
{
    const CommandLine line = parseCommandLine(argc, argv, kConnectionOptions, kConnectionFlags);
    if (!line.error.empty())
        return usageError(line.error);
    if (!line.operands.empty())
        return usageError("echo takes no operands");
    archive::PacsConnection connection;
    if (const std::string wrong = readConnection(line, "--to", connection); !wrong.empty())
        return usageError(wrong);
    const archive::EchoResult result = archive::echoPacs(connection);
    std::fprintf(result.ok ? stdout : stderr, "%s\n", result.text.c_str());
    return result.ok ? kOk : kFailed;
}

} // namespace

std::optional<int> runArchiveCommand(int argc, char** argv)
{
    // argv[1] is read only when argc > 1, so a bare program name returns nullopt, like any word
    // that is not an archive command.
    const std::string_view command = argc > 1 ? argv[1] : "";
    if (command == "export")
        return exportFrame(argc, argv);
    if (command == "send")
        return send(argc, argv);
    if (command == "echo")
        return echo(argc, argv);
    return std::nullopt;
}
