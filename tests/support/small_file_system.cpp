/*
 * Mounts a tmpfs when constructed and detaches it when destroyed; a failed mount leaves its reason
 * in why_ and nothing to unmount.
 */
#include "support/small_file_system.h"

#include <QFile>

#include <sys/mount.h>

#include <cerrno>
#include <cstring>

namespace corvana::testing {

SmallFileSystem::SmallFileSystem(const QString& folder, const QString& options) : folder_(folder) {
    const QByteArray path = QFile::encodeName(folder);
    const QByteArray data = options.toLatin1();
    if (::mount("tmpfs", path.constData(), "tmpfs", MS_NOSUID | MS_NODEV, data.constData()) == 0) {
        mounted_ = true;
        return;
    }
    why_ = QStringLiteral("cannot mount a tmpfs on %1 (%2): %3")
               .arg(folder, options, QString::fromLocal8Bit(std::strerror(errno)));
}

SmallFileSystem::~SmallFileSystem() {
    // MNT_DETACH works even while a file in it is still open, where a plain unmount would fail as
    // busy.
    if (mounted_) {
        ::umount2(QFile::encodeName(folder_).constData(), MNT_DETACH);
    }
}

}  // namespace corvana::testing
