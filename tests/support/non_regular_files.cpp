/*
 * Makes things at a path that are not plain files, so that code reading a record can be tried
 * against them. NonRegularFiles() pairs a label with a maker function; a caller picks an entry and
 * hands its maker a path that does not exist yet. The makers share no state and tell failure by
 * their result. Those that make links go through LinkTo and put any target they create beside the
 * link.
 */
#include "support/non_regular_files.h"

#include "support/test_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace corvana::testing {

namespace {

QByteArray Native(const QString& path) {
    return QFile::encodeName(path);
}

bool Fifo(const QString& path) {
    return ::mkfifo(Native(path).constData(), 0644) == 0;
}

bool Socket(const QString& path) {
    const QByteArray native = Native(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The zeroed address supplies the terminating zero, so the path must be shorter than the
    // array: with Linux's 108 bytes a path of 107 fits, and one of 108 is refused before a socket
    // is opened.
    if (native.size() >= static_cast<qsizetype>(sizeof address.sun_path)) {
        return false;
    }
    std::memcpy(address.sun_path, native.constData(), static_cast<std::size_t>(native.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // Bound and closed: the socket file stays, with nobody behind it.
    const bool bound =
        fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) {
        ::close(fd);
    }
    return bound;
}

bool Device(const QString& path) {
    // /dev/null's numbers; only root may make a device node.
    return ::mknod(Native(path).constData(), S_IFCHR | 0644, makedev(1, 3)) == 0;
}

bool Folder(const QString& path) {
    return QDir().mkdir(path);
}

bool LinkTo(const QString& target, const QString& path) {
    return ::symlink(Native(target).constData(), Native(path).constData()) == 0;
}

bool LinkToRegularFile(const QString& path) {
    const QString target = path + QStringLiteral(".target");
    WriteFile(target, "serial 99\n");
    return LinkTo(target, path);
}

bool LinkToDevNull(const QString& path) {
    return LinkTo(QStringLiteral("/dev/null"), path);
}

bool LinkToFifo(const QString& path) {
    const QString target = path + QStringLiteral(".fifo");
    // The link is tried only once its FIFO exists.
    return Fifo(target) && LinkTo(target, path);
}

bool DanglingLink(const QString& path) {
    // symlink does not look at its target, so a name that nothing creates is enough.
    return LinkTo(path + QStringLiteral(".nothing"), path);
}

}  // namespace

QList<NonRegularFile> NonRegularFiles() {
    return {
        {"FIFO", Fifo},
        {"socket", Socket},
        {"device", Device},
        {"folder", Folder},
        {"link to a regular file", LinkToRegularFile},
        {"link to /dev/null", LinkToDevNull},
        {"link to a FIFO", LinkToFifo},
        {"dangling link", DanglingLink},
    };
}

}  // namespace corvana::testing
