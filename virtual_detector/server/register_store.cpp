// register_store.cpp - defaults and read-back order of the virtual detector's registers.
#include "register_store.h"

#include "register_codecs.h"

namespace vd {

void RegisterStore::reset()
{
    // The seven defaults go in the configuration message's order, so words[i] is the i-th field;
    // the constructor also runs reset(), giving the power-on state.
    words = {zelvar::kDefaultGateMode,   zelvar::kDefaultGateTimingValue,
             zelvar::kDefaultGateTiming, zelvar::kDefaultReadyTiming,
             zelvar::kDefaultELTiming,   zelvar::kDefaultChargeTiming,
             zelvar::kDefaultIRCustom};
    readyCommand = zelvar::kDefaultReadyCommand;
    option = 0;
}

// Index 6 of the read-back is readyCommand, index 7 is IRCustom (words[6]) and index 8 is the
// option bits.
std::array<std::uint32_t, 9> RegisterStore::configReport() const
{
    return {words[0], words[1],     words[2], words[3], words[4],
            words[5], readyCommand, words[6], option};
}

} // namespace vd
