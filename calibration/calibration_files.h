// Where the calibration data lives and the fixed texts of its files.
//
// The calibration folder "C:\DR_DATA\Calibration_data" is where captures and
// the bad pixel map generation write; the correction folder, named by
// "C:\DR_DATA\calibrationsource.txt", is where the frame correction takes its
// bright frame, dark frame and bad pixel map from (usually the same folder).
// Paths are the console's own texts; platform/paths.h turns them into host
// paths. Qt-free.
#pragma once

#include <string>
#include <string_view>

namespace calibration {

inline constexpr char kCalibrationFolder[] = "C:\\DR_DATA\\Calibration_data";
inline constexpr char kCorrectionSourcePath[] = "C:\\DR_DATA\\calibrationsource.txt";
inline constexpr char kBrightListName[] = "Bright_List.txt";
inline constexpr char kDarkName[] = "DARK.raw";
inline constexpr char kBpmName[] = "BPM.raw";
inline constexpr char kSettingIniName[] = "Setting.ini";

// `folder`, one backslash, `name`: how every calibration path is formed.
inline std::string InFolder(const std::string& folder, std::string_view name)
{
    std::string path = folder;
    path += '\\';
    path += name;
    return path;
}

// The default register text written to "Setting.ini" when the Calibration
// page is prepared: "[Zelvar_Config]" and eight keys, each indented by five
// tabs and two blanks, every line ending in CR LF.
inline constexpr std::string_view kSettingIniText = "[Zelvar_Config]\r\n"
                                                    "\t\t\t\t\t  GateMode=1073741927\r\n"
                                                    "\t\t\t\t\t  GateTimingValue=10485790\r\n"
                                                    "\t\t\t\t\t  GeteTiming=163855560\r\n"
                                                    "\t\t\t\t\t  ReadyTiming=262144200\r\n"
                                                    "\t\t\t\t\t  ELTiming=-2146827288\r\n"
                                                    "\t\t\t\t\t  ChargeTiming=263996\r\n"
                                                    "\t\t\t\t\t  IRCustom=65536000\r\n"
                                                    "\t\t\t\t\t  Option=18\r\n";

// What the operator is told when a file the console writes could not be
// written whole: "File write error.", a blank line and the path.
inline std::string FileWriteErrorText(const std::string& path)
{
    return "File write error.\n\n" + path;
}

// The correction folder: the text of "C:\DR_DATA\calibrationsource.txt" up
// to its first NUL byte, untrimmed (a line break at its end stays part of the
// folder, so every lookup in it then fails). Empty when the file cannot be
// read; then every calibration path starts with the backslash.
std::string ReadCorrectionFolder();

} // namespace calibration
