// The registry of dialog templates by resource id.
#include "resources/dialog_templates.h"

#include <set>

const std::vector<const DialogTemplate*>& allDialogTemplates()
{
    static const std::vector<const DialogTemplate*> all{
        &dialogTemplate100(), &dialogTemplate102(), &dialogTemplate129(), &dialogTemplate131(),
        &dialogTemplate132(), &dialogTemplate133(), &dialogTemplate136(),
    };
    return all;
}

const DialogTemplate* findDialogTemplate(int id)
{
    for (const DialogTemplate* t : allDialogTemplates()) {
        if (t->id == id)
            return t;
    }
    return nullptr;
}

std::vector<int> duplicateControlIds(const DialogTemplate& dialogTemplate)
{
    std::set<int> seen;
    std::set<int> duplicates;
    for (const ControlTemplate& c : dialogTemplate.controls) {
        if (c.id != kStaticId && !seen.insert(c.id).second)
            duplicates.insert(c.id);
    }
    return {duplicates.begin(), duplicates.end()};
}
