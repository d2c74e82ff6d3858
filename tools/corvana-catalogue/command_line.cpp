/*
 * Turns raw argument bytes into messages, exit codes, paths and file contents for the commands.
 * The printing helpers return an exit code, so a command can report and return in one statement.
 * Reading is layered: OpenRegularFile checks what it opened, ReadUpTo fills a buffer, and
 * ReadBoundedFile combines the two under a size limit. FileDescriptor and ReachablePath own their
 * descriptors and close them when they go out of scope.
 */
#include "command_line.h"

#include "core/huge_pages.h"

#include <QFile>
#include <QTextStream>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

QString SystemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

FileDescriptor::~FileDescriptor() {
    if (fd >= 0) {
        ::close(fd);
    }
}

bool AsksForHelp(const Arguments& arguments) {
    for (const QByteArray& argument : arguments) {
        if (argument == "--") {
            return false;
        }
        if (argument == "--help" || argument == "-h") {
            return true;
        }
    }
    return false;
}

int PrintUsage(const char* usage) {
    QTextStream(stdout) << usage;
    return ExitDone;
}

int UsageError(const char* command, const QString& problem, const char* usage) {
    QTextStream(stderr) << "corvana-catalogue " << command << ": " << problem << '\n' << usage;
    return ExitUsage;
}

int Fail(const char* command, int code, const QString& message) {
    QTextStream(stderr) << "corvana-catalogue " << command << ": " << message << '\n';
    return code;
}

QString ArgumentText(const QByteArray& argument) {
    return QFile::decodeName(argument);
}

bool IsTextName(const QByteArray& name) {
    return QFile::encodeName(QFile::decodeName(name)) == name;
}

ReachablePath::ReachablePath(const QByteArray& name) {
    // An empty name passes this test as well and leaves path() empty without a failed open, so a
    // caller has to tell the two cases apart by the name.
    if (IsTextName(name)) {
        path_ = QFile::decodeName(name);
        return;
    }
    // O_PATH needs no read permission on the target and works for folders too. The /proc path made
    // from the descriptor holds only while this object lives.
    fd_ = ::open(name.constData(), O_PATH | O_CLOEXEC);
    if (fd_ >= 0) {
        path_ = QStringLiteral("/proc/self/fd/%1").arg(fd_);
    }
}

ReachablePath::~ReachablePath() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

bool OpenRegularFile(const QByteArray& name, FileDescriptor& file, struct stat& status,
                     QString& problem) {
    file.fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (file.fd < 0 || ::fstat(file.fd, &status) != 0) {
        problem = SystemError(errno);
        return false;
    }
    // The type comes from the descriptor, not from the name, so the file checked is the one later
    // read.
    if (!S_ISREG(status.st_mode)) {
        problem = QStringLiteral("not a regular file");
        return false;
    }
    return true;
}

qsizetype ReadUpTo(int fd, char* buffer, qsizetype size, QString& problem) {
    qsizetype used = 0;
    while (used < size) {
        const ssize_t got = ::read(fd, buffer + used, static_cast<std::size_t>(size - used));
        // A signal arrived before any byte did: used still stands, and the same remainder is asked
        // for again.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            problem = SystemError(errno);
            return -1;
        }
        if (got == 0) {
            break;
        }
        used += got;
    }
    return used;
}

std::optional<QByteArray> ReadPageFile(const QByteArray& name, QString& problem) {
    return ReadBoundedFile(name, MaxPageBytes, problem);
}

std::optional<QByteArray> ReadBoundedFile(const QByteArray& name, qint64 limit, QString& problem) {
    FileDescriptor file;
    struct stat status {};
    if (!OpenRegularFile(name, file, status, problem)) {
        return std::nullopt;
    }
    // The shift turns bytes into whole MiB: 67108864 >> 20 is 64.
    const QString tooLarge = QStringLiteral("larger than %1 MiB").arg(limit >> 20);
    if (status.st_size > limit) {
        problem = tooLarge;
        return std::nullopt;
    }
    // Read one byte past the cap, so a file that grows while it is read is caught too.
    QByteArray bytes(static_cast<qsizetype>(status.st_size) + 1, Qt::Uninitialized);
    corvana::AdviseHugePages(bytes.data(), static_cast<std::size_t>(bytes.size()));
    qsizetype used = 0;
    while (true) {
        const qsizetype got = ReadUpTo(file.fd, bytes.data() + used, bytes.size() - used, problem);
        if (got < 0) {
            return std::nullopt;
        }
        used += got;
        if (used < bytes.size()) {
            break;  // the file ended
        }
        if (used > limit) {
            problem = tooLarge;
            return std::nullopt;
        }
        // A file that reports size 0 yet has content starts with a 1-byte buffer, which grows to
        // 4098 bytes, then 12292, and at most to limit + 1. As used is no more than limit here,
        // the buffer gains room every time; without that, ReadUpTo would return 0 and the loop
        // would not end.
        bytes.resize(std::min<qsizetype>(used * 2 + 4096, limit + 1));
    }
    bytes.truncate(used);
    return bytes;
}
