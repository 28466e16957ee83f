// The archive settings: where images go and how they are made. Kept in an INI
// file under the console's data folder, "C:\DR_DATA\Archive.ini":
//
//   [Archive]
//   Host=pacs.example          ; blank: no archive, nothing is sent
//   Port=104
//   CalledAETitle=PACS         ; the archive's AE title
//   CallingAETitle=ZELVAR_MASTER
//   TimeoutSeconds=30          ; connect, association and each answer
//   CommitmentPort=0           ; 0: no storage commitment; else the port on which
//                              ; the console takes the archive's reports
//   TLS=0                      ; 1: DICOM over TLS (see dicom_tls.h)
//   TLSCertificate=            ; the console's certificate (PEM); blank: none offered
//   TLSPrivateKey=             ; its private key (PEM, unencrypted, owner-only)
//   TLSTrustedCA=              ; the CA that signs the archive's certificate (PEM)
//   TLSVerifyPeer=1            ; 0: the archive's certificate is not checked
//   AutoSend=0                 ; 1: every corrected frame is queued for the archive
//   PresentationIntent=FOR PRESENTATION   ; or FOR PROCESSING
//   PixelSpacingMm=0.14        ; detector pixel pitch
//   PanelOrientation=L\F       ; where the panel's rows and columns point on the patient
//   UidRoot=2.25.68973549518976672        ; see uid.h
//
//   [Worklist]
//   Host=ris.example           ; blank: no worklist provider
//   Port=104
//   CalledAETitle=RIS          ; the worklist provider's AE title
//   StationAETitle=ZELVAR_MASTER   ; this console, as the RIS schedules it
//   Modality=DX
//   TimeoutSeconds=30
//
// Section and key names are matched without regard to letter case; blank
// lines and lines starting with ';' or '#' are ignored. The library reads and
// writes host paths; the console maps the logical paths below.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "archive_io/dicom_image_info.h"
#include "archive_io/pacs_connection.h"
#include "archive_io/status.h"
#include "archive_io/uid.h"

namespace archive {

inline constexpr const char* kArchiveSettingsPath = "C:\\DR_DATA\\Archive.ini";
// The send queue's folder (see send_queue.h).
inline constexpr const char* kSendQueueFolder = "C:\\DR_DATA\\Send_Queue";

// The modality worklist provider. The console calls it with its station AE
// title (provider.callingAeTitle), which also picks the steps scheduled for
// this station.
struct WorklistSettings {
    PacsConnection provider; // host blank: no worklist
    std::string modality = "DX";
};

struct ArchiveSettings {
    PacsConnection pacs;
    // Storage commitment: 0 off (an image is forgotten once stored), else the
    // port the archive reports to (it must know CallingAETitle there).
    std::uint16_t commitmentPort = 0;
    bool autoSend = false;
    PresentationIntent intent = PresentationIntent::ForPresentation;
    double pixelSpacingMm = 0.14;
    std::string panelOrientation = "L\\F"; // see DicomImageInfo::panelOrientation
    std::string uidRoot = kDefaultUidRoot;
    WorklistSettings worklist;
};

// Reads the settings. A missing file gives the defaults. A value that is not
// valid keeps its default and adds a warning naming the line; so do unknown
// keys and lines that are not INI. A file that cannot be read, or is larger
// than 64 KiB, is an error and leaves `settings` as it was.
Status readArchiveSettings(const std::filesystem::path& path, ArchiveSettings& settings,
                           std::vector<std::string>& warnings);

// Writes all settings durably (see durable_write.h), replacing the file.
// Values that readArchiveSettings would not accept are refused, and so is
// TLS turned on without what it needs (checkDicomTls).
Status writeArchiveSettings(const std::filesystem::path& path, const ArchiveSettings& settings);

} // namespace archive
