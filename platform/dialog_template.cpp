/*
 * Lists the ids that more than one control in a template uses, skipping kStaticId.
 */
#include "platform/dialog_template.h"

#include <set>

std::vector<int> duplicateControlIds(const DialogTemplate& dialogTemplate)
{
    std::set<int> seen;
    std::set<int> duplicates;
    for (const ControlTemplate& c : dialogTemplate.controls) {
        // insert's second is false when the id was already seen.
        if (c.id != kStaticId && !seen.insert(c.id).second)
            duplicates.insert(c.id);
    }
    return {duplicates.begin(), duplicates.end()};
}
