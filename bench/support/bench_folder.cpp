/*
 * Makes a folder of the benchmark's own for the files it writes, and says which kind of file
 * system holds it. takeFolderOption must run before anything else parses argv, so that the
 * benchmark library never sees "--folder". benchFolder builds the folder from that result, and
 * describeFolder labels it by its statfs type for the line printed before the table.
 */
#include "bench/support/bench_folder.h"

#include <sys/vfs.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace bench {
namespace {

constexpr long kTmpfsMagic = 0x01021994;
constexpr long kRamfsMagic = 0x858458f6;
constexpr long kExt4Magic = 0xEF53; // ext2, ext3 and ext4 alike
constexpr long kXfsMagic = 0x58465342;
constexpr long kBtrfsMagic = 0x9123683E;
constexpr long kOverlayMagic = 0x794c7630;

} // namespace

std::optional<std::filesystem::path> takeFolderOption(int& argc, char** argv)
{
    std::optional<std::filesystem::path> folder;
    // kept starts at 1 so that argv[0] stays in place. Every other argument except "--folder" and
    // its value moves down, so "prog --folder /x --v 3" ends as argc 3: prog, --v, 3.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--folder") != 0) {
            argv[kept++] = argv[i];
            continue;
        }
        if (i + 1 >= argc || !std::filesystem::is_directory(argv[i + 1])) {
            std::fprintf(stderr, "--folder wants an existing folder\n");
            std::exit(2);
        }
        // Given twice, the later path wins.
        folder = argv[++i];
    }
    argc = kept;
    // Closes the shortened argv with a null pointer, as argv always ends.
    argv[argc] = nullptr;
    return folder;
}

std::filesystem::path benchFolder(const std::string& name,
                                  const std::optional<std::filesystem::path>& parent)
{
    namespace fs = std::filesystem;
    const char* chosen = std::getenv("VELA_BENCH_DIR");
    const fs::path under = parent ? *parent
        : chosen != nullptr       ? fs::path(chosen)
                                  : fs::temp_directory_path();
    // The process id keeps two runs under the same parent apart. create_directories throws
    // std::filesystem::filesystem_error if it cannot create the folder.
    fs::path folder = fs::absolute(under) / (name + "." + std::to_string(::getpid()));
    fs::create_directories(folder);
    return folder;
}

std::string describeFolder(const std::filesystem::path& folder)
{
    struct statfs info { };
    if (::statfs(folder.c_str(), &info) != 0)
        return folder.string() + " (file system unknown)";
    // Any type not matched below is reported as "another file system", not as an error.
    const long type = long(info.f_type);
    const char* kind = type == kTmpfsMagic ? "tmpfs, in memory: fsync costs nothing"
        : type == kRamfsMagic              ? "ramfs, in memory: fsync costs nothing"
        : type == kExt4Magic               ? "ext4, a disk"
        : type == kXfsMagic                ? "xfs, a disk"
        : type == kBtrfsMagic              ? "btrfs, a disk"
        : type == kOverlayMagic            ? "overlay"
                                           : "another file system";
    return folder.string() + " (" + kind + ")";
}

} // namespace bench
