#include "platform/paths.h"

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <system_error>
#include <vector>

#include "platform/owner_only_folder.h"
#include "platform/text.h"

namespace fs = std::filesystem;

namespace paths {
namespace {

std::mutex g_mutex;
fs::path g_driveC; // empty until set or first asked for

fs::path defaultDriveC()
{
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg != nullptr && xdg[0] == '/')
        return fs::path(xdg) / "zelvar-master" / "drive_c";
    const char* home = std::getenv("HOME");
    fs::path base = (home != nullptr && home[0] != '\0') ? fs::path(home) : fs::path("/tmp");
    return base / ".local" / "share" / "zelvar-master" / "drive_c";
}

bool isSeparator(char c)
{
    return c == '\\' || c == '/';
}

// Splits on both separators; empty parts (repeated separators) vanish.
std::vector<std::string> splitComponents(const std::string& text)
{
    std::vector<std::string> parts;
    std::string current;
    for (char c : text) {
        if (isSeparator(c)) {
            if (!current.empty())
                parts.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty())
        parts.push_back(current);
    return parts;
}

// A drive path resolves "." and ".." the way the console's platform did: a
// drive's root has no parent, so "C:\..\x" is "C:\x" and no text can leave
// the drive folder.
fs::path underDrive(char letter, const std::string& rest)
{
    std::vector<std::string> kept;
    for (const std::string& part : splitComponents(rest)) {
        if (part == ".")
            continue;
        if (part == "..") {
            if (!kept.empty())
                kept.pop_back();
            continue;
        }
        kept.push_back(part);
    }
    fs::path result = driveFolder(letter);
    for (const std::string& part : kept)
        result /= part;
    return result;
}

// The entry of `folder` named `name`: the exact name when it exists, else the
// first (in name order) whose name differs only in letter case, else nothing.
std::optional<fs::path> lookUp(const fs::path& folder, const std::string& name)
{
    std::error_code ec;
    fs::path exact = folder / name;
    if (fs::symlink_status(exact, ec).type() != fs::file_type::not_found && !ec)
        return exact;
    std::optional<std::string> best;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string candidate = it->path().filename().string();
        if (equalIgnoringCase(candidate, name) && (!best || candidate < *best))
            best = candidate;
    }
    if (best)
        return folder / *best;
    return std::nullopt;
}

} // namespace

fs::path driveFolder(char letter)
{
    std::lock_guard lock(g_mutex);
    if (g_driveC.empty())
        g_driveC = defaultDriveC();
    char upper = char(std::toupper(static_cast<unsigned char>(letter)));
    if (upper == 'C')
        return g_driveC;
    std::string name = "drive_";
    name += char(std::tolower(static_cast<unsigned char>(letter)));
    return g_driveC.parent_path() / name;
}

void setDriveCFolder(const fs::path& folder)
{
    std::lock_guard lock(g_mutex);
    std::error_code ec; // no current folder: keep it relative and let the use fail
    const fs::path absolute = fs::absolute(folder, ec);
    g_driveC = (ec ? folder : absolute).lexically_normal();
    // "dir/" normalises to "dir/" with an empty file name; drop it so that
    // parent_path() gives the folder beside which the other drives live.
    if (g_driveC.has_parent_path() && g_driveC.filename().empty())
        g_driveC = g_driveC.parent_path();
}

fs::path toHostPath(const std::string& logicalPath)
{
    if (logicalPath.size() >= 2 && std::isalpha(static_cast<unsigned char>(logicalPath[0]))
        && logicalPath[1] == ':')
        return underDrive(logicalPath[0], logicalPath.substr(2));
    if (!logicalPath.empty() && logicalPath[0] == '\\')
        return underDrive('C', logicalPath);

    // A host path: backslashes still separate, repeated separators fold.
    std::string folded;
    for (char c : logicalPath) {
        char s = c == '\\' ? '/' : c;
        if (s == '/' && !folded.empty() && folded.back() == '/')
            continue;
        folded += s;
    }
    return fs::path(folded);
}

fs::path findExisting(const std::string& logicalPath)
{
    fs::path host = toHostPath(logicalPath);
    std::error_code ec;
    if (fs::exists(host, ec))
        return host;

    // Walk from the drive folder (or the host root / current folder), matching
    // each component without regard to case until one is missing; the rest
    // stays as written.
    fs::path base;
    fs::path relative;
    bool onDrive = logicalPath.size() >= 2 && logicalPath[1] == ':'
        && std::isalpha(static_cast<unsigned char>(logicalPath[0]));
    if (onDrive || (!logicalPath.empty() && logicalPath[0] == '\\')) {
        base = driveFolder(onDrive ? logicalPath[0] : 'C');
        relative = host.lexically_relative(base);
    } else if (host.is_absolute()) {
        base = host.root_path();
        relative = host.relative_path();
    } else {
        base = ".";
        relative = host;
    }

    fs::path current = base;
    bool matching = true;
    for (const fs::path& part : relative) {
        std::string name = part.string();
        if (name.empty() || name == ".")
            continue;
        if (matching) {
            if (std::optional<fs::path> found = lookUp(current, name)) {
                current = *found;
                continue;
            }
            matching = false;
        }
        current /= name;
    }
    if (base == "." && current.is_relative())
        return current.lexically_normal();
    return current;
}

FILE* openFile(const std::string& logicalPath, const char* mode)
{
    if (mode == nullptr)
        return nullptr;
    // A write to an existing name in another letter case replaces that file,
    // as it did on the case-insensitive disk the console was made for.
    return std::fopen(findExisting(logicalPath).c_str(), mode);
}

bool createFolder(const std::string& logicalPath)
{
    fs::path host = findExisting(logicalPath);
    std::error_code ec;
    if (fs::is_directory(host, ec))
        return true;
    fs::create_directory(host, ec);
    return fs::is_directory(host, ec);
}

} // namespace paths

namespace paths {

platform::Status prepareDriveFolder()
{
    fs::path folder = driveFolder('C');
    // Every call with an error code: a name too long or a loop of links is
    // a reason to tell, not an exception.
    std::error_code ec;
    // A new drive folder is owner-only: raw frames are written, and exports
    // proposed, at its root. One given with --drive-c keeps its mode.
    if (!fs::exists(folder, ec) && !ec)
        (void)files::createOwnerOnlyFolder(folder.string());
    fs::create_directories(folder, ec);
    std::error_code statusError;
    if (!fs::is_directory(folder, statusError)) {
        if (!ec)
            ec = statusError;
        return platform::Status::failure("cannot create the drive C folder \"" + folder.string()
                                         + "\"" + (ec ? ": " + ec.message() : std::string()));
    }
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return platform::Status::failure("cannot write into the drive C folder \"" + folder.string()
                                         + "\"");
    return platform::Status::success();
}

} // namespace paths
