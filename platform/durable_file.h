// Whole-file writes that either put the new content in place, on disk, or
// leave the old file as it was. Qt-free, so that the command-line tools link
// it too.
//
// The content goes to a temporary file created exclusively in the target's
// folder under an unpredictable name (".NAME.XXXXXXXXXXXX", never following a
// symbolic link planted there), is synced, renamed over the target, and the
// folder is synced so that the rename survives a power cut. A symbolic link
// at the target itself is replaced, never written through. Any thread; the
// test hooks below are not synchronised.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/status.h"

namespace files {

enum class FileAccess {
    // An existing file keeps its permission bits; a new one gets 0644 less the umask.
    Shared,
    // 0600, whatever the old file had: for secrets.
    OwnerOnly,
};

// Writes `content` as the whole of `path` (a host path). On failure the
// message names the file, for the engineer ("cannot write
// '/data/out.raw': No space left on device"); the old file is then whole and
// no temporary file is left behind. A folder, FIFO, device or socket at
// `path` is refused, not replaced.
platform::Status writeFileDurably(const std::string& path, std::string_view content,
                                  FileAccess access = FileAccess::Shared);

// Flushes a folder's entries to the disk, so that a rename or removal in it
// survives a power cut. Succeeds, too, where the file system cannot sync a
// folder; a failure's message names the folder.
platform::Status syncFolder(const std::string& folder);

// Test seams. Each replaces one step for every later write until it is reset
// with an empty function.
namespace testing {
// Called in place of rename(2); return -1 with errno set to make it fail.
void setRename(std::function<int(const char* from, const char* to)> rename);
// The random part of the next temporary names (12 characters by default).
void setTemporarySuffix(std::function<std::string()> suffix);
} // namespace testing

} // namespace files
