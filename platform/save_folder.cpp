/*
 * Remembers, in a function-local static, the folder of the last file saved in this process. That
 * folder is proposed for the next save while it is still a folder; otherwise the default folder is
 * used, created when needed, with the drive C folder as a last resort. Also builds time stamps for
 * file names and shows host paths under drive C in the console's form.
 */
#include "platform/save_folder.h"

#include <cstdio>
#include <system_error>

#include "platform/local_time.h"
#include "platform/paths.h"

namespace fs = std::filesystem;

namespace save_folder {
namespace {

fs::path& lastUsed()
{
    static fs::path folder;
    return folder;
}

bool isFolder(const fs::path& folder)
{
    std::error_code error;
    return fs::is_directory(folder, error);
}

} // namespace

bool remembered()
{
    return !lastUsed().empty() && isFolder(lastUsed());
}

fs::path current()
{
    if (remembered())
        return lastUsed();
    const fs::path folder = paths::toHostPath(kDefaultFolder);
    std::error_code error;
    // The error code is not checked here; isFolder decides, so a folder that already exists counts
    // as success.
    fs::create_directories(folder, error);
    if (isFolder(folder))
        return folder;
    std::fprintf(stderr, "save: cannot create '%s': %s; proposing drive C\n", folder.c_str(),
                 error.message().c_str());
    return paths::driveFolder('C');
}

fs::path proposal(const std::string& fileName)
{
    return current() / fileName;
}

void remember(const fs::path& savedFile)
{
    // absolute gives a bare file name a folder; an empty parent leaves the remembered folder as it
    // was.
    const fs::path folder = fs::absolute(savedFile).parent_path();
    if (!folder.empty())
        lastUsed() = folder;
}

void forget()
{
    lastUsed().clear();
}

std::string timeStamp()
{
    const platform::LocalTime now = platform::localTimeNow().value_or(platform::LocalTime{});
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02d%02d_%02d%02d%02d", now.year, now.month, now.day,
                  now.hour, now.minute, now.second);
    return text;
}

std::string consolePathText(const fs::path& hostPath)
{
    const fs::path drive = paths::driveFolder('C').lexically_normal();
    const fs::path path = fs::absolute(hostPath).lexically_normal();
    const fs::path inside = path.lexically_relative(drive);
    // An empty result means no relative path could be formed, and a leading ".." means the path
    // lies outside the drive; either way the host text is kept.
    if (inside.empty() || *inside.begin() == "..")
        return hostPath.string();
    std::string text = "C:";
    for (const fs::path& part : inside)
        if (part != ".")
            text += "\\" + part.string();
    // The drive folder itself comes out as "." and reads "C:\"; a file Export/a.raw under the
    // drive reads "C:\Export\a.raw".
    return inside == "." ? "C:\\" : text;
}

} // namespace save_folder
