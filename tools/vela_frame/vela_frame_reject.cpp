// vela-frame reject: the rejection note (a Key Object Selection document,
// "Rejected for Quality Reasons") of a stored image, sent to the archive
// with a C-STORE; and the console's reject log listed.
//
// Exit status: 0 the archive stored the note (or the log was listed), 1 the
// image could not be read, the note not made or not stored, the log not
// read, 2 usage error.
#include "vela_frame_reject.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "archive_io/durable_write.h"
#include "archive_io/pacs_client.h"
#include "archive_io/reject_log.h"
#include "archive_io/rejection_note.h"
#include "archive_io/uid.h"
#include "vela_frame_command_line.h"
#include "vela_frame_status.h"

// Starts with an empty line, unlike kWorklistHelp, so the reject section stands apart when it is
// printed after the other commands' help.
const char kRejectHelp[] =
    "\n"
    "Reject commands:\n"
    "  reject --reason CODE [--text TEXT] --to AET@HOST:PORT [--calling AET]\n"
    "         [--timeout SECONDS] [--uid-root ROOT] [TLS OPTIONS] FILE.dcm\n"
    "      Sends the rejection note of the image FILE.dcm, which the archive\n"
    "      holds: a Key Object Selection document \"Rejected for Quality\n"
    "      Reasons\" in the image's study that names the image and the reason.\n"
    "      CODE is one of positioning, patient-motion, artefact, over-exposure,\n"
    "      under-exposure, wrong-patient, other (other needs --text). Exit\n"
    "      status 0 only when the archive stored the note.\n"
    "  reject --list FILE.csv\n"
    "      Prints the console's reject log (\"C:\\DR_DATA\\Rejected\\reject_log.csv\")\n"
    "      one entry a line, tab-separated: time, procedure, reason, text,\n"
    "      operator, view, study, series and SOP instance UIDs, archive; then\n"
    "      on stderr the count of each reason.\n";

namespace {

using namespace vela_frame;

// --list must be the only option with a value, with no flags and no operands, so a mix such as
// --list with --reason is a usage error rather than being quietly ignored. The entries go to
// stdout and the counts to stderr, so stdout holds nothing but the log lines.
int listLog(const CommandLine& line)
{
    if (line.values.size() != 1 || !line.operands.empty() || !line.flags.empty())
        return usageError("reject --list takes the log file only");
    std::vector<archive::RejectEntry> entries;
    // A log that cannot be read ends with exit 1 and the library's message.
    if (const archive::Status read = archive::readRejectLog(*line.value("--list"), entries);
        !read.ok())
        return failed(read.message());
    // The reason is printed as the code text that infoOf gives, not as a number. The other nine
    // fields are printed as stored.
    for (const archive::RejectEntry& e : entries)
        std::printf("%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n", e.time.c_str(), e.procedure.c_str(),
                    std::string(archive::infoOf(e.reason).code).c_str(), e.text.c_str(),
                    e.operatorName.c_str(), e.view.c_str(), e.studyInstanceUid.c_str(),
                    e.seriesInstanceUid.c_str(), e.sopInstanceUid.c_str(), e.archive.c_str());
    // One stderr line for each reason that countByReason returns, then the total. An empty log
    // prints only "0 rejected image(s)" and still exits 0.
    for (const auto& [reason, count] : archive::countByReason(entries))
        std::fprintf(stderr, "%s: %zu\n", std::string(archive::infoOf(reason).code).c_str(), count);
    std::fprintf(stderr, "%zu rejected image(s)\n", entries.size());
    return kOk;
}

// The note goes out as a file, as every C-STORE of this tool does: written
// into a folder of its own, owner-only, removed afterwards.
int sendNote(const archive::PacsConnection& connection, const std::vector<std::uint8_t>& note)
{
    // mkdtemp replaces the trailing XXXXXX in place, so the template must be a writable string
    // passed through data(). The folder it makes has mode 0700.
    std::string folder = (std::filesystem::temp_directory_path() / "vela-reject-XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr)
        return failed("cannot make a folder for the note in " + folder);
    const std::filesystem::path file = std::filesystem::path(folder) / "rejection_note.dcm";
    // Starts as failed, so a write failure falls through to the cleanup below and exits 1.
    int status = kFailed;
    // The write error is printed here rather than returned through failed(), so the folder is
    // still removed.
    if (const archive::Status written = archive::writeFileDurably(file, note); !written.ok()) {
        std::fprintf(stderr, "vela-frame: %s\n", written.message().c_str());
    } else {
        // Only the first result is read, the one for the single file given.
        const archive::StoreResult result = archive::storeToPacs(connection, {file}).front();
        const bool ok = result.outcome == archive::StoreOutcome::Accepted;
        // The archive's answer goes to stdout when the note was accepted and to stderr otherwise.
        std::fprintf(ok ? stdout : stderr, "%s\n", result.text.c_str());
        status = ok ? kOk : kFailed;
    }
    // The error_code overload of remove_all does not throw. A folder that cannot be removed does
    // not change the exit status, which reports the store alone.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return status;
}

int reject(int argc, char** argv)
{
    // Every usage check below (reason, text, timeout, connection, UID root, operand count) runs
    // before the image is read or the network is touched. An exit of 2 therefore means nothing was
    // sent.
    const CommandLine line = parseCommandLine(
        argc, argv,
        joined({"--reason", "--text", "--to", "--calling", "--timeout", "--uid-root", "--list"},
               kTlsOptions),
        kTlsFlags);
    if (!line.error.empty())
        return usageError(line.error);
    // --list is looked at before any reject option, so listLog alone judges a mixed command line.
    if (line.value("--list") != nullptr)
        return listLog(line);
    // An absent --reason becomes an empty code. When no reason matches, the empty case gets the
    // "needed" message and any other text gets "unknown reason".
    const std::string reason = line.value("--reason") != nullptr ? *line.value("--reason") : "";
    archive::Rejection rejection;
    if (const auto known = archive::rejectReasonFromCode(reason))
        rejection.reason = *known;
    else
        return usageError(reason.empty() ? "--reason CODE is needed"
                                         : "unknown reason '" + reason + "'");
    if (const std::string* text = line.value("--text"))
        rejection.text = *text;
    // Checked only after --text is stored, because whether a reason needs text is judged on the
    // whole rejection (the help says "other" needs --text).
    if (const archive::Status valid = archive::checkRejection(rejection); !valid.ok())
        return usageError(valid.message());
    if (const std::string* timeout = line.value("--timeout")) {
        int seconds = 0;
        // Accepts only whole numbers from 1 to 120. "0", "121" or "5s" are usage errors.
        if (!readNumber(*timeout, seconds) || seconds < 1 || seconds > 120)
            return usageError("--timeout must be a whole number of seconds, 1 to 120");
    }
    archive::PacsConnection connection;
    // readConnection returns an empty string on success and the problem otherwise.
    if (const std::string wrong = readConnection(line, "--to", connection); !wrong.empty())
        return usageError(wrong);
    const std::string uidRoot =
        line.value("--uid-root") != nullptr ? *line.value("--uid-root") : archive::kDefaultUidRoot;
    // The UID root, given or default, is checked before the image is read, because the new note's
    // UIDs are built under it.
    if (const auto root = archive::checkUidRoot(uidRoot); !root.ok())
        return usageError(root.message());
    if (line.operands.size() != 1)
        return usageError("reject needs exactly one FILE.dcm");

    archive::RejectedImage image;
    if (const archive::Status read = archive::readRejectedImageFile(line.operands[0], image);
        !read.ok())
        return failed(read.message());
    // encodeRejectionNote fills noteUid, which is printed only once the archive has stored the
    // note.
    std::vector<std::uint8_t> note;
    std::string noteUid;
    if (const archive::Status made =
            archive::encodeRejectionNote(image, rejection, uidRoot, note, &noteUid);
        !made.ok())
        return failed(made.message());
    // The command's exit status is the store's: 0 only when the archive accepted the note.
    const int status = sendNote(connection, note);
    if (status == kOk)
        std::printf("rejection note %s names %s\n", noteUid.c_str(), image.sopInstanceUid.c_str());
    return status;
}

} // namespace

std::optional<int> runRejectCommand(int argc, char** argv)
{
    // Any first word other than "reject" yields no status, and reject() is not run.
    if (std::string_view(argv[1]) != "reject")
        return std::nullopt;
    return reject(argc, argv);
}
