/*
 * Checks only that a TLS configuration is consistent, not whether its files exist or load; with
 * TLS off nothing else is looked at.
 */
#include "archive_io/dicom_tls_settings.h"

namespace archive {

Status checkDicomTls(const DicomTls& tls)
{
    if (!tls.enabled)
        return Status::success();
    // A blank certificate with a blank key passes: then no certificate is offered.
    if (tls.certificate.empty() != tls.privateKey.empty())
        return Status::failure(tls.certificate.empty()
                                   ? "TLS: a private key is set but no certificate"
                                   : "TLS: a certificate is set but no private key");
    if (tls.verifyPeer && tls.trustedCa.empty())
        return Status::failure("TLS: no trusted CA to verify the archive's certificate with "
                               "(set one, or turn peer verification off explicitly)");
    return Status::success();
}

} // namespace archive
