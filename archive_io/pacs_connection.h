// Where images are sent: the archive's host and port, its AE title (called)
// and ours (calling), and the time-out of each network step.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "archive_io/dicom_tls_settings.h"
#include "archive_io/status.h"

namespace archive {

inline constexpr const char* kDefaultCallingAeTitle = "ZELVAR_MASTER";
// The longest time-out: it also bounds how long a closing console waits for
// the image under way, which an operator should not wait minutes for.
inline constexpr int kLongestTimeoutSeconds = 120;

struct PacsConnection {
    std::string host; // blank: no archive configured
    std::uint16_t port = 104;
    std::string calledAeTitle;
    std::string callingAeTitle = kDefaultCallingAeTitle;
    // Bounds connecting, the association's messages and each wait for an answer.
    int timeoutSeconds = 30;
    DicomTls tls; // off: plain DICOM
};

// A host name or IPv4 address: letters, digits, dots and hyphens.
bool isValidHost(std::string_view host);

// An AE title: 1 to 16 printable ASCII characters, no backslash, not only spaces.
bool isValidAeTitle(std::string_view title);

// Host, port, both AE titles, a time-out of 1 to kLongestTimeoutSeconds and
// the TLS settings (checkDicomTls); the message names the first that is
// wrong ("no archive configured" for a blank host).
Status checkPacsConnection(const PacsConnection& connection);

// Reads "AET@HOST:PORT" into the called AE title, host and port of
// `connection`, leaving its other fields; fails on anything else.
Status parsePacsAddress(std::string_view address, PacsConnection& connection);

// "AET@HOST:PORT", as the event log names the archive.
std::string describe(const PacsConnection& connection);

} // namespace archive
