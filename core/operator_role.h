// Who may do what at the console. An operator account has one role; each role
// is allowed a fixed set of the console's guarded actions, written once in
// the table of operator_role.cpp, which the views consult. Qt-free; any
// thread.
#pragma once

#include <optional>
#include <string_view>

enum class OperatorRole {
    Radiographer,
    Administrator,
    Service,
};

enum class Permission {
    CalibrationCapture,      // bright and dark frames, averaged captures
    CalibrationDeletion,     // removing bright frames, the dark frame or the map
    BpmGeneration,           // "BPM Generate"
    RegisterWrites,          // the detector's timing registers
    ArchiveSettings,         // the archive and the worklist
    ImageQualityMeasurement, // what the picture's values and display depth show
    Export,                  // images leaving the console: files and the archive
    AccountManagement,       // adding, disabling and resetting operator accounts
};

// Whether `role` may do `action`.
bool roleAllows(OperatorRole role, Permission action);

// The role's name as files and the command line write it ("radiographer",
// "administrator", "service"), and back; any other text is no role.
std::string_view roleName(OperatorRole role);
std::optional<OperatorRole> roleFromName(std::string_view name);
