#pragma once

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace corvana {

// One file that a step is about to write into folder.
struct SpaceNeed {
    QString folder;
    std::int64_t bytes = 0;
};

// A file system that cannot take what a step needs of it.
struct SpaceShortfall {
    QString folder;  // the first folder of the step on it
    std::int64_t freeBytes = 0;
    std::int64_t missingBytes = 0;  // needed beyond freeBytes
};

// Pools the needs of folders on one file system, each file rounded up to whole blocks plus a
// block per folder for its entries, and gives the first pool that does not fit; none when all
// fit or a file system cannot be asked.
std::optional<SpaceShortfall> FindSpaceShortfall(const QList<SpaceNeed>& needs);

// An amount for a person: "22 MB" at or above a megabyte (1,048,576 bytes), else "512 KB";
// roundUp rounds a missing amount up, else it is rounded down.
QString SpaceAmountText(std::int64_t bytes, bool roundUp);

// "Nothing was installed: FOLDER has 22 MB free; this Install needs 40 MB more."
QString InstallShortfallText(const SpaceShortfall& shortfall);
// "Nothing was downloaded: FOLDER has 22 MB free; this Download needs 40 MB more."
QString DownloadShortfallText(const SpaceShortfall& shortfall);

}  // namespace corvana
