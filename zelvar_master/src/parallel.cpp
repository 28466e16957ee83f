// parallel.cpp - how many threads a plane pays for.
#include <thread>

#include "kernels.h"

namespace zm {

int autoThreads(std::size_t pixels)
{
    // Below about a quarter of a frame the start of a thread costs more than
    // it saves.
    if (pixels < std::size_t(1) << 21)
        return 1;
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : int(cores < 8 ? cores : 8);
}

} // namespace zm
