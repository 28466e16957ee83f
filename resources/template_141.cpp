// Dialog template 141: the archive settings dialog ("PACS Settings").
//
// One row per setting, its label on the left: the archive's host, port and
// AE title, the console's own AE title, the time-out, the detector's pixel
// spacing and the UID root; then the automatic sending box; then DICOM over
// TLS: its box, the console's certificate and key files, the trusted CA file
// and the box for verifying the archive's certificate. "Test
// connection" on the left of the bottom row, Save (the default button) and
// Cancel on the right.
#include "resources/dialog_templates.h"

#include "resources/pacs_settings_dlg_ids.h"

using namespace pacs_settings_dlg_ids;

namespace {

constexpr int kLabelX = 10;
constexpr int kFieldX = 100;
constexpr int kFirstRow = 10;
constexpr int kRowStep = 18;

int rowY(int row)
{
    return kFirstRow + row * kRowStep;
}

ControlTemplate label(int row, std::string text)
{
    return {kStaticId, ControlKind::Static, kLabelX, rowY(row) + 2, 86,
            8,         std::move(text),     {},      kStyleNone};
}

ControlTemplate edit(int id, int row, int width)
{
    return {id, ControlKind::Edit, kFieldX, rowY(row), width, 14, {}, {}, kStyleBorder};
}

ControlTemplate checkBox(int id, int row, std::string text)
{
    return {id, ControlKind::CheckBox, kFieldX, rowY(row) + 2, 126,
            10, std::move(text),       {},      kStyleNone};
}

} // namespace

const DialogTemplate& dialogTemplate141()
{
    static const DialogTemplate t{
        141,
        "PACS Settings",
        236,
        280,
        false,
        "MS Shell Dlg",
        8,
        {
            label(0, "Archive host"),
            edit(kIdHost, 0, 126),
            label(1, "Archive port"),
            edit(kIdPort, 1, 40),
            label(2, "Archive AE title"),
            edit(kIdCalledAeTitle, 2, 80),
            label(3, "Console AE title"),
            edit(kIdCallingAeTitle, 3, 80),
            label(4, "Time-out (seconds)"),
            edit(kIdTimeout, 4, 40),
            label(5, "Pixel spacing (mm)"),
            edit(kIdPixelSpacing, 5, 40),
            label(6, "UID root"),
            edit(kIdUidRoot, 6, 126),
            checkBox(kIdAutoSend, 7, "Send every corrected frame"),
            checkBox(kIdTls, 8, "DICOM over TLS"),
            label(9, "TLS certificate"),
            edit(kIdTlsCertificate, 9, 126),
            label(10, "TLS private key"),
            edit(kIdTlsPrivateKey, 10, 126),
            label(11, "Trusted CA"),
            edit(kIdTlsTrustedCa, 11, 126),
            checkBox(kIdTlsVerifyPeer, 12, "Verify the archive's certificate"),
            {kIdTestConnection,
             ControlKind::Button,
             kLabelX,
             256,
             70,
             14,
             "Test connection",
             {},
             kStyleNone},
            {kIdSave, ControlKind::DefaultButton, 122, 256, 50, 14, "Save", {}, kStyleNone},
            {kIdCancel, ControlKind::Button, 178, 256, 50, 14, "Cancel", {}, kStyleNone},
        },
    };
    return t;
}
