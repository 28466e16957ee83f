#include "platform/durable_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace files {
namespace {

std::function<int(const char*, const char*)>& renameHook()
{
    static std::function<int(const char*, const char*)> hook;
    return hook;
}

std::function<std::string()>& suffixHook()
{
    static std::function<std::string()> hook;
    return hook;
}

// Twelve letters or digits from the kernel's random source: 62^12 names, so
// that nobody can plant something at the name before we create it.
std::string randomSuffix()
{
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[12];
    std::size_t have = 0;
    while (have < sizeof bytes) {
        const ssize_t got = ::getrandom(bytes + have, sizeof bytes - have, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return {}; // no randomness: the caller gives up rather than guess
        have += std::size_t(got);
    }
    std::string suffix;
    for (unsigned char b : bytes)
        suffix += kAlphabet[b % (sizeof kAlphabet - 1)];
    return suffix;
}

// The process's umask, read without changing it (umask(2) can only be read by
// setting it, which would race with other threads creating files).
mode_t currentUmask()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Umask:", 0) == 0)
            return mode_t(std::strtoul(line.c_str() + 6, nullptr, 8) & 0777);
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

using platform::Status;

Status failed(const std::string& what, const std::string& path, int error)
{
    return Status::failure(what + " '" + path + "': " + std::strerror(error));
}

struct Target {
    std::string folder;
    std::string name;
};

Target split(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// The mode the new file gets, or the reason the target must not be replaced.
Status finalMode(const std::string& path, FileAccess access, mode_t& mode)
{
    struct stat old;
    if (::lstat(path.c_str(), &old) != 0) {
        if (errno != ENOENT)
            return failed("cannot write", path, errno);
        mode = access == FileAccess::OwnerOnly ? 0600 : 0644 & ~currentUmask();
        return Status::success();
    }
    if (S_ISDIR(old.st_mode))
        return Status::failure("cannot write '" + path + "': it is a folder");
    if (!S_ISREG(old.st_mode) && !S_ISLNK(old.st_mode))
        return Status::failure("cannot write '" + path + "': it is not a regular file");
    if (access == FileAccess::OwnerOnly)
        mode = 0600;
    else
        mode = S_ISREG(old.st_mode) ? old.st_mode & 07777 : 0644 & ~currentUmask();
    return Status::success();
}

// Creates the temporary file; O_EXCL fails on any name that exists, a
// symbolic link included, so a planted link is never followed.
int createTemporary(const Target& target, std::string& temporary, int& error)
{
    // Leave room in the name for the prefix and suffix (NAME_MAX is 255).
    const std::string stem = target.name.substr(0, 200);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string suffix = suffixHook() ? suffixHook()() : randomSuffix();
        if (suffix.empty()) {
            error = EAGAIN;
            return -1;
        }
        temporary = target.folder + "/." + stem + "." + suffix;
        const int fd =
            ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST) {
            error = errno;
            return fd;
        }
    }
    error = EEXIST;
    return -1;
}

Status writeAll(int fd, std::string_view content, const std::string& path)
{
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t put = ::write(fd, content.data() + done, content.size() - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return failed("cannot write", path, put < 0 ? errno : ENOSPC);
        done += std::size_t(put);
    }
    return Status::success();
}

// Makes the rename itself durable. Some file systems cannot sync a folder
// (EINVAL); there the rename is as durable as they make it.
// `what` and `path` name the failure.
Status syncFolderOf(const std::string& folder, const char* what, const std::string& path)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return failed(what, path, errno);
    const bool synced = ::fsync(fd) == 0 || errno == EINVAL;
    const int error = errno;
    ::close(fd);
    if (!synced)
        return failed(what, path, error);
    return Status::success();
}

} // namespace

Status syncFolder(const std::string& folder)
{
    const std::string name = folder.empty() ? std::string(".") : folder;
    return syncFolderOf(name, "cannot sync the folder", name);
}

Status writeFileDurably(const std::string& path, std::string_view content, FileAccess access)
{
    const Target target = split(path);
    if (target.name.empty() || target.name == "." || target.name == "..")
        return Status::failure("cannot write '" + path + "': not a file name");
    mode_t mode = 0;
    if (Status refused = finalMode(path, access, mode); !refused.ok())
        return refused;

    std::string temporary;
    int error = 0;
    const int fd = createTemporary(target, temporary, error);
    if (fd < 0)
        return failed("cannot create a temporary file beside", path, error);

    // The temporary file is private until it is complete, then takes its mode.
    Status problem = writeAll(fd, content, path);
    if (problem.ok() && ::fchmod(fd, mode) != 0)
        problem = failed("cannot write", path, errno);
    if (problem.ok() && ::fsync(fd) != 0)
        problem = failed("cannot write", path, errno);
    if (::close(fd) != 0 && problem.ok())
        problem = failed("cannot write", path, errno);
    if (problem.ok()) {
        const int renamed = renameHook() ? renameHook()(temporary.c_str(), path.c_str())
                                         : std::rename(temporary.c_str(), path.c_str());
        if (renamed != 0)
            problem = failed("cannot replace", path, errno);
    }
    if (!problem.ok()) {
        ::unlink(temporary.c_str());
        return problem;
    }
    return syncFolderOf(target.folder, "wrote but cannot sync the folder of", path);
}

namespace testing {

void setRename(std::function<int(const char* from, const char* to)> rename)
{
    renameHook() = std::move(rename);
}

void setTemporarySuffix(std::function<std::string()> suffix)
{
    suffixHook() = std::move(suffix);
}

} // namespace testing
} // namespace files
