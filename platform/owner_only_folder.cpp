#include "platform/owner_only_folder.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace files {

platform::Status createOwnerOnlyFolder(const std::string& folder)
{
    const auto failed = [&folder](const std::string& why) {
        return platform::Status::failure("cannot create the folder '" + folder + "': " + why);
    };
    std::filesystem::path path(folder);
    if (path.has_parent_path() && path.filename().empty())
        path = path.parent_path(); // "a/b/" is "a/b"
    // Each missing folder on the way is made 0700 as well, so that none of
    // them is ever open to others, whatever the umask.
    std::filesystem::path prefix;
    for (const std::filesystem::path& part : path) {
        prefix /= part;
        if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST)
            return failed(std::strerror(errno));
    }
    struct stat status;
    if (::lstat(path.c_str(), &status) != 0)
        return failed(std::strerror(errno));
    if (!S_ISDIR(status.st_mode))
        return failed("it is not a folder");
    // mkdir took the umask off 0700; an older folder may be wider.
    if ((status.st_mode & 07777) != 0700 && ::chmod(path.c_str(), 0700) != 0)
        return failed(std::strerror(errno));
    return platform::Status::success();
}

} // namespace files
