#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>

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
    DidNotStart,  // its self-test did not answer: left there, the old one carries on
    PutInPlace,   // it replaced the program file; the old one is temp/NAME.old
    Failed,       // it could not replace the program file, which stays as it was
};
struct NewCopyOutcome {
    NewCopyState state = NewCopyState::None;
    QString reason;  // for the run log, when not PutInPlace or None; DidNotStart's warning
};

// How long a new copy has to answer its self-test.
inline constexpr std::chrono::milliseconds kSelfTestLimit{10'000};

// The warning when the new copy did not come up; why is what it did ("exit code 127").
QString NewCopyDidNotStartText(const QString& why);

// The checker's new copy that the next start puts in place: temp/NAME beside programFile, when
// a regular file (no link) is there in a folder (no link); else empty.
QString WaitingNewCopy(const QString& programFile);

// Puts the complete new copy that a finished Install left in programFile's temp folder in
// place over programFile, keeping the old one as temp/NAME.old, once it answered --self-test
// within selfTestLimit (killed after it); otherwise it stays in temp (DidNotStart).
NewCopyOutcome PutNewCopyInPlace(const QString& programFile,
                                 std::chrono::milliseconds selfTestLimit = kSelfTestLimit);
// Puts temp/NAME.old back over programFile; false when it cannot.
bool RestoreOldCopy(const QString& programFile);

// The start's step after RecoverInstallation: a new copy put in place is run with arguments
// (the system's bytes, argv[0] first) and does not return; when it cannot be run the old one
// is restored and the start goes on. The new copy itself, once run, removes temp/NAME.old.
// What is left waiting gets a line in the run log; the outcome says what was done.
NewCopyOutcome RunNewCopyIfWaiting(const QString& programFile, const QList<QByteArray>& arguments,
                                   const RunLog& runLog);

}  // namespace corvana
