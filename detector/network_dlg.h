// The network settings dialog (template 132, "Set Network Info"): proposes the
// detector's present address and port and the workstation adapter's subnet
// mask, gateway and DHCP server, and hands the operator's values back to the
// Setting page's Set Network command (ConnectionControl::OnSetNetwork), which
// sends them to the detector. Control ids: resources/network_dlg_ids.h.
// GUI thread only.
#pragma once

#include <QString>

#include <functional>

#include "detector/adapter_info.h"
#include "platform/dialog.h"
#include "resources/network_dlg_ids.h"

class CNetworkDlg : public Dialog {
    Q_OBJECT
public:
    explicit CNetworkDlg(QWidget* parent = nullptr);

    // Proposes the adapter's texts and fills the controls from the five texts.
    bool OnInitDialog() override;

    void OnOK();     // 1: accepts only an address and a subnet mask other than 0.0.0.0
    void OnCancel(); // 2
    void OnDhcp();   // 1009: a set box disables the four address controls

    // The dialog's values: set the address and port before running it, read
    // all five after it ended with OK.
    QString m_strIPAddress;
    QString m_strSubnetMask;
    QString m_strGateway;
    QString m_strDNSServer;
    QString m_strPort;

    // How the dialog finds the workstation's first adapter
    // (adapters::lookupFirstAdapter unless a test put another in place).
    using AdapterLookup = std::function<adapters::AdapterAddresses()>;
    static void setAdapterLookup(AdapterLookup lookup);

    // How Set Network runs the dialog: DoModal unless a test put a driver in
    // place that works the controls and returns the code the dialog ended with.
    using ModalRunner = std::function<int(CNetworkDlg&)>;
    static void setModalRunner(ModalRunner runner);
    static int runModal(CNetworkDlg& dialog);

    // The code given to EndDialog (0 until the dialog ended).
    int endCode() const { return m_nEndCode; }

private:
    void endWith(int code);
    int m_nEndCode = 0;
};
