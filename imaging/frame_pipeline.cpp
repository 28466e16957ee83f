// The frame pipeline: what happens to each EV_IMAGE report.
#include "app/vela_dlg.h"

int32_t CVelaDlg::HandleImageReport(const ImageReport& report)
{
    return 0;
}
