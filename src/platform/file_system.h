#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>
#include <span>

// The file system as the updater uses it: every call that opens, locks, writes, flushes, renames
// or inspects a file goes through here, so that another system's layer replaces files in one
// place. Paths are the system's bytes (QFile::encodeName); failures come back as a SystemError,
// never as an exception.
namespace corvana::fs {

// A system error number; 0 is success.
struct SystemError {
    int code = 0;

    explicit operator bool() const { return code != 0; }
    // The system's text for the error.
    QString message() const;
    bool alreadyExists() const;
    bool wouldBlock() const;
    bool isLink() const;  // a symbolic link where none may be followed
    bool interrupted() const;
    bool notPermitted() const;  // no right to it, or a read-only file system
    bool notRegular() const;    // OpenRegularFile met something else than a regular file
    bool deviceFailed() const;  // the device's fault, not the file's: no space, quota, I/O error
};

// An open file; kNoHandle when none.
using Handle = int;
inline constexpr Handle kNoHandle = -1;

// What lstat says of a path, links not followed.
struct PathStatus {
    bool exists = false;
    bool isFolder = false;
    bool isRegularFile = false;
    bool isLink = false;
    unsigned permissions = 0;  // the mode's 0777 bits
    std::int64_t size = 0;
    std::int64_t modified = 0;  // seconds since 1970
};

// What a folder listing says of an entry without a look at it.
enum class EntryKind { RegularFile, Folder, Other, Unknown };  // Unknown: a link, or not said

// The entries of a folder (no "." or ".."), each by its name's bytes; nullopt with error when
// the folder cannot be listed.
std::optional<QHash<QByteArray, EntryKind>> FolderEntries(const QByteArray& path,
                                                          SystemError& error);

// Creates a new file for writing, never following a link and never opening an existing one.
Handle CreateNewFile(const QByteArray& path, unsigned mode, SystemError& error);
// Opens an existing file for reading without following a link or blocking on a FIFO.
Handle OpenForInspection(const QByteArray& path, SystemError& error);
// Opens an existing file for reading, links followed, without blocking on a FIFO.
Handle OpenForReading(const QByteArray& path, SystemError& error);
// Opens an existing file for writing at its start, never following a link nor blocking on a
// FIFO; nothing is created.
Handle OpenForWriting(const QByteArray& path, SystemError& error);
// Opens an existing regular file for reading; a link, FIFO, socket, device or folder is refused
// (notRegular() then) without being followed, blocked on or read.
Handle OpenRegularFile(const QByteArray& path, SystemError& error);

// What reading a small record file found: its bytes only when it is a regular file of at most
// the limit; a link, FIFO, socket, device or folder is NotRegular, never opened in a way that
// can block.
struct RecordFile {
    enum class State { Read, Missing, NotRegular, TooLarge, Unreadable };
    State state = State::Missing;
    QByteArray bytes;   // the whole file when Read; its first limit bytes when TooLarge
    SystemError error;  // why, when Unreadable

    bool read() const { return state == State::Read; }
};
// Reads the whole of the small record file at path (at most limit bytes).
RecordFile ReadRecordFile(const QByteArray& path, std::int64_t limit);

// Opens a folder, for flushing or locking it.
Handle OpenFolder(const QByteArray& path, SystemError& error);
// Opens a lock file for reading, creating it with mode when missing; never follows a link, never
// blocks on a FIFO, and refuses anything but a regular file.
Handle OpenLockFile(const QByteArray& path, unsigned mode, SystemError& error);
// Takes an exclusive advisory lock without waiting; held until the handle is closed.
SystemError TryLockExclusive(Handle handle);
// False once the file has been unlinked (another run took it).
bool IsStillLinked(Handle handle);
// Reads up to bytes.size() bytes; the count read (0 at the end), -1 on failure.
std::int64_t ReadSome(Handle handle, std::span<unsigned char> bytes, SystemError& error);
// Reads up to bytes.size() bytes at offset, the position unmoved; the count read (less only at
// the end), -1 on failure.
std::int64_t ReadAt(Handle handle, std::int64_t offset, std::span<unsigned char> bytes,
                    SystemError& error);
// Writes all of bytes at offset, the position unmoved; a device that takes nothing more reports
// ENOSPC.
SystemError WriteAt(Handle handle, std::int64_t offset, std::span<const unsigned char> bytes);
// Writes all of bytes; a device that takes nothing more reports ENOSPC.
SystemError WriteAll(Handle handle, std::span<const unsigned char> bytes);
// Cuts or extends the file to length bytes; the position stays.
SystemError Resize(Handle handle, std::int64_t length);
// Reads from the position on, at most limit bytes (the rest is not read); an error stops it.
QByteArray ReadUpTo(Handle handle, std::int64_t limit, SystemError& error);
// Sets the permission bits exactly (no umask).
SystemError SetPermissions(Handle handle, unsigned mode);
// Flushes the file's data to disk.
SystemError Flush(Handle handle);
// Flushes a folder's entries (makes a rename durable); file systems that cannot are no failure.
void FlushFolder(const QByteArray& folder);
// Starts writing the file's dirty pages to disk without waiting (FlushFileSystems waits);
// a file system that cannot start them is no failure: they go with that flush.
SystemError StartWriteBack(Handle handle);
// Waits until everything written in the folders' file systems is on disk, each file system
// flushed once; the first failure.
SystemError FlushFileSystems(const QList<QByteArray>& folders);
// Empties the file and moves its position to its start.
SystemError Truncate(Handle handle);
// Moves the position (whence as lseek's); -1 on failure.
std::int64_t Seek(Handle handle, std::int64_t offset, int whence);
// The current position; -1 on failure.
std::int64_t Position(Handle handle);
void Close(Handle handle);
// Renames from over to, atomically, in one file system.
SystemError Rename(const QByteArray& from, const QByteArray& to);
// A second name to for the file from (a link at from is not followed); to must not exist.
SystemError HardLink(const QByteArray& from, const QByteArray& to);
// Removes a file or link (never a folder's contents).
SystemError Remove(const QByteArray& path);
PathStatus StatusOf(const QByteArray& path);
// True when this process may create, replace and remove files in the folder at path (write and
// search permission by its effective user, ACLs and read-only mounts included).
bool MayWriteInFolder(const QByteArray& path);
// What fstat says of an open file.
PathStatus StatusOfOpen(Handle handle);
// lseek's whence values, named here so callers need no system header.
inline constexpr int kFromStart = 0;
inline constexpr int kFromCurrent = 1;
inline constexpr int kFromEnd = 2;

// The folder part of a native path ("." for none, "/" for the root).
QByteArray FolderOf(const QByteArray& path);

}  // namespace corvana::fs
