// The calibration store: the bright list and the two indicators of the
// calibration folder, and the operations that read and write them.
//
// The bright list is a plain list of bright frame names kept in the order of
// the Calibration page's sorted list control (ascending, letter case ignored,
// a name equal to others after them), so that an index means the same entry
// in both. The indicators say whether the calibration folder holds the dark
// frame and the bad pixel map: "EXIST" or "No Exist". The store shows nothing
// and says nothing to the operator; CCalibration shows its state and callers
// report its failures. GUI thread only.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "platform/status.h"

class CalibrationStore {
public:
    static inline const QString kExist = QStringLiteral("EXIST");
    static inline const QString kNoExist = QStringLiteral("No Exist");

    const QStringList& brightList() const { return m_brightList; }
    const QString& darkIndicator() const { return m_strDark; }
    const QString& bpmIndicator() const { return m_strBpm; }

    void ClearBrightList() { m_brightList.clear(); }
    // Inserts `name` in order, even if an equal entry is there; returns its index.
    int InsertBrightName(const QString& name);
    // Whether an entry equals `name` exactly, letter case included.
    bool ContainsExactly(const QString& name) const;
    // Removes entry `index`; an index outside the list does nothing.
    void RemoveBrightName(int index);

    // Inserts every entry of the list file at `path` (the console's path
    // text) in file order, without emptying the list first. False, changing
    // nothing, when the file cannot be read: missing, not a regular file or
    // longer than kMaxListFileBytes.
    bool LoadBrightList(const std::string& path);
    // Writes the list to "C:\DR_DATA\Calibration_data\Bright_List.txt", whole
    // and durably. A failure's message is for the engineer (the old file is
    // then unchanged).
    platform::Status SaveBrightList() const;
    // Empties the list, fills it from `folder` + "\Bright_List.txt" and
    // returns the level of the entry nearest to `level`, the earlier entry on
    // equal distances; -1 when the file cannot be read or lists nothing.
    // Tells the refill handler either way.
    int FindNearestBrightLevel(int level, const std::string& folder);
    // Told after FindNearestBrightLevel refilled the list: the page that
    // shows it shows it again.
    void setBrightListRefilledHandler(std::function<void()> handler)
    {
        m_refilled = std::move(handler);
    }
    // Sets the indicators from the calibration folder: "EXIST" for a file
    // (not a folder) named exactly "DARK.raw" or "DARK.RAW", and "BPM.raw" or
    // "BPM.RAW"; "No Exist" otherwise.
    void CheckCalibrationFiles();

    // A list file beyond this is not a list of bright frames: one of every
    // level there can be takes less than 300 kB.
    static constexpr size_t kMaxListFileBytes = size_t(1) << 20;

private:
    QStringList m_brightList;
    QString m_strDark = kNoExist;
    QString m_strBpm = kNoExist;
    std::function<void()> m_refilled;
};
