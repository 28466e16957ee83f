#include "detector/network_dlg.h"

#include <QStringList>

#include <utility>

#include "platform/services.h"
#include "resources/dialog_templates.h"

using namespace network_dlg_ids;

namespace {

constexpr char kNoAddress[] = "0.0.0.0";

CNetworkDlg::AdapterLookup& adapterLookup()
{
    static CNetworkDlg::AdapterLookup lookup = adapters::lookupFirstAdapter;
    return lookup;
}

CNetworkDlg::ModalRunner& modalRunner()
{
    static CNetworkDlg::ModalRunner runner = [](CNetworkDlg& dialog) { return dialog.DoModal(); };
    return runner;
}

// An address control's text as the detector is given it: a blank control, or
// a blank field of it, reads as 0, the way the address control shows it.
QString addressText(const QString& text)
{
    QStringList fields = text.trimmed().split('.');
    if (fields.size() != 4)
        return text.trimmed().isEmpty() ? QString(kNoAddress) : text.trimmed();
    for (QString& field : fields)
        if (field.trimmed().isEmpty())
            field = "0";
        else
            field = field.trimmed();
    return fields.join('.');
}

} // namespace

CNetworkDlg::CNetworkDlg(QWidget* parent) : Dialog(dialogTemplate132(), parent) { }

void CNetworkDlg::setAdapterLookup(AdapterLookup lookup)
{
    adapterLookup() = lookup ? std::move(lookup) : AdapterLookup(adapters::lookupFirstAdapter);
}

void CNetworkDlg::setModalRunner(ModalRunner runner)
{
    modalRunner() = runner ? std::move(runner)
                           : ModalRunner([](CNetworkDlg& dialog) { return dialog.DoModal(); });
}

int CNetworkDlg::runModal(CNetworkDlg& dialog)
{
    return modalRunner()(dialog);
}

bool CNetworkDlg::OnInitDialog()
{
    OnCommand(kIdOk, [this] { OnOK(); });
    OnCommand(kIdCancel, [this] { OnCancel(); });
    OnCommand(kIdDhcp, [this] { OnDhcp(); });

    // The workstation's own adapter is the best guess for the detector's
    // network: the detector sits on the same segment.
    const adapters::AdapterAddresses adapter = adapterLookup()();
    if (adapter.listUnavailable)
        AfxMessage(this, "Get Gateway Address Error");
    m_strSubnetMask = QString::fromStdString(adapter.subnetMask);
    m_strGateway = QString::fromStdString(adapter.gateway);
    m_strDNSServer = QString::fromStdString(adapter.dhcpServer);

    SetDlgItemText(kIdIPAddress, m_strIPAddress);
    SetDlgItemText(kIdSubnetMask, m_strSubnetMask);
    SetDlgItemText(kIdGateway, m_strGateway);
    SetDlgItemText(kIdDNSServer, m_strDNSServer);
    SetDlgItemText(kIdPort, m_strPort);
    return true;
}

void CNetworkDlg::OnOK()
{
    m_strIPAddress = addressText(GetDlgItemText(kIdIPAddress));
    m_strSubnetMask = addressText(GetDlgItemText(kIdSubnetMask));
    m_strGateway = addressText(GetDlgItemText(kIdGateway));
    m_strDNSServer = addressText(GetDlgItemText(kIdDNSServer));
    m_strPort = GetDlgItemText(kIdPort);
    // Gateway and DNS server may stay 0.0.0.0; a detector without an address
    // or a subnet mask would be lost.
    if (m_strIPAddress != kNoAddress && m_strSubnetMask != kNoAddress) {
        endWith(kIdOk);
        return;
    }
    AfxMessage(this, "Network Information Error");
}

void CNetworkDlg::OnCancel()
{
    endWith(kIdCancel);
}

void CNetworkDlg::OnDhcp()
{
    const bool dhcp = IsChecked(kIdDhcp);
    for (int id : {kIdIPAddress, kIdSubnetMask, kIdGateway, kIdDNSServer})
        EnableItem(id, !dhcp);
}

void CNetworkDlg::endWith(int code)
{
    m_nEndCode = code;
    EndDialog(code);
}
