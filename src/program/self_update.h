#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace corvana {

class RunLog;

// Set in the environment of the new copy that the start ran, so that it runs once.
inline constexpr char kSelfUpdatedVariable[] = "CORVANA_CHECKER_UPDATED";

// The folder where the checker's new copy waits, or why it cannot be used.
struct UpdaterTempFolder {
    QString path;   // programFolder + "/temp", no trailing "/"; empty on error
    QString error;  // names the folder
};

// programFolder's "temp", made when missing; anything there but a folder (a symbolic link is
// one) is an error naming it, and never followed.
UpdaterTempFolder PrepareUpdaterTempFolder(const QString& programFolder);

// True when path is an ELF file of the class, byte order and machine of reference's ELF header.
bool IsExecutableForThisMachine(const QString& path, const QString& reference);

// What the start did with a copy waiting in temp.
enum class NewCopyState {
    None,         // nothing waits (or this is the new copy, just run)
    LeftWaiting,  // not an executable for this machine, or temp is no folder: left there
    PutInPlace,   // it replaced the program file; the old one is temp/NAME.old
    Failed,       // it could not replace the program file, which stays as it was
};
struct NewCopyOutcome {
    NewCopyState state = NewCopyState::None;
    QString reason;  // for the run log, when not PutInPlace or None
};

// Puts the complete new copy that a finished Install left in programFile's temp folder in
// place over programFile, keeping the old one as temp/NAME.old. It does not run it.
NewCopyOutcome PutNewCopyInPlace(const QString& programFile);
// Puts temp/NAME.old back over programFile; false when it cannot.
bool RestoreOldCopy(const QString& programFile);

// The start's step after RecoverInstallation: a new copy put in place is run with arguments
// (the system's bytes, argv[0] first) and does not return; when it cannot be run the old one
// is restored and the start goes on. The new copy itself, once run, removes temp/NAME.old.
// What is left waiting gets a line in the run log.
void RunNewCopyIfWaiting(const QString& programFile, const QList<QByteArray>& arguments,
                         const RunLog& runLog);

}  // namespace corvana
