// The main window's register commands: Read Register, Write Register, Default,
// Save Value and Load Value.
#include "app/vela_dlg.h"

void CVelaDlg::OnReadRegister() {}
void CVelaDlg::OnWriteRegister() {}
void CVelaDlg::OnDefault() {}
void CVelaDlg::OnSaveValue() {}
void CVelaDlg::OnLoadValue() {}
