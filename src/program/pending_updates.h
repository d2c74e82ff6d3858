#pragma once

#include "program/update_table.h"

#include <QString>
#include <QStringList>

namespace corvana {

// Where Install puts the new copy of the running checker: "temp" in its destination folder.
QString UpdaterCopyPath(const QString& fileName, const QString& documentsFolder,
                        const QString& programFolder);

// The file names of the rows marked "*" that an update has yet to bring, in table order: all of
// them except the running checker's own row while a new copy that its row describes (version,
// size and byte sum) waits in "temp" for the next start. Throws what the comparison raises.
QStringList PendingUpdates(const UpdateTable& table, const QString& documentsFolder,
                           const QString& programFolder, const QString& programFilePath);

}  // namespace corvana
