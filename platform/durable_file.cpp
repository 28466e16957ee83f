#include "platform/durable_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace files {
namespace {

std::function<int(const char*, const char*)>& renameHook()
{
    static std::function<int(const char*, const char*)> hook;
    return hook;
}

std::string failed(const std::string& what, const std::string& path, int error)
{
    return what + " '" + path + "': " + std::strerror(error);
}

std::string randomSuffix()
{
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[12];
    if (::getrandom(bytes, sizeof bytes, 0) != ssize_t(sizeof bytes))
        return {};
    std::string suffix;
    for (unsigned char b : bytes)
        suffix += kAlphabet[b % (sizeof kAlphabet - 1)];
    return suffix;
}

bool writeAll(int fd, std::string_view content)
{
    size_t done = 0;
    while (done < content.size()) {
        const ssize_t put = ::write(fd, content.data() + done, content.size() - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            if (put == 0)
                errno = ENOSPC;
            return false;
        }
        done += size_t(put);
    }
    return true;
}

} // namespace

std::optional<std::string> writeFileDurably(const std::string& path, std::string_view content,
                                            FileAccess access)
{
    mode_t mode = 0644;
    struct stat old;
    if (::lstat(path.c_str(), &old) == 0) {
        if (!S_ISREG(old.st_mode) && !S_ISLNK(old.st_mode))
            return "cannot write '" + path + "': it is not a regular file";
        if (S_ISREG(old.st_mode))
            mode = old.st_mode & 07777;
    } else if (errno != ENOENT) {
        return failed("cannot write", path, errno);
    } else {
        const mode_t mask = ::umask(022);
        ::umask(mask);
        mode = 0644 & ~mask;
    }
    if (access == FileAccess::OwnerOnly)
        mode = 0600;

    const size_t slash = path.find_last_of('/');
    const std::string folder =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);

    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        const std::string suffix = randomSuffix();
        if (suffix.empty())
            return failed("cannot write", path, EAGAIN);
        temporary = folder + "/." + name.substr(0, 200) + "." + suffix;
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            return failed("cannot write", path, errno);
    }
    if (fd < 0)
        return failed("cannot write", path, EEXIST);

    const bool written = writeAll(fd, content) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    const int writeError = errno;
    if (::close(fd) != 0 || !written) {
        const int error = written ? errno : writeError;
        ::unlink(temporary.c_str());
        return failed("cannot write", path, error);
    }
    const int renamed = renameHook() ? renameHook()(temporary.c_str(), path.c_str())
                                     : ::rename(temporary.c_str(), path.c_str());
    if (renamed != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return failed("cannot write", path, error);
    }
    // Makes the rename itself durable; some file systems cannot sync a folder.
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        const bool synced = ::fsync(folderFd) == 0 || errno == EINVAL;
        const int error = errno;
        ::close(folderFd);
        if (!synced)
            return failed("wrote but cannot sync the folder of", path, error);
    }
    return std::nullopt;
}

void testing::setRename(std::function<int(const char*, const char*)> rename)
{
    renameHook() = std::move(rename);
}

} // namespace files
