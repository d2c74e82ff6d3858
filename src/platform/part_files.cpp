/*
 * Writes a file's new content under a random hidden name in a folder, then renames it onto the
 * final name, so the destination holds either its old content or the complete new one. The
 * constructor creates and locks the file, writes append to it, and a commit renames and closes it;
 * without a commit, the destructor deletes it. The lock is the signal shared with the clean-up of
 * leftovers, which deletes a regular file only when it can take that lock itself.
 */
#include "platform/part_files.h"

#include "platform/errors.h"

#include <QDir>
#include <QRandomGenerator>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace corvana {
namespace {

const QString kPrefix = QStringLiteral(".corvana-");
const QString kSuffix = QStringLiteral(".part");
// Naming and recognition both use this length: 9 characters of prefix, 6 random ones and 5 of
// suffix make a 20-character name.
constexpr int kRandomLength = 6;

QString SystemMessage(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

QString RandomName() {
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QString name = kPrefix;
    for (int i = 0; i < kRandomLength; ++i) {
        // The bound matches the alphabet's 26 letters and 10 digits, so the index runs from 0 to
        // 35 and never reaches the terminating null.
        name += QLatin1Char(kAlphabet[QRandomGenerator::global()->bounded(36)]);
    }
    return name + kSuffix;
}

QByteArray Native(const QString& path) {
    return QFile::encodeName(path);
}

// Gives the folder to sync after a rename: "a.zip" yields ".", "/a.zip" yields "/" and "/x/a.zip"
// yields "/x".
QByteArray NativeFolderOf(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    return slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.first(slash);
}

void SyncFolder(const QByteArray& folder) {
    // Makes the rename itself durable; file systems that cannot are no reason to fail.
    const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

}  // namespace

PartFile::PartFile(const QString& folder, unsigned mode) {
    // Without the "." an empty folder would turn the candidate into a path directly under the
    // root.
    const QString base = folder.isEmpty() ? QStringLiteral(".") : folder;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString candidate = base + QLatin1Char('/') + RandomName();
        // O_EXCL makes the open fail when the name exists, even as a link, so another file is
        // never opened or overwritten here.
        const int fd = ::open(Native(candidate).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd >= 0) {
            // Another run's clean-up may have taken the new file between its creation and the
            // lock: locked by it, or already unlinked. Then it is theirs, and we take another.
            struct stat status {};
            // Only EWOULDBLOCK means that someone else holds the lock; other errors, as on a file
            // system without flock, do not stop the work.
            const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK;
            // The link count is read after locking, since a cleaner could still unlink the file
            // between an earlier look and the lock.
            if (locked && ::fstat(fd, &status) == 0 && status.st_nlink > 0) {
                fd_ = fd;
                path_ = candidate;
                return;
            }
            ::close(fd);
            continue;
        }
        // Only a name collision is worth another random name; a missing folder or a denied
        // permission would fail again.
        if (errno != EEXIST) {
            throw EFCreateError(QStringLiteral("Cannot create a temporary file in %1: %2")
                                    .arg(QDir::toNativeSeparators(base), SystemMessage(errno)));
        }
    }
    throw EFCreateError(
        QStringLiteral("Cannot create a temporary file in %1").arg(QDir::toNativeSeparators(base)));
}

PartFile::~PartFile() {
    discard();
}

// The system may take fewer bytes than offered: if 4096 of 10000 are written, the loop goes on
// with the remaining 5904. An interrupted call is repeated with the same bytes.
void PartFile::Write(std::span<const unsigned char> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw EInOutError(QStringLiteral("Cannot write %1: %2")
                                  .arg(QDir::toNativeSeparators(path_), SystemMessage(errno)));
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
}

// Unlike the mode given at creation, this one is not reduced by the process's umask.
void PartFile::SetMode(unsigned mode) {
    if (::fchmod(fd_, mode) != 0) {
        throw EInOutError(QStringLiteral("Cannot set the permissions of %1: %2")
                              .arg(QDir::toNativeSeparators(path_), SystemMessage(errno)));
    }
}

void PartFile::CommitAs(const QString& destination, bool syncToDisk) {
    CommitAsNative(Native(destination), syncToDisk);
}

void PartFile::CommitAsNative(const QByteArray& destination, bool syncToDisk) {
    // The data must reach the disk before the rename, or a crash could leave the final name on
    // incomplete content. A failure here or in the rename keeps the descriptor open, so the
    // destructor still removes the part file.
    if (syncToDisk && ::fsync(fd_) != 0) {
        throw EInOutError(QStringLiteral("Cannot flush %1 to disk: %2")
                              .arg(QDir::toNativeSeparators(path_), SystemMessage(errno)));
    }
    // The lock stays held through the rename, so no cleaner takes the file meanwhile.
    if (::rename(Native(path_).constData(), destination.constData()) != 0) {
        throw EFCreateError(QStringLiteral("Cannot replace %1: %2")
                                .arg(QDir::toNativeSeparators(QFile::decodeName(destination)),
                                     SystemMessage(errno)));
    }
    ::close(fd_);
    // From here discard() does nothing, which keeps the destructor away from the committed file.
    fd_ = -1;
    path_.clear();
    if (syncToDisk) {
        SyncFolder(NativeFolderOf(destination));
    }
}

void PartFile::discard() {
    if (fd_ >= 0) {
        ::unlink(Native(path_).constData());
        ::close(fd_);
        fd_ = -1;
    }
}

bool IsPartFileName(const QString& fileName) {
    return fileName.size() == kPrefix.size() + kRandomLength + kSuffix.size() &&
           fileName.startsWith(kPrefix) && fileName.endsWith(kSuffix);
}

void RemoveLeftoverPartFiles(const QString& folder) {
    const QDir dir(folder.isEmpty() ? QStringLiteral(".") : folder);
    const QStringList names =
        dir.entryList({kPrefix + QLatin1Char('*') + kSuffix},
                      QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        // The wildcard accepts a middle of any length, so the exact length is tested before
        // anything is deleted.
        if (!IsPartFileName(name)) {
            continue;
        }
        const QByteArray path = Native(dir.filePath(name));
        // O_NONBLOCK keeps a FIFO with a matching name from stalling the open; O_NOFOLLOW makes a
        // link fail with ELOOP.
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) {
            if (errno == ELOOP) {
                ::unlink(path.constData());  // a link of our name: removing it touches no target
            }
            continue;
        }
        // A lock obtained here means no running writer holds the file, because the kernel releases
        // a lock when its process ends, even by a kill.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            ::unlink(path.constData());
        }
        ::close(fd);
    }
}

}  // namespace corvana
