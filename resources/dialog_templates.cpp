// The registry of dialog templates.
#include "resources/dialog_templates.h"

// Built once on the first call, then shared; it holds eleven pointers to the static templates, in
// id order.
const std::vector<const DialogTemplate*>& allDialogTemplates()
{
    static const std::vector<const DialogTemplate*> all{
        &dialogTemplate100(), &dialogTemplate102(), &dialogTemplate129(), &dialogTemplate131(),
        &dialogTemplate132(), &dialogTemplate133(), &dialogTemplate136(), &dialogTemplate140(),
        &dialogTemplate141(), &dialogTemplate142(), &dialogTemplate150(),
    };
    return all;
}
