#pragma once

#include "platform/file_system.h"

#include <QByteArray>
#include <QHash>
#include <QString>

namespace corvana {

// Whether local paths name regular files, for one Connect: each folder is listed once, so a
// missing file costs no system call of its own; a link or an entry the listing does not type is
// looked at itself, and a folder that cannot be listed falls back to a look per path.
class LocalFileLookup {
public:
    // True when path names a regular file, links followed (as QFileInfo::isFile says).
    bool isFile(const QString& path);

private:
    struct Folder {
        bool listed = false;
        bool missing = false;  // nothing inside it exists
        QHash<QByteArray, fs::EntryKind> entries;
    };
    const Folder& folderOf(const QByteArray& folder);

    QHash<QByteArray, Folder> folders_;
};

}  // namespace corvana
