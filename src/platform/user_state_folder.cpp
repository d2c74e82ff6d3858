/*
 * Works out, and on request makes, the folder that holds one user's state for one program folder.
 * The state home comes from the environment, the last level from the program folder's canonical
 * path, turned into a single file name. Looking up changes nothing on disk; making repeats the
 * lookup, then creates the missing levels from the top down.
 */
#include "platform/user_state_folder.h"

#include "platform/file_system.h"
#include "signatures/sha256.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <cerrno>

namespace corvana {

namespace {

constexpr qsizetype kNameLimit = 200;

QString StateHome() {
    const QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.startsWith(u'/')) {
        return QDir::cleanPath(state);
    }
    const QString home = qEnvironmentVariable("HOME");
    return home.startsWith(u'/') ? QDir::cleanPath(home + QStringLiteral("/.local/state"))
                                 : QString();
}

bool IsNameByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
}

// Makes one level with mode 0700 unless it is there; false when it is no folder (or a link).
bool MakeLevel(const QString& path, QString& why) {
    const QByteArray native = QFile::encodeName(path);
    // A level that is already there passes and keeps its mode; the check below still decides
    // whether it is a folder.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        why = QStringLiteral("Cannot create %1: %2")
                  .arg(QDir::toNativeSeparators(path), fs::SystemError{errno}.message());
        return false;
    }
    if (!fs::StatusOf(native).isFolder) {
        why = QStringLiteral("%1 is not a folder").arg(QDir::toNativeSeparators(path));
        return false;
    }
    return true;
}

}  // namespace

QString UserStateFolderName(const QString& canonicalProgramFolder) {
    const QByteArray path = QFile::encodeName(canonicalProgramFolder);
    QByteArray name;
    for (const char c : path) {
        if (IsNameByte(c)) {
            name += c;
        } else {
            // The cast keeps bytes from 0x80 up from counting as negative; padding makes byte 0x0A
            // "%0A". "%" is itself escaped, so two different paths never share an escaped name.
            name += '%' + QByteArray::number(static_cast<unsigned char>(c), 16)
                              .rightJustified(2, '0')
                              .toUpper();
        }
    }
    // Measured after escaping, where one byte can become three: 70 escaped bytes already make 210
    // and get the hashed name.
    if (name.size() > kNameLimit) {
        name = "sha256-" + Sha256::Of(path).toHex();
    }
    return QString::fromLatin1(name);
}

QString UserStateFolder(const QString& programFolder) {
    const QString home = StateHome();
    // Links are resolved, so an installation reached by two paths has one state folder.
    const QString canonical = QFileInfo(programFolder).canonicalFilePath();
    if (home.isEmpty() || canonical.isEmpty()) {
        return {};
    }
    return home + QStringLiteral("/corvana6/") + UserStateFolderName(canonical);
}

QString MakeUserStateFolder(const QString& programFolder, QString& why) {
    const QString folder = UserStateFolder(programFolder);
    if (folder.isEmpty()) {
        why =
            StateHome().isEmpty()
                ? QStringLiteral("No folder for this user's state is known (HOME is not set)")
                : QStringLiteral("%1 is not a folder").arg(QDir::toNativeSeparators(programFolder));
        return {};
    }
    // The levels above the state home are the user's own business: made as mkpath makes them.
    const QString home = StateHome();
    if (!QFileInfo(home).isDir()) {
        if (!QDir().mkpath(home)) {
            why = QStringLiteral("Cannot create %1").arg(QDir::toNativeSeparators(home));
            return {};
        }
        // Only a state home made just now is narrowed to its owner; one that was there keeps its
        // permissions.
        QFile::setPermissions(home, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    const QString suite = home + QStringLiteral("/corvana6");
    // The order matters: mkdir makes a single level, so the parent must come first, and the first
    // failure leaves its reason in why.
    if (!MakeLevel(suite, why) || !MakeLevel(folder, why)) {
        return {};
    }
    return folder;
}

}  // namespace corvana
