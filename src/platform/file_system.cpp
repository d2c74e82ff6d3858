// The file-system seam on POSIX.
#include "platform/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

namespace corvana::fs {

// Seek hands whence to lseek unchanged, so a system that numbers these differently must fail to
// build.
static_assert(kFromStart == SEEK_SET && kFromCurrent == SEEK_CUR && kFromEnd == SEEK_END);

namespace {

// No system error number is negative: this one stands for "not a regular file".
constexpr int kNotRegular = -1;

// Must take open's result directly: another system call in between could overwrite errno. Success
// stores 0, which clears an error left by an earlier call.
Handle Opened(int fd, SystemError& error) {
    error.code = fd < 0 ? errno : 0;
    return fd < 0 ? kNoHandle : fd;
}

// For calls that return 0 on success. errno is read on failure alone, since a call that succeeds
// need not reset it.
SystemError Outcome(int result) {
    return {result == 0 ? 0 : errno};
}

}  // namespace

QString SystemError::message() const {
    if (code == kNotRegular) {
        return QStringLiteral("not a regular file");
    }
    return QString::fromLocal8Bit(std::strerror(code));
}

bool SystemError::alreadyExists() const {
    return code == EEXIST;
}

bool SystemError::wouldBlock() const {
    return code == EWOULDBLOCK;
}

// With O_NOFOLLOW, open fails with ELOOP when the last part of the path is a link; a loop among
// the folders before it gives the same code.
bool SystemError::isLink() const {
    return code == ELOOP;
}

bool SystemError::notRegular() const {
    return code == kNotRegular;
}

bool SystemError::interrupted() const {
    return code == EINTR;
}

bool SystemError::notPermitted() const {
    return code == EACCES || code == EPERM || code == EROFS;
}

bool SystemError::deviceFailed() const {
    return code == ENOSPC || code == EDQUOT || code == EIO;
}

// O_EXCL makes open fail with EEXIST when the name is taken, even by a dangling link. The umask
// still trims mode: 0666 under umask 022 creates 0644.
Handle CreateNewFile(const QByteArray& path, unsigned mode, SystemError& error) {
    return Opened(::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                         static_cast<mode_t>(mode)),
                  error);
}

Handle OpenForInspection(const QByteArray& path, SystemError& error) {
    return Opened(::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK), error);
}

Handle OpenRegularFile(const QByteArray& path, SystemError& error) {
    // lstat first, so that no device is ever opened (some act on open); fstat after, so that
    // nothing swapped in between is read either.
    struct stat status {};
    if (::lstat(path.constData(), &status) != 0) {
        error.code = errno;
        return kNoHandle;
    }
    if (!S_ISREG(status.st_mode)) {
        error.code = kNotRegular;
        return kNoHandle;
    }
    const Handle handle = Opened(
        ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY), error);
    if (handle != kNoHandle && (::fstat(handle, &status) != 0 || !S_ISREG(status.st_mode))) {
        ::close(handle);
        error.code = kNotRegular;
        return kNoHandle;
    }
    if (handle == kNoHandle && (error.code == ELOOP || error.code == ENXIO)) {
        error.code = kNotRegular;  // became a link or a socket meanwhile
    }
    return handle;
}

RecordFile ReadRecordFile(const QByteArray& path, std::int64_t limit) {
    RecordFile record;
    const Handle handle = OpenRegularFile(path, record.error);
    if (handle == kNoHandle) {
        record.state = record.error.code == ENOENT || record.error.code == ENOTDIR
                           ? RecordFile::State::Missing
                       : record.error.notRegular() ? RecordFile::State::NotRegular
                                                   : RecordFile::State::Unreadable;
        return record;
    }
    // One byte past the limit tells a file that grew past it from one that fits.
    QByteArray bytes = ReadUpTo(handle, limit + 1, record.error);
    ::close(handle);
    if (record.error) {
        record.state = RecordFile::State::Unreadable;
    } else if (bytes.size() > limit) {
        record.state = RecordFile::State::TooLarge;
        bytes.truncate(limit);
        record.bytes = std::move(bytes);
    } else {
        record.state = RecordFile::State::Read;
        record.bytes = std::move(bytes);
    }
    return record;
}

Handle OpenForReading(const QByteArray& path, SystemError& error) {
    return Opened(::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK), error);
}

// There is no O_TRUNC: the old contents stay until Truncate, and a shorter text written over them
// would leave their tail.
Handle OpenForWriting(const QByteArray& path, SystemError& error) {
    return Opened(::open(path.constData(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK), error);
}

Handle OpenFolder(const QByteArray& path, SystemError& error) {
    return Opened(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), error);
}

Handle OpenLockFile(const QByteArray& path, unsigned mode, SystemError& error) {
    const Handle handle =
        Opened(::open(path.constData(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK,
                      static_cast<mode_t>(mode)),
               error);
    struct stat status {};
    // The open handle is checked, not the path, so the file inspected is the one that will be
    // locked, even if the name changes hands meanwhile.
    if (handle != kNoHandle && (::fstat(handle, &status) != 0 || !S_ISREG(status.st_mode))) {
        ::close(handle);
        error.code = EINVAL;
        return kNoHandle;
    }
    return handle;
}

// The lock belongs to this opening of the file, so a second open in the same process is refused
// too. A lock held elsewhere shows as wouldBlock().
SystemError TryLockExclusive(Handle handle) {
    return Outcome(::flock(handle, LOCK_EX | LOCK_NB));
}

// Meant for after the lock is taken: the file may have been unlinked between open and lock, and a
// newcomer would then create and lock a different file under the same name.
bool IsStillLinked(Handle handle) {
    struct stat status {};
    return ::fstat(handle, &status) == 0 && status.st_nlink > 0;
}

std::int64_t ReadSome(Handle handle, std::span<unsigned char> bytes, SystemError& error) {
    for (;;) {
        const ssize_t got = ::read(handle, bytes.data(), bytes.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        error.code = got < 0 ? errno : 0;
        return got;
    }
}

std::int64_t ReadAt(Handle handle, std::int64_t offset, std::span<unsigned char> bytes,
                    SystemError& error) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::pread(handle, bytes.data() + done, bytes.size() - done,
                                    static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            error.code = errno;
            return -1;
        }
        if (got == 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    error = {};
    return static_cast<std::int64_t>(done);
}

SystemError WriteAt(Handle handle, std::int64_t offset, std::span<const unsigned char> bytes) {
    while (!bytes.empty()) {
        const ssize_t written =
            ::pwrite(handle, bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return {written < 0 ? errno : ENOSPC};
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
        offset += written;
    }
    return {};
}

// A write may take only part of the bytes: if 4 of 10 go out, the span shrinks to the last 6 and
// the loop goes on. After a failure, what was already written stays in the file.
SystemError WriteAll(Handle handle, std::span<const unsigned char> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(handle, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        // A result of 0 carries no errno, and retrying it could loop for ever.
        if (written <= 0) {
            return {written < 0 ? errno : ENOSPC};
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return {};
}

SystemError Resize(Handle handle, std::int64_t length) {
    return {::ftruncate(handle, static_cast<off_t>(length)) == 0 ? 0 : errno};
}

// With a limit of 100,000 the first request is for 65,536 bytes and, if that is filled, the next
// for 34,464. After an error the bytes read so far are still returned, so callers must look at
// error to tell a short file from a failed read.
QByteArray ReadUpTo(Handle handle, std::int64_t limit, SystemError& error) {
    QByteArray bytes;
    char buffer[64 * 1024];
    error = {};
    while (bytes.size() < limit) {
        const auto want = static_cast<std::size_t>(
            std::min<std::int64_t>(static_cast<std::int64_t>(sizeof buffer), limit - bytes.size()));
        const ssize_t got = ::read(handle, buffer, want);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            error.code = errno;
            break;
        }
        if (got == 0) {
            break;
        }
        bytes.append(buffer, got);
    }
    return bytes;
}

SystemError SetPermissions(Handle handle, unsigned mode) {
    return Outcome(::fchmod(handle, static_cast<mode_t>(mode)));
}

SystemError Flush(Handle handle) {
    return Outcome(::fsync(handle));
}

void FlushFolder(const QByteArray& folder) {
    SystemError error;
    const Handle dir = OpenFolder(folder, error);
    if (dir != kNoHandle) {
        ::fsync(dir);
        ::close(dir);
    }
}

SystemError StartWriteBack(Handle handle) {
    if (::sync_file_range(handle, 0, 0, SYNC_FILE_RANGE_WRITE) == 0) {
        return {};
    }
    const int error = errno;
    return {error == ENOSYS || error == EINVAL || error == ESPIPE || error == EOPNOTSUPP ? 0
                                                                                         : error};
}

SystemError FlushFileSystems(const QList<QByteArray>& folders) {
    std::vector<dev_t> flushed;
    for (const QByteArray& folder : folders) {
        SystemError error;
        const Handle dir = OpenFolder(folder, error);
        if (dir == kNoHandle) {
            return error;
        }
        struct stat status {};
        if (::fstat(dir, &status) == 0 &&
            std::find(flushed.begin(), flushed.end(), status.st_dev) != flushed.end()) {
            ::close(dir);
            continue;
        }
        flushed.push_back(status.st_dev);
        const int result = ::syncfs(dir);
        const int syncError = errno;
        ::close(dir);
        if (result != 0) {
            return {syncError};
        }
    }
    return {};
}

SystemError Truncate(Handle handle) {
    if (::ftruncate(handle, 0) != 0) {
        return {errno};
    }
    // ftruncate leaves the position alone; without the seek, a write at old position 100 would put
    // 100 zero bytes before the new data.
    return {::lseek(handle, 0, SEEK_SET) == 0 ? 0 : errno};
}

std::int64_t Seek(Handle handle, std::int64_t offset, int whence) {
    return ::lseek(handle, static_cast<off_t>(offset), whence);
}

std::int64_t Position(Handle handle) {
    return ::lseek(handle, 0, SEEK_CUR);
}

// Accepts kNoHandle, so the result of a failed open can be passed without a test.
void Close(Handle handle) {
    if (handle != kNoHandle) {
        ::close(handle);
    }
}

bool MayWriteInFolder(const QByteArray& path) {
    struct stat status {};
    if (::stat(path.constData(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        return false;
    }
    // The effective user's rights, as the kernel will judge the writes themselves.
    return ::faccessat(AT_FDCWD, path.constData(), W_OK | X_OK, AT_EACCESS) == 0;
}

// An existing file at to is replaced in one step; between two file systems the call fails and
// copies nothing.
SystemError Rename(const QByteArray& from, const QByteArray& to) {
    return Outcome(::rename(from.constData(), to.constData()));
}

SystemError HardLink(const QByteArray& from, const QByteArray& to) {
    return Outcome(::linkat(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), 0));
}

SystemError Remove(const QByteArray& path) {
    return Outcome(::unlink(path.constData()));
}

namespace {

PathStatus StatusFrom(const struct stat& status) {
    return {.exists = true,
            .isFolder = S_ISDIR(status.st_mode),
            .isRegularFile = S_ISREG(status.st_mode),
            .isLink = S_ISLNK(status.st_mode),
            .permissions = static_cast<unsigned>(status.st_mode & 0777),
            .size = static_cast<std::int64_t>(status.st_size),
            .modified = static_cast<std::int64_t>(status.st_mtim.tv_sec)};
}

}  // namespace

std::optional<QHash<QByteArray, EntryKind>> FolderEntries(const QByteArray& path,
                                                          SystemError& error) {
    DIR* folder = ::opendir(path.constData());
    if (folder == nullptr) {
        error.code = errno;
        return std::nullopt;
    }
    QHash<QByteArray, EntryKind> entries;
    errno = 0;
    while (const dirent* entry = ::readdir(folder)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..") {
            entries.insert(name, entry->d_type == DT_REG   ? EntryKind::RegularFile
                                 : entry->d_type == DT_DIR ? EntryKind::Folder
                                 : entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN
                                     ? EntryKind::Unknown
                                     : EntryKind::Other);
        }
        errno = 0;
    }
    error.code = errno;
    ::closedir(folder);
    if (error) {
        return std::nullopt;
    }
    return entries;
}

// A path that cannot be looked up, for instance for want of search permission on a folder, gives
// exists = false just like a missing one.
PathStatus StatusOf(const QByteArray& path) {
    struct stat status {};
    return ::lstat(path.constData(), &status) == 0 ? StatusFrom(status) : PathStatus{};
}

PathStatus StatusOfOpen(Handle handle) {
    struct stat status {};
    return ::fstat(handle, &status) == 0 ? StatusFrom(status) : PathStatus{};
}

// "/a/b" gives "/a", "/a" gives "/" and "a" gives ".".
QByteArray FolderOf(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    return slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.first(slash);
}

}  // namespace corvana::fs
