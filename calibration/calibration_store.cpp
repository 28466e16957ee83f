/*
 * Keeps the Calibration page's bright list sorted like its list control and reads, writes and
 * searches the list file. Loading appends the file's entries and re-sorts stably, so the order
 * matches inserting them one by one. FindNearestBrightLevel always refills the list from disk and
 * tells the refill handler before searching. CheckCalibrationFiles resets both indicators and sets
 * them again from a scan of the calibration folder.
 */
#include "calibration/calibration_store.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "calibration/bright_list.h"
#include "calibration/calibration_files.h"
#include "platform/durable_file.h"
#include "platform/paths.h"
#include "platform/regular_file.h"
#include "platform/sorted_items.h"

using namespace calibration;

int CalibrationStore::InsertBrightName(const QString& name)
{
    // Equal names are allowed here; AddBrightName on the page checks ContainsExactly first.
    const int index = platform::sortedInsertIndex(m_brightList, name);
    m_brightList.insert(index, name);
    return index;
}

bool CalibrationStore::ContainsExactly(const QString& name) const
{
    return m_brightList.contains(name, Qt::CaseSensitive);
}

void CalibrationStore::RemoveBrightName(int index)
{
    // Out-of-range indexes, negative ones included, are ignored.
    if (index >= 0 && index < m_brightList.size())
        m_brightList.removeAt(index);
}

bool CalibrationStore::LoadBrightList(const std::string& path)
{
    const files::RegularFileRead file = files::readRegularFile(
        paths::findExisting(path).string(), kMaxListFileBytes, files::Symlinks::Refuse);
    if (!file.ok) {
        // A missing file fails silently; other read failures are reported on stderr.
        if (!file.missing)
            std::fprintf(stderr, "bright list: %s\n", file.error.c_str());
        return false;
    }
    // Inserting one by one after the equal names is a stable sort of the
    // list followed by the new entries, done here in one go.
    m_brightList += BrightListEntries(file.content);
    // Example: the list ["A","b"] plus the file's ["a"] gives ["A","b","a"], which sorts to
    // ["A","a","b"]: "a" lands after the equal "A".
    std::stable_sort(m_brightList.begin(), m_brightList.end(),
                     [](const QString& a, const QString& b) {
                         return QString::compare(a, b, Qt::CaseInsensitive) < 0;
                     });
    return true;
}

platform::Status CalibrationStore::SaveBrightList() const
{
    const std::string path = InFolder(kCalibrationFolder, kBrightListName);
    return files::writeFileDurably(paths::findExisting(path).string(),
                                   BrightListText(m_brightList));
}

int CalibrationStore::FindNearestBrightLevel(int level, const std::string& folder)
{
    ClearBrightList();
    const bool loaded = LoadBrightList(InFolder(folder, kBrightListName));
    // Called even on a failed load, so the page shows the emptied list.
    if (m_refilled)
        m_refilled();
    if (!loaded || m_brightList.isEmpty())
        return -1;
    // Distances in 64 bits: a listed level can be any int.
    int best = ParseBrightLevel(m_brightList.front());
    int64_t distance = std::llabs(int64_t(level) - best);
    for (qsizetype i = 1; i < m_brightList.size(); ++i) {
        const int candidate = ParseBrightLevel(m_brightList[i]);
        const int64_t d = std::llabs(int64_t(level) - candidate);
        // Strict less-than keeps the earlier entry on a tie: for level 100 with entries 90 and
        // 110, the result is 90.
        if (d < distance) {
            best = candidate;
            distance = d;
        }
    }
    return best;
}

void CalibrationStore::CheckCalibrationFiles()
{
    namespace fs = std::filesystem;
    // Reset first, so a folder that cannot be read shows "No Exist" for both.
    m_strDark = kNoExist;
    m_strBpm = kNoExist;
    std::error_code ec;
    const fs::path folder = paths::findExisting(kCalibrationFolder);
    // A read error ends the scan, keeping the indicators already set.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code statusError;
        // If the status cannot be read, is_directory returns false and the entry is checked as a
        // file.
        if (it->is_directory(statusError))
            continue;
        const std::string name = it->path().filename().string();
        // Letter case counts: only the two spellings the files come in.
        if (name == "DARK.RAW" || name == "DARK.raw")
            m_strDark = kExist;
        else if (name == "BPM.RAW" || name == "BPM.raw")
            m_strBpm = kExist;
    }
}
