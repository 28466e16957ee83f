#include "bench/support/bench_folder.h"

#include <unistd.h>

#include <cstdlib>

namespace bench {

std::filesystem::path benchFolder(const std::string& name)
{
    namespace fs = std::filesystem;
    const char* chosen = std::getenv("VELA_BENCH_DIR");
    const fs::path parent = chosen != nullptr ? fs::path(chosen)
        : fs::is_directory("/dev/shm")        ? fs::path("/dev/shm")
                                              : fs::temp_directory_path();
    fs::path folder = parent / (name + "." + std::to_string(::getpid()));
    fs::create_directories(folder);
    return folder;
}

} // namespace bench
