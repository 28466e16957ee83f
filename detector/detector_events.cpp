// The detector module's events: carried to the GUI thread and handled there.
#include "app/vela_dlg.h"

int32_t CVelaDlg::OnDetectorEvent(int32_t unitId, uint32_t eventCode, const void* payload,
                                  uint32_t, uint32_t, uint32_t)
{
    return 0;
}

int32_t CVelaDlg::HandleDetectorEvent(int32_t unitId, uint32_t eventCode, const void* payload)
{
    return 0;
}
