// The register commands of the main window: Read Register, Write Register,
// Default, Save Value and Load Value, and the showing of the registers the
// detector reports back (EV_CONFIG). They move the register set between the
// Setting page, the option view, the detector and parameter files; they keep
// no state but whether a read-back box is open. GUI thread only.
#pragma once

#include "audit/audit_trail.h"
#include "core/detector_link.h"
#include "core/event_log.h"
#include "registers/register_option_view.h"
#include "registers/setting_page.h"

class QWidget;

class RegisterCommands {
public:
    // Message boxes and the save dialog are owned by `owner` (the main
    // window). Everything given must outlive the commands.
    RegisterCommands(DetectorLink& link, EventLog& log, CSetting& setting,
                     RegisterOptionView& options, QWidget* owner);

    void OnReadRegister();
    void OnWriteRegister();
    void OnDefault();
    void OnSaveValue();
    void OnLoadValue();
    // Where "Save Value" is recorded; the trail must outlive the commands.
    void setAuditTrail(audit::Trail& trail) { m_pAudit = &trail; }

    // The detector's registers as EV_CONFIG reports them: shown on the pages
    // and logged. Only shown: the default words stay as they are.
    void ShowReadBack(const ConfigReport& report);
    // Lists the reported words in a box that returns when the operator closes
    // it. While one such box is open, its modal loop handles further
    // read-backs: those open no other box and return at once, since the
    // pages and the log already show them.
    void ShowReadBackBox(const ConfigReport& report);

private:
    DetectorLink& m_link;
    EventLog& m_log;
    CSetting& m_setting;
    RegisterOptionView& m_options;
    QWidget* m_pOwner;
    audit::Trail* m_pAudit = &audit::discard();
    bool m_bReadBackBoxOpen = false;
};
