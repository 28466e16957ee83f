#include "registers/parameter_file.h"

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/profile.h"

namespace {

// Keys in file order. "GeteTiming" is the key every parameter file in the
// field carries for the GateTiming word; it must stay spelled so.
constexpr std::array<const char*, 8> kKeys = {
    "GateMode", "GateTimingValue", "GeteTiming", "ReadyTiming",
    "ELTiming", "ChargeTiming",    "IRCustom",   "Option",
};

std::array<uint32_t*, 8> fields(ParameterSet& parameters)
{
    RegisterWords& w = parameters.words;
    return {&w.GateMode, &w.GateTimingValue, &w.GateTiming, &w.ReadyTiming,
            &w.ELTiming, &w.ChargeTiming,    &w.IRCustom,   &parameters.option};
}

} // namespace

ParameterSet readParameterFile(const std::string& path)
{
    ParameterSet parameters;
    const auto targets = fields(parameters);
    for (size_t i = 0; i < kKeys.size(); ++i)
        *targets[i] = static_cast<uint32_t>(profile::getInt(path, kParameterSection, kKeys[i], 0));
    return parameters;
}

bool writeParameterFile(const std::string& path, const ParameterSet& parameters)
{
    ParameterSet copy = parameters;
    const auto values = fields(copy);
    std::vector<std::pair<std::string, std::string>> keysAndValues;
    for (size_t i = 0; i < kKeys.size(); ++i) {
        // Words as signed 32-bit numbers ("%ld"); the option mask fits either way.
        keysAndValues.emplace_back(kKeys[i], std::to_string(static_cast<int32_t>(*values[i])));
    }
    // One rewrite for all eight, so that a failure cannot leave a register
    // set that is half old and half new.
    return profile::writeStrings(path, kParameterSection, keysAndValues);
}
