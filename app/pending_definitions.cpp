// TEMPORARY: stand-ins for page and image view operations whose owners have
// not yet defined them, so that the console links meanwhile. They are weak,
// so an owner's definition wins; each one goes as soon as its owner's lands.
#include "app/vela_dlg.h"
#include "imaging/image_view.h"

#define VELA_PENDING __attribute__((weak))

VELA_PENDING CAcquisition::~CAcquisition() {}
VELA_PENDING bool CAcquisition::OnInitDialog() { return true; }
VELA_PENDING ReadyCommandRecord CAcquisition::GetReadyCommand() { return {}; }
VELA_PENDING void CAcquisition::ShowReadyCommand(const ReadyCommandRecord&) {}
VELA_PENDING void CAcquisition::ShowProgress(int32_t, int32_t) {}
VELA_PENDING void CAcquisition::ShowOption(uint32_t) {}
VELA_PENDING uint32_t CAcquisition::ReadOptionClearF6() { return 0; }
VELA_PENDING uint32_t CAcquisition::ReadOptionSetF6() { return 0; }

VELA_PENDING void ConvertForDisplay(CVelaDlg&, int, int) {}
VELA_PENDING void DrawImage(CVelaDlg&) {}
VELA_PENDING void PointerReadout(CVelaDlg&, QPoint) {}
