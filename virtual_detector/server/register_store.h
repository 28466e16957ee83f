// register_store.h - the virtual detector's registers, kept in memory.
#ifndef VD_REGISTER_STORE_H
#define VD_REGISTER_STORE_H

#include <array>
#include <cstdint>
#include <string>

namespace vd {

struct NetworkSettings {
    std::string address = "127.0.0.1";
    std::string subnetMask = "255.0.0.0";
    std::string gateway = "0.0.0.0";
    std::string dnsServer = "0.0.0.0";
    std::int32_t port = 7000;
};

struct RegisterStore {
    // The seven words in the order of the configuration message: GateMode,
    // GateTimingValue, GateTiming, ReadyTiming, ELTiming, ChargeTiming, IRCustom.
    std::array<std::uint32_t, 7> words{};
    std::uint32_t readyCommand = 0;
    std::uint32_t option = 0; // F0..F7
    // Recorded from the console's network settings message; the detector goes
    // on listening where it was started (a simulator must not move itself).
    NetworkSettings network;

    RegisterStore() { reset(); }
    // The state after power-on and after every reset: the default words, no options.
    void reset();
    // The nine words of the read-back, ReadyCommand before IRCustom.
    std::array<std::uint32_t, 9> configReport() const;
};

} // namespace vd

#endif
