/*
 * Builds the console's equipment identity from the build's version macro; the build stops if that
 * macro is not defined.
 */
#include "archive_io/identity.h"

#ifndef VELA_VERSION
#error "VELA_VERSION is set by the build"
#endif

namespace archive {

EquipmentIdentity consoleIdentity()
{
    return EquipmentIdentity{"Zelvar", "Zelvar Master", VELA_VERSION};
}

std::string softwareText(const EquipmentIdentity& identity)
{
    return identity.modelName + " " + identity.softwareVersion;
}

} // namespace archive
