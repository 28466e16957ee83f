// Reads a file of secrets the console keeps in its data folder (admin.ini,
// Accounts.ini). Such a file is trusted only when it is a regular file (not a
// symbolic link, FIFO or device), owned by the user the console runs as and
// writable by nobody else: otherwise another user could plant a password.
// Any thread.
#pragma once

#include <cstddef>
#include <string>

struct TrustedFileRead {
    bool ok = false;
    bool missing = false; // nothing of that name
    std::string whyNot;   // when not ok: the reason, naming the file
    std::string content;  // when ok
};

// Reads `hostPath` whole (at most `maxBytes`) when it can be trusted.
TrustedFileRead readTrustedFile(const std::string& hostPath, std::size_t maxBytes);
