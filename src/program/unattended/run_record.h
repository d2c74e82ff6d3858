#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

namespace corvana {

// What the unattended runs keep for --status and the brakes, beside the program or in the
// user's state folder.
inline constexpr char16_t RunRecordFileName[] = u"corvana_run_status.ini";

struct RunRecord {
    QDateTime lastCheck;  // UTC; invalid: none yet
    QString lastCheckOutcome;
    QDateTime lastUpdate;
    QString lastUpdateOutcome;
    std::optional<std::int64_t> skippedSerial;  // an undone release, never taken again here
    std::optional<std::int64_t> rolloutSerial;  // a release waiting for its rollout here
    QDateTime rolloutDue;
    QStringList pending;       // the files the last check found still to update
    QDateTime releaseExpires;  // the expiry of the signed release the last check read
};

// The folder that holds the record: the program folder where this user can write it, else the
// user's state folder (asked for only then; empty when there is none).
QString RunRecordFolder(const QString& programFolder, const std::function<QString()>& stateFolder);

// The record in folder; a missing, damaged or non-regular one reads as empty.
RunRecord ReadRunRecord(const QString& folder);

// Writes the record whole and renames it into folder; false when it cannot.
bool WriteRunRecord(const QString& folder, const RunRecord& record);

}  // namespace corvana
