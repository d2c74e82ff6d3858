#include "program/connect/local_file_lookup.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>

namespace corvana {

bool LocalFileLookup::isFile(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    const qsizetype slash = native.lastIndexOf('/');
    const QByteArray name = native.mid(slash + 1);
    const Folder& folder = folderOf(slash < 0 ? QByteArray(".") : native.first(slash + 1));
    if (folder.missing) {
        return false;
    }
    if (folder.listed && !name.isEmpty()) {
        const auto entry = folder.entries.constFind(name);
        if (entry == folder.entries.cend()) {
            return false;
        }
        if (*entry != fs::EntryKind::Unknown) {
            return *entry == fs::EntryKind::RegularFile;
        }
    }
    return QFileInfo(path).isFile();
}

const LocalFileLookup::Folder& LocalFileLookup::folderOf(const QByteArray& folder) {
    const auto known = folders_.constFind(folder);
    if (known != folders_.cend()) {
        return *known;
    }
    Folder listing;
    fs::SystemError error;
    if (auto entries = fs::FolderEntries(folder, error)) {
        listing.listed = true;
        listing.entries = std::move(*entries);
    } else {
        // A folder that is missing, or not one, holds nothing; one that cannot be read may.
        listing.missing = error.code == ENOENT || error.code == ENOTDIR;
    }
    return *folders_.insert(folder, std::move(listing));
}

}  // namespace corvana
