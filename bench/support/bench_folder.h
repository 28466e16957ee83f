// Where a benchmark puts the files it writes: a fresh folder of its own under
// $VELA_BENCH_DIR, else /dev/shm (a RAM disk, where the durable write's flush
// to disk costs nothing and the figure is the console's own work), else the
// system's temporary folder. The caller removes it when done.
#pragma once

#include <filesystem>
#include <string>

namespace bench {

// Creates and returns "<parent>/<name>.<process id>".
std::filesystem::path benchFolder(const std::string& name);

} // namespace bench
