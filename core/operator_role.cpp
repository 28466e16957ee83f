#include "core/operator_role.h"

#include <array>

namespace {

struct RoleRights {
    OperatorRole role;
    std::string_view name;
    std::array<bool, 8> allowed; // by Permission, in its order
};

// The one table of rights. Columns: calibration capture, calibration deletion,
// BPM generation, register writes, archive and worklist settings, image-quality
// measurement, export, account management. A radiographer takes and sends images; the service
// engineer keeps the detector calibrated and tuned but sends no patient
// image anywhere; the administrator may do everything.
constexpr std::array<RoleRights, 3> kRoleRights{{
    {OperatorRole::Radiographer,
     "radiographer",
     {false, false, false, false, false, false, true, false}},
    {OperatorRole::Administrator,
     "administrator",
     {true, true, true, true, true, true, true, true}},
    {OperatorRole::Service, "service", {true, true, true, true, false, true, false, false}},
}};

const RoleRights& rightsOf(OperatorRole role)
{
    for (const RoleRights& rights : kRoleRights)
        if (rights.role == role)
            return rights;
    return kRoleRights[0]; // every enumerator is in the table
}

} // namespace

bool roleAllows(OperatorRole role, Permission action)
{
    return rightsOf(role).allowed.at(static_cast<std::size_t>(action));
}

std::string_view roleName(OperatorRole role)
{
    return rightsOf(role).name;
}

std::optional<OperatorRole> roleFromName(std::string_view name)
{
    for (const RoleRights& rights : kRoleRights)
        if (rights.name == name)
            return rights.role;
    return std::nullopt;
}
