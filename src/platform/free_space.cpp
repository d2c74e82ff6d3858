#include "platform/free_space.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace corvana::fs {
namespace {

// A folder still to be made takes its room from the nearest one that exists.
QByteArray ExistingFolderOf(QByteArray folder) {
    struct stat status {};
    while (!folder.isEmpty() && ::stat(folder.constData(), &status) != 0) {
        const qsizetype slash = folder.lastIndexOf('/');
        folder = slash > 0 ? folder.first(slash) : (slash == 0 ? QByteArray("/") : QByteArray());
    }
    return folder.isEmpty() ? QByteArray(".") : folder;
}

}  // namespace

FolderSpace SpaceOf(const QByteArray& folder) {
    const QByteArray existing = ExistingFolderOf(folder);
    struct statvfs room {};
    struct stat status {};
    if (::statvfs(existing.constData(), &room) != 0 || ::stat(existing.constData(), &status) != 0) {
        return {};
    }
    const auto unit = static_cast<std::int64_t>(room.f_frsize != 0 ? room.f_frsize : room.f_bsize);
    // The superuser may use the blocks kept back for it.
    const auto blocks = static_cast<std::int64_t>(::geteuid() == 0 ? room.f_bfree : room.f_bavail);
    return {.known = true,
            .freeBytes = blocks * unit,
            .blockSize = unit > 0 ? unit : 1,
            .device = static_cast<std::uint64_t>(status.st_dev)};
}

}  // namespace corvana::fs
