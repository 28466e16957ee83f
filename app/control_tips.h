// Tooltips of the console's main controls: what each does, in the words of
// the radiographer who uses it rather than the register's or the library's.
// GUI thread only.
#pragma once

class CVelaDlg;

// Gives the main window's own controls and those of its three pages their
// tooltips. Call once the pages exist.
void applyControlTips(CVelaDlg& window);
