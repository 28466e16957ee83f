// The console's audit log on the test's drive C, read back: how many lines
// record an event on an object (by the end of its text) with an outcome.
#pragma once

#include <sstream>
#include <string>

#include "tests/support/drive_files.h"

namespace drive_files {

inline int countAudited(const std::string& event, const std::string& objectEnd,
                        const std::string& outcome = "success")
{
    std::istringstream log(readText("C:\\DR_DATA\\Audit\\audit.log"));
    const std::string tail = objectEnd + "\",\"outcome\":\"" + outcome + "\"";
    int count = 0;
    for (std::string line; std::getline(log, line);)
        if (line.find("\"event\":\"" + event + "\"") != std::string::npos
            && line.find(tail) != std::string::npos)
            ++count;
    return count;
}

} // namespace drive_files
