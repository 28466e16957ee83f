/*
 * Maps string-table ids to fixed texts in a switch; any other id yields an empty QString.
 */
#include "resources/strings.h"

QString loadString(int id)
{
    switch (id) {
    case kIdsAboutBox:
        return QStringLiteral("&About Vela...");
    case kIdsSocketsInitFailed:
        return QStringLiteral("Windows sockets initialization failed.");
    default:
        return {};
    }
}
