// The console's launch options:
//   vela [--drive-c DIR] [--detector HOST[:PORT]] [--virtual-detector] [--help]
//   vela [--drive-c DIR] --set-admin-password
//   vela [--drive-c DIR] --user add NAME --role radiographer|administrator|service
//   vela [--drive-c DIR] --user disable|enable|passwd NAME
//   vela --version
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/user_command.h"

struct LaunchOptions {
    std::optional<std::string> driveC;          // --drive-c DIR
    std::optional<std::string> detectorAddress; // --detector HOST[:PORT], dotted IPv4
    std::optional<int> detectorPort;            // 1..65535 when given
    bool virtualDetector = false;               // --virtual-detector
    bool help = false;                          // --help
    bool version = false;                       // --version
    bool setAdminPassword = false;              // --set-admin-password
    std::optional<UserCommand> user;            // --user ACTION NAME [--role ROLE]
};

struct LaunchParse {
    LaunchOptions options;
    std::string error; // empty when the arguments were understood
};

// Parses the arguments after the program name (Qt's own options already
// removed). "--opt VALUE" and "--opt=VALUE" are both accepted.
LaunchParse parseLaunchOptions(const std::vector<std::string>& arguments);

// The usage text for --help and for bad arguments.
std::string launchUsage();
