#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

#include <sys/stat.h>

// The command line as the system gave it: file names stay bytes, so that names which are not
// valid in the locale's encoding are still found.
using Arguments = QList<QByteArray>;

// Exit codes shared by the commands.
constexpr int ExitDone = 0;
constexpr int ExitFailed = 1;
constexpr int ExitUsage = 2;
constexpr int ExitCannotRead = 3;

// Largest page parse and plan read, the same cap as the checker's catalogue fetch.
constexpr qint64 MaxPageBytes = 64 * 1024 * 1024;

// True when "--help" or "-h" stands among the options (before a "--"), wherever it stands.
bool AsksForHelp(const Arguments& arguments);

// Prints usage on standard output and returns ExitDone.
int PrintUsage(const char* usage);

// Prints "corvana-catalogue COMMAND: PROBLEM" and the command's usage on standard error;
// returns ExitUsage.
int UsageError(const char* command, const QString& problem, const char* usage);

// Prints "corvana-catalogue COMMAND: MESSAGE" on standard error; returns code.
int Fail(const char* command, int code, const QString& message);

// The argument as text for messages and comparisons.
QString ArgumentText(const QByteArray& argument);

// True when the name decodes to text that encodes back to the same bytes.
bool IsTextName(const QByteArray& name);

// A path text that reaches the file or folder named by the given bytes: the decoded name, or
// (for a name the locale's encoding cannot carry) the name held open through /proc/self/fd.
class ReachablePath {
public:
    explicit ReachablePath(const QByteArray& name);
    ~ReachablePath();
    ReachablePath(const ReachablePath&) = delete;
    ReachablePath& operator=(const ReachablePath&) = delete;

    // The path for the file functions; empty when the name could not be opened.
    const QString& path() const { return path_; }

private:
    QString path_;
    int fd_ = -1;
};

// The system's text for an errno value.
QString SystemError(int error);

// Closes a descriptor on every path.
struct FileDescriptor {
    int fd = -1;
    ~FileDescriptor();
};

// Opens a regular file for reading, without waiting on a FIFO that has no writer; false with the
// reason in `problem` ("not a regular file", the system's error) otherwise.
bool OpenRegularFile(const QByteArray& name, FileDescriptor& file, struct stat& status,
                     QString& problem);

// Reads until the buffer is full or the file ends: the count read, or -1 with the system's error
// in `problem`. Writes nowhere but the buffer, so a caller can wipe what it read.
qsizetype ReadUpTo(int fd, char* buffer, qsizetype size, QString& problem);

// The bytes of a regular file of at most limit bytes; nullopt with the reason in `problem`
// ("not a regular file", "larger than N MiB", the system's error) otherwise.
std::optional<QByteArray> ReadBoundedFile(const QByteArray& name, qint64 limit, QString& problem);

// ReadBoundedFile with the limit MaxPageBytes.
std::optional<QByteArray> ReadPageFile(const QByteArray& name, QString& problem);
