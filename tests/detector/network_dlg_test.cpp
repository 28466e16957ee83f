// The network settings dialog, opened by the Setting page's Set Network and
// driven through its controls (no nested event loop), against the recording
// module.
#include <gtest/gtest.h>

#include <functional>

#include "detector/network_dlg.h"
#include "resources/setting_ids.h"
#include "tests/detector/link_test_support.h"
#include "tests/support/main_window_fixture.h"

namespace {

using Dlg = CNetworkDlg;

// Each test gets a fresh main window connected as unit 3 and a stubbed adapter lookup, and runs
// the dialog through a replaced modal runner so the test acts on it in place of an event loop.
class NetworkDialog : public ::testing::Test {
protected:
    NetworkDialog()
    {
        Dlg::setAdapterLookup([] {
            return adapters::AdapterAddresses{"255.255.0.0", "172.16.0.1", "172.16.0.2", false};
        });
    }
    ~NetworkDialog() override
    {
        // Both hooks are static on the dialog class, so they are cleared here or the next test
        // would inherit this fixture's lambdas, including a runner holding references to a
        // finished call's locals.
        Dlg::setAdapterLookup({});
        Dlg::setModalRunner({});
    }

    // Opens the dialog from the Setting page; `operate` plays the operator
    // on the open dialog. Returns how the dialog ended.
    int setNetwork(const std::function<void(Dlg&)>& operate)
    {
        // Stays -1 if OnSetNetwork never reaches the modal runner.
        int endCode = -1;
        // Replaces the modal loop: the dialog is created without a parent, the operator's actions
        // run on it, and its end code becomes the runner's result.
        Dlg::setModalRunner([&](Dlg& dialog) {
            dialog.Create(nullptr);
            operate(dialog);
            // Read after `operate` has finished, so whatever the last command left (Ok, Cancel, or
            // 0 while still open) is what the test sees.
            endCode = dialog.endCode();
            return endCode;
        });
        // By the time this returns, the runner has already run and `endCode` holds its value.
        f.window().connectionControl().OnSetNetwork();
        return endCode;
    }

    // The port defaults to 7000, the value the Setting page proposes in these tests.
    static void enter(Dlg& d, const char* address, const char* mask, const char* port = "7000")
    {
        d.SetDlgItemText(network_dlg_ids::kIdIPAddress, address);
        d.SetDlgItemText(network_dlg_ids::kIdSubnetMask, mask);
        d.SetDlgItemText(network_dlg_ids::kIdPort, port);
    }

    // Declared before `f`, so the wait is shortened before the window's start-up Initial and
    // restored only after the window is destroyed.
    ShortInitialWait m_shortWait;
    // Unit 3 is therefore the first argument of every ZELVAR_SetNetwork sent while connected.
    MainWindowFixture f{connectingTo(3)};
};

TEST_F(NetworkDialog, ProposesThePagesDetectorAndTheWorkstationsAdapter)
{
    // The port is read from the Setting page when the dialog opens, so 7010 typed here must reach
    // the dialog.
    f.window().settingPage().SetDlgItemText(setting_ids::kIdPort, "7010");
    setNetwork([](Dlg& d) {
        EXPECT_EQ(d.windowTitle(), "Set Network Info");
        EXPECT_EQ(d.GetDlgItemText(network_dlg_ids::kIdIPAddress), "192.168.3.121");
        EXPECT_EQ(d.GetDlgItemText(network_dlg_ids::kIdSubnetMask), "255.255.0.0");
        EXPECT_EQ(d.GetDlgItemText(network_dlg_ids::kIdGateway), "172.16.0.1");
        // The DHCP server's address, not a name server's.
        EXPECT_EQ(d.GetDlgItemText(network_dlg_ids::kIdDNSServer), "172.16.0.2");
        EXPECT_EQ(d.GetDlgItemText(network_dlg_ids::kIdPort), "7010");
        // The DHCP box stays hidden, yet it still answers the commands sent to it below.
        EXPECT_FALSE(d.IsItemShown(network_dlg_ids::kIdDhcp));
        d.SendCommand(network_dlg_ids::kIdCancel);
    });
}

TEST_F(NetworkDialog, OkSendsTheFiveValuesAndLogs)
{
    f.module().clearCalls();
    const int ended = setNetwork([](Dlg& d) {
        enter(d, "10.0.0.5", "255.255.255.0", "8000");
        d.SetDlgItemText(network_dlg_ids::kIdGateway, "");
        d.SendCommand(network_dlg_ids::kIdOk);
    });
    EXPECT_EQ(ended, network_dlg_ids::kIdOk);
    const auto sent = f.module().callsNamed("ZELVAR_SetNetwork");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].text,
              "ZELVAR_SetNetwork(3, 10.0.0.5, 255.255.255.0, 0.0.0.0, 172.16.0.2, 8000)");
    EXPECT_EQ(f.logTexts().front(), "Set Network Information");
    EXPECT_TRUE(f.boxes().shown().empty());
}

TEST_F(NetworkDialog, OkRefusesAMissingAddressOrSubnetMask)
{
    const struct {
        const char* name;
        const char* address;
        const char* mask;
    } cases[] = {
        {"address 0.0.0.0", "0.0.0.0", "255.255.255.0"},
        {"address blank", "", "255.255.255.0"},
        {"subnet mask 0.0.0.0", "10.0.0.5", "0.0.0.0"},
        {"subnet mask blank", "10.0.0.5", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        f.boxes().clear();
        f.module().clearCalls();
        // Counted for each case, so every refusal is checked to add no log line regardless of the
        // cases before it.
        const int logLines = f.logTexts().size();
        const int ended = setNetwork([&](Dlg& d) {
            enter(d, c.address, c.mask);
            d.SendCommand(network_dlg_ids::kIdOk);
            // An end code of 0 means Ok was refused and the dialog stayed open.
            EXPECT_EQ(d.endCode(), 0); // still open for the operator to correct
            EXPECT_EQ(f.boxes().texts(), QStringList{"Network Information Error"});
            d.SendCommand(network_dlg_ids::kIdCancel);
        });
        EXPECT_EQ(ended, network_dlg_ids::kIdCancel);
        EXPECT_TRUE(f.module().callsNamed("ZELVAR_SetNetwork").empty());
        EXPECT_EQ(f.logTexts().size(), logLines);
    }
}

TEST_F(NetworkDialog, PortTextIsALeadingIntegerAndNoConnectionIsNeeded)
{
    // A disconnect event for unit 3 drops the link to -1; Set Network is still sent, with -1 as
    // the unit.
    f.module().deliver(3, EV_DISCONNECT, nullptr);
    ASSERT_EQ(f.window().link().m_nUnitID, -1);
    f.module().clearCalls();
    setNetwork([](Dlg& d) {
        // "abc" has no leading digits, so the port is sent as 0.
        enter(d, "10.0.0.5", "255.0.0.0", "abc");
        d.SendCommand(network_dlg_ids::kIdOk);
    });
    const auto sent = f.module().callsNamed("ZELVAR_SetNetwork");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].text,
              "ZELVAR_SetNetwork(-1, 10.0.0.5, 255.0.0.0, 172.16.0.1, 172.16.0.2, 0)");
}

TEST_F(NetworkDialog, DhcpBoxDisablesTheAddressesAndIsNotSent)
{
    f.module().clearCalls();
    setNetwork([](Dlg& d) {
        const int addresses[] = {network_dlg_ids::kIdIPAddress, network_dlg_ids::kIdSubnetMask,
                                 network_dlg_ids::kIdGateway, network_dlg_ids::kIdDNSServer};
        // After three toggles the box is ticked at Ok, yet the call carries the proposals
        // unchanged and no DHCP argument.
        d.SendCommand(network_dlg_ids::kIdDhcp);
        ASSERT_TRUE(d.IsChecked(network_dlg_ids::kIdDhcp));
        for (int id : addresses)
            EXPECT_FALSE(d.IsItemEnabled(id)) << id;
        d.SendCommand(network_dlg_ids::kIdDhcp);
        ASSERT_FALSE(d.IsChecked(network_dlg_ids::kIdDhcp));
        for (int id : addresses)
            EXPECT_TRUE(d.IsItemEnabled(id)) << id;
        d.SendCommand(network_dlg_ids::kIdDhcp);
        d.SendCommand(network_dlg_ids::kIdOk);
    });
    const auto sent = f.module().callsNamed("ZELVAR_SetNetwork");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].text,
              "ZELVAR_SetNetwork(3, 192.168.3.121, 255.255.0.0, 172.16.0.1, 172.16.0.2, 7000)");
}

// On the loopback-only test network the workstation has no adapter to offer.
TEST_F(NetworkDialog, WithoutAnAdapterTheProposalsStayZero)
{
    Dlg::setAdapterLookup({});
    setNetwork([](Dlg& d) {
        for (int id : {network_dlg_ids::kIdSubnetMask, network_dlg_ids::kIdGateway,
                       network_dlg_ids::kIdDNSServer})
            EXPECT_EQ(d.GetDlgItemText(id), "0.0.0.0") << id;
        d.SendCommand(network_dlg_ids::kIdCancel);
    });
    EXPECT_TRUE(f.module().callsNamed("ZELVAR_SetNetwork").empty());
    EXPECT_TRUE(f.boxes().shown().empty());
}

TEST_F(NetworkDialog, AnUnreadableAdapterListIsReportedAndTheProposalsStayZero)
{
    Dlg::setAdapterLookup([] {
        // Every address stays at its default; only the unavailable flag is set.
        adapters::AdapterAddresses none;
        none.listUnavailable = true;
        return none;
    });
    setNetwork([&](Dlg& d) {
        // The box is already listed when `operate` starts, so it is raised while the dialog fills
        // its proposals, before any operator action.
        EXPECT_EQ(f.boxes().texts(), QStringList{"Get Gateway Address Error"});
        EXPECT_EQ(d.GetDlgItemText(network_dlg_ids::kIdGateway), "0.0.0.0");
        d.SendCommand(network_dlg_ids::kIdCancel);
    });
}

} // namespace
