/*
 * Gives each program folder a state folder of its own under the user's home or XDG_STATE_HOME,
 * named after the program folder's resolved path, so that reaching it through a symbolic link
 * finds the same state.
 */
#include "program/user_state.h"

#include <QDir>
#include <QFileInfo>

namespace corvana {

namespace {

// The program folder's canonical path with every byte but a letter, digit, ".", "_" or "-" as
// %XX: one folder name per program folder.
QString FolderNameFor(const QString& canonicalFolder) {
    // Slashes are encoded too, which makes the whole path one folder name: /opt/cv becomes
    // %2Fopt%2Fcv. The tilde is listed because toPercentEncoding would otherwise leave it as it
    // is.
    return QString::fromLatin1(
        QFile::encodeName(canonicalFolder).toPercentEncoding(QByteArray(), QByteArray("~")));
}

}  // namespace

QString BrakeStateFolder(const QString& programFolder, QString& why) {
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    // An unset, empty or relative variable ends up here as well, and the home folder is used
    // instead.
    if (!QDir::isAbsolutePath(base)) {
        const QString home = QDir::homePath();
        if (home.isEmpty() || home == QStringLiteral("/")) {
            why = QStringLiteral("no home folder is known");
            return {};
        }
        base = home + QStringLiteral("/.local/state");
    }
    const QString canonical = QFileInfo(programFolder).canonicalFilePath();
    if (canonical.isEmpty()) {
        why = QStringLiteral("the program folder %1 does not exist").arg(programFolder);
        return {};
    }
    const QString folder =
        QDir(base).filePath(QStringLiteral("corvana6/") + FolderNameFor(canonical));
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir()) {
        why = QStringLiteral("Cannot make the folder %1").arg(folder);
        return {};
    }
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return folder;
}

}  // namespace corvana
