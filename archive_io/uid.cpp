/*
 * Checks and makes DICOM identifiers. isValidUid checks length, dots and digits; checkUidRoot adds
 * the root length limit; generateUid defers to DCMTK's generator. Anonymous patient ids join the
 * local time with a random number from one shared generator.
 */
#include "archive_io/uid.h"

#include <cstdio>
#include <ctime>
#include <mutex>
#include <random>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcuid.h>

namespace archive {

// For example, "1.2.840" is valid; "1.02" fails on its leading zero; "1..2" and "1.2." fail on an
// empty component; "0" alone is valid.
bool isValidUid(std::string_view uid)
{
    if (uid.empty() || uid.size() > 64)
        return false;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = uid.find('.', start);
        const std::string_view component =
            uid.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (component.empty() || (component.size() > 1 && component[0] == '0'))
            return false;
        for (char c : component)
            if (c < '0' || c > '9')
                return false;
        if (dot == std::string_view::npos)
            return true;
        start = dot + 1;
    }
}

Status checkUidRoot(std::string_view root)
{
    if (!isValidUid(root))
        return Status::failure("the UID root '" + std::string(root)
                               + "' is not a valid UID (digits in components separated by dots)");
    // Checked after validity, so a root that is both malformed and too long is reported as
    // malformed.
    if (root.size() > kMaxUidRootLength)
        return Status::failure("the UID root '" + std::string(root) + "' is longer than "
                               + std::to_string(kMaxUidRootLength)
                               + " characters; generated UIDs would not fit in 64");
    return Status::success();
}

std::string generateUid(const std::string& root)
{
    // The buffer is well over the 64 characters a UID may hold.
    char uid[100];
    dcmGenerateUniqueIdentifier(uid, root.c_str());
    return uid;
}

std::string generateAnonymousPatientId()
{
    // The generator is shared by all callers and seeded once; the mutex serializes the draws.
    static std::mutex mutex;
    static std::mt19937 random{std::random_device{}()};
    unsigned value;
    {
        std::lock_guard lock(mutex);
        value = unsigned(random());
    }
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r writes into `local`, not into a shared result.
    localtime_r(&now, &local);
    char stamp[32], id[64];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    // %08X pads the value to eight hex digits, so every id has the same length.
    std::snprintf(id, sizeof id, "ANON-%s-%08X", stamp, value);
    return id;
}

} // namespace archive
