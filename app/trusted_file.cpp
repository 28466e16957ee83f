/*
 * Reads a file whole and accepts it only when all of these hold. It must be a regular file reached
 * without following a symbolic link. It must be owned by the effective user. Neither group nor
 * others may write to it. Each failed check returns at once with `ok` false and a reason naming
 * the path.
 */
#include "app/trusted_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "platform/regular_file.h"

namespace {

std::string octal(mode_t mode)
{
    char text[8];
    // The mask keeps the permission and special bits, so mode 0100664 prints as "0664".
    std::snprintf(text, sizeof text, "%04o", unsigned(mode & 07777));
    return text;
}

} // namespace

TrustedFileRead readTrustedFile(const std::string& path, std::size_t maxBytes)
{
    TrustedFileRead read;
    // Not following a symbolic link and not blocking on a FIFO: whatever is
    // at the name must itself be the file.
    files::RegularFileRead file = files::readRegularFile(path, maxBytes, files::Symlinks::Refuse);
    // A missing file is told apart from other read failures, so callers can treat an absent file
    // differently.
    if (file.missing) {
        read.missing = true;
        read.whyNot = "'" + path + "' is missing";
        return read;
    }
    if (!file.ok) {
        read.whyNot = file.error;
        return read;
    }
    if (file.status.st_uid != ::geteuid()) {
        read.whyNot = "'" + path + "' belongs to user " + std::to_string(file.status.st_uid)
            + ", not to the console's user " + std::to_string(::geteuid());
        return read;
    }
    // The owner may write to the file, but a group write bit alone is enough to reject it, for
    // example mode 0620.
    if (file.status.st_mode & (S_IWGRP | S_IWOTH)) {
        read.whyNot = "'" + path + "' can be changed by other users (mode "
            + octal(file.status.st_mode) + "; it must not be group- or world-writable)";
        return read;
    }
    read.ok = true;
    read.content = std::move(file.content);
    return read;
}
