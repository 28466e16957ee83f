// Where a benchmark puts the files it writes: a fresh folder of its own under
// the folder given on the command line (--folder PATH), else $VELA_BENCH_DIR,
// else the system's temporary folder. The durable writes are timed, so the
// default is a disk, not a RAM folder (where fsync costs nothing); the
// benchmark says which it used. The caller removes it when done.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace bench {

// Takes "--folder PATH" out of argv (so that what remains is the benchmark
// library's); nothing when it is not given. Exits with status 2 when PATH is
// missing or not a folder.
std::optional<std::filesystem::path> takeFolderOption(int& argc, char** argv);

// Creates and returns "<parent>/<name>.<process id>", parent as above.
std::filesystem::path benchFolder(const std::string& name,
                                  const std::optional<std::filesystem::path>& parent = {});

// "PATH (ext4, a disk)", "PATH (tmpfs, in memory: fsync costs nothing)".
std::string describeFolder(const std::filesystem::path& folder);

} // namespace bench
