// The running program's image on Linux.
#include "platform/process_image.h"

#include <QFile>

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace corvana::process {

QString RunningProgramFile() {
    char buffer[4096];
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    // readlink cuts a long path silently, so a result that fills all 4096 bytes may be incomplete
    // and counts as unknown.
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof buffer) {
        return {};
    }
    return QFile::decodeName(QByteArray(buffer, length));
}

fs::SystemError ReplaceProcess(const QString& program, QList<QByteArray> arguments,
                               const QByteArray& name, const QByteArray& value) {
    const QByteArray path = QFile::encodeName(program);
    // These pointers lead into the byte arrays of the by-value arguments, which must stay
    // unchanged until execv; the null added last marks the list's end.
    std::vector<char*> argv;
    for (QByteArray& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    if (::setenv(name.constData(), value.constData(), 1) != 0) {
        return {errno};
    }
    ::execv(path.constData(), argv.data());
    // Saved first because unsetenv may overwrite errno.
    const int error = errno;
    ::unsetenv(name.constData());
    return {error};
}

}  // namespace corvana::process
