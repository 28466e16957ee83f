#include "platform/owner_only_folder.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace files {

std::optional<std::string> createOwnerOnlyFolder(const std::string& folder)
{
    const auto failed = [&folder](const std::string& why) {
        return "cannot create the folder '" + folder + "': " + why;
    };
    std::filesystem::path path(folder);
    if (path.has_parent_path() && path.filename().empty())
        path = path.parent_path(); // "a/b/" is "a/b"
    std::error_code error;
    if (path.has_parent_path())
        std::filesystem::create_directories(path.parent_path(), error);
    if (error)
        return failed(error.message());
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return failed(std::strerror(errno));
    struct stat status;
    if (::lstat(path.c_str(), &status) != 0)
        return failed(std::strerror(errno));
    if (!S_ISDIR(status.st_mode))
        return failed("it is not a folder");
    // mkdir took the umask off 0700; an older folder may be wider.
    if ((status.st_mode & 07777) != 0700 && ::chmod(path.c_str(), 0700) != 0)
        return failed(std::strerror(errno));
    return std::nullopt;
}

} // namespace files
