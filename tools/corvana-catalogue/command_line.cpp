#include "command_line.h"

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
    if (IsTextName(name)) {
        path_ = QFile::decodeName(name);
        return;
    }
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

std::optional<QByteArray> ReadPageFile(const QByteArray& name, QString& problem) {
    // Non-blocking, so that opening a FIFO without a writer does not wait.
    FileDescriptor file{::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)};
    if (file.fd < 0) {
        problem = SystemError(errno);
        return std::nullopt;
    }
    struct stat status {};
    if (::fstat(file.fd, &status) != 0) {
        problem = SystemError(errno);
        return std::nullopt;
    }
    if (!S_ISREG(status.st_mode)) {
        problem = QStringLiteral("not a regular file");
        return std::nullopt;
    }
    const QString tooLarge = QStringLiteral("larger than %1 MiB").arg(MaxPageBytes >> 20);
    if (status.st_size > MaxPageBytes) {
        problem = tooLarge;
        return std::nullopt;
    }
    // Read one byte past the cap, so a file that grows while it is read is caught too.
    QByteArray bytes(static_cast<qsizetype>(status.st_size) + 1, Qt::Uninitialized);
    qsizetype used = 0;
    while (true) {
        if (used == bytes.size()) {
            if (used > MaxPageBytes) {
                problem = tooLarge;
                return std::nullopt;
            }
            bytes.resize(std::min<qsizetype>(used * 2 + 4096, MaxPageBytes + 1));
        }
        const ssize_t got = ::read(file.fd, bytes.data() + used, bytes.size() - used);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            problem = SystemError(errno);
            return std::nullopt;
        }
        if (got == 0) {
            break;
        }
        used += got;
    }
    bytes.truncate(used);
    return bytes;
}
