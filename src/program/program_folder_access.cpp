/*
 * Turns the question whether a folder can be written into a sentence for the user, or into an
 * empty optional when it can. The write test comes from SystemServices; the text builders check
 * nothing themselves. The download check hands over to the program folder's check when both
 * settings name one folder.
 */
#include "program/program_folder_access.h"

#include "core/paths.h"
#include "platform/system_services.h"

#include <QDir>

#include <QFileInfo>

namespace corvana {

QString ProgramFolderNotWritableText(const QString& folder, const QString& owner) {
    // An owner that is not known arrives as an empty string, and the advice still reads whole:
    // "Run the checker as the folder's owner."
    const QString asOwner = owner.isEmpty()
                                ? QStringLiteral("as the folder's owner")
                                : QStringLiteral("as %1, the folder's owner").arg(owner);
    return QStringLiteral(
               "The program folder %1 cannot be written by this user, so updates "
               "cannot be installed there.")
               .arg(folder) +
           u'\r' +
           QStringLiteral(
               "Run the checker %1. A suite installed from the package in /opt/corvana6 "
               "is updated by an administrator.")
               .arg(asOwner);
}

std::optional<QString> ProgramFolderWriteProblem(const SystemServices& system,
                                                 const QString& programFolder) {
    if (system.isFolderWritable(programFolder)) {
        return std::nullopt;
    }
    return ProgramFolderNotWritableText(programFolder, QFileInfo(programFolder).owner());
}

QString DownloadFolderNotWritableText(const QString& folder) {
    return QStringLiteral(
               "The download folder %1 cannot be written by this user, so archives cannot be "
               "downloaded there.")
        .arg(folder);
}

QString FolderNotWritableStatusText(const QString& folder) {
    return QStringLiteral("%1 cannot be written by this user").arg(folder);
}

std::optional<QString> DownloadFolderWriteProblem(const SystemServices& system,
                                                  const QString& downloadFolder,
                                                  const QString& programFolder) {
    // Compares spelling, not the disk: "/opt/corvana6/" and "/opt/corvana6/." both become
    // "/opt/corvana6", while a symbolic link to the program folder counts as a different folder.
    if (QDir::cleanPath(downloadFolder) == QDir::cleanPath(programFolder)) {
        return ProgramFolderWriteProblem(system, programFolder);
    }
    if (system.isFolderWritable(downloadFolder)) {
        return std::nullopt;
    }
    return DownloadFolderNotWritableText(downloadFolder);
}

}  // namespace corvana
