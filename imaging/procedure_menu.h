// The window menu's "P&rocedure" submenu: the procedures of the exposure
// index's target table ("Default" first), the current one checked; choosing
// one makes it current for the next exposures (exposure_index_files.h) and
// logs it with its target. Filled afresh each time it opens, so an edited
// table shows at once. GUI thread only.
#pragma once

#include "core/event_log.h"

class QMenu;

// Fills `menu` on every opening; `log` must outlive it.
void attachProcedureMenu(QMenu* menu, EventLog& log);
