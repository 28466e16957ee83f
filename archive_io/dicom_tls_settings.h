// Whether the archive's associations go over TLS, and with what: the
// console's certificate and private key (PEM files) and the CA trusted to
// sign the archive's certificate. Paths only: a key's content is never read
// outside the TLS layer and never logged.
#pragma once

#include <string>

#include "archive_io/status.h"

namespace archive {

struct DicomTls {
    bool enabled = false;    // false: plain DICOM
    std::string certificate; // the console's certificate; blank: none is offered
    std::string privateKey;  // its unencrypted private key; with the certificate only
    std::string trustedCa;   // the CA (one or more certificates) for the archive's certificate
    bool verifyPeer = true;  // off only when said explicitly; then no CA is needed
};

// With TLS on: a certificate and its key together or neither, and a CA
// whenever the archive's certificate is to be verified. The message names
// what is missing. Whether the files can be used is found when they are loaded.
Status checkDicomTls(const DicomTls& tls);

} // namespace archive
