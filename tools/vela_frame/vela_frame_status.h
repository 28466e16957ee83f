// vela_frame_status.h - the exit statuses of every vela-frame command and the
// two ways a command reports on stderr before it ends with one.
#pragma once

#include <cstdio>
#include <string>

namespace vela_frame {

inline constexpr int kOk = 0, kFailed = 1, kUsage = 2;

// A usage error: report, point at --help, exit 2.
inline int usageError(const std::string& message)
{
    std::fprintf(stderr, "vela-frame: %s\nTry 'vela-frame --help'.\n", message.c_str());
    return kUsage;
}

// The command could not do its work: report, exit 1.
inline int failed(const std::string& message)
{
    std::fprintf(stderr, "vela-frame: %s\n", message.c_str());
    return kFailed;
}

} // namespace vela_frame
