// Control ids of the Setting page (template 133). The page, its template, the
// register table, the connection control and the admin view address the
// page's controls by these ids.
#pragma once

namespace setting_ids {

// Network Setting frame.
inline constexpr int kIdIpAddress = 1063;
inline constexpr int kIdPort = 1037;
inline constexpr int kIdConnect = 1038;
inline constexpr int kIdDisconnect = 1022;
inline constexpr int kIdReset = 1023;
inline constexpr int kIdInitial = 1025;
inline constexpr int kIdSetNetwork = 1024; // never shown

// GateModeRecord, one list per field in record order.
inline constexpr int kIdLineOutputMode = 1056;
inline constexpr int kIdShiftDirection = 1057;
inline constexpr int kIdOperationMode = 1051;
inline constexpr int kIdSimulationMode = 1058;
inline constexpr int kIdRoicControlBuf = 1059;
inline constexpr int kIdClockSpeed = 1052;
inline constexpr int kIdEosSequence = 1060;
inline constexpr int kIdEosdnTiming = 1061;
inline constexpr int kIdAmpInput = 1054;
inline constexpr int kIdFilterFrequency = 1055;
inline constexpr int kIdFeedbackCap = 1053;

// GateTimingValueRecord.
inline constexpr int kIdCpvCap = 1039;
inline constexpr int kIdCpvRdy = 1041;
// GateTimingRecord.
inline constexpr int kIdExposePeriod = 1045;
inline constexpr int kIdSh1 = 1066;
inline constexpr int kIdCpvToCpv = 1040;
// ReadyTimingRecord.
inline constexpr int kIdTransmitStartVLine = 1043;
inline constexpr int kIdElToRdy = 1044;
// ELTimingRecord.
inline constexpr int kIdElControl = 1048;
inline constexpr int kIdElPulseWidth = 1049;
inline constexpr int kIdElPeriod = 1050;
// ChargeTimingRecord.
inline constexpr int kIdGateScanInterval = 1046;
inline constexpr int kIdGateLoop = 1047;
inline constexpr int kIdSh0 = 1042;
// IRCustomRecord.
inline constexpr int kIdDetectorReady = 1064;
inline constexpr int kIdDetectorReadyTime = 1065;

// Controls no operation uses.
inline constexpr int kIdTimeUnit = 1062;
inline constexpr int kIdUnused = 1067;

// Administrator-only labels and units of the timing edits, and the two frames
// around them; the login dialog shows and hides them with the edits.
inline constexpr int kIdCpvCapLabel = 1093;
inline constexpr int kIdCpvCapUnit = 1094;
inline constexpr int kIdCpvToCpvLabel = 1095;
inline constexpr int kIdCpvToCpvUnit = 1096;
inline constexpr int kIdCpvRdyLabel = 1097;
inline constexpr int kIdCpvRdyUnit = 1098;
inline constexpr int kIdSh0Label = 1099;
inline constexpr int kIdSh1Label = 1100;
inline constexpr int kIdSh0Sh1Unit = 1101;
inline constexpr int kIdElToRdyLabel = 1102;
inline constexpr int kIdElToRdyUnit = 1103;
inline constexpr int kIdGateScanIntervalLabel = 1104;
inline constexpr int kIdGateScanIntervalUnit = 1105;
inline constexpr int kIdGateLoopLabel = 1106;
inline constexpr int kIdGateLoopUnit = 1107;
inline constexpr int kIdFirstAdminStatic = kIdCpvCapLabel;
inline constexpr int kIdLastAdminStatic = kIdGateLoopUnit;
inline constexpr int kIdGateTimingFrame = 1108;
inline constexpr int kIdChargeTimingFrame = 1109;

} // namespace setting_ids
