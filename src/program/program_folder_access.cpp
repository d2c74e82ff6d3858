/*
 * Asks the system whether the program folder can be written and, if not, builds the warning that
 * names the folder and its owner.
 */
#include "program/program_folder_access.h"

#include "platform/system_services.h"

#include <QFileInfo>

namespace corvana {

QString ProgramFolderNotWritableText(const QString& folder, const QString& owner) {
    // An empty owner gives "Run the checker as the folder's owner", so the sentence stays
    // complete.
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

QString ProgramFolderWriteProblem(const SystemServices& system, const QString& programFolder) {
    if (system.isFolderWritable(programFolder)) {
        return {};
    }
    // The owner is looked up only after the write test fails.
    return ProgramFolderNotWritableText(programFolder, QFileInfo(programFolder).owner());
}

}  // namespace corvana
