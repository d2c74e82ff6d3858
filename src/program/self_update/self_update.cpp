/*
 * Replaces the program file with a new copy waiting under the same name in its temp folder, then
 * runs it. RunNewCopyIfWaiting has PutNewCopyInPlace test the copy, save the installed file as
 * temp/NAME.old and rename the copy over it; then it replaces the process. An environment variable
 * tells the new process that it is the new copy, and it deletes the saved file. The steps before
 * the rename leave the program file's content alone; if the new copy cannot be run after it,
 * RestoreOldCopy moves the saved file back.
 */
#include "program/self_update/self_update.h"

#include "archives/part_files.h"
#include "core/errors.h"
#include "core/paths.h"
#include "platform/child_process.h"
#include "platform/file_system.h"
#include "platform/process_image.h"
#include "program/command_line_options.h"
#include "program/run_log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <optional>

namespace corvana {
namespace {

QByteArray Native(const QString& path) {
    return QFile::encodeName(path);
}

QString Shown(const QString& path) {
    return QDir::toNativeSeparators(path);
}

// e_ident's class and data bytes and e_machine: what makes an ELF file run on a machine.
struct ElfIdentity {
    unsigned char elfClass = 0;
    unsigned char data = 0;
    unsigned machine = 0;

    bool operator==(const ElfIdentity&) const = default;
};

// Needs the first 20 bytes: 16 of e_ident, 2 of the file type, then e_machine at 18 and 19. A
// shorter file, another magic, or a class or data byte other than 1 or 2 gives none.
std::optional<ElfIdentity> ElfIdentityOf(const QString& path) {
    fs::SystemError error;
    const fs::Handle fd = fs::OpenForInspection(Native(path), error);
    if (fd == fs::kNoHandle) {
        return std::nullopt;
    }
    const fs::PathStatus status = fs::StatusOf(Native(path));
    // Anything but a regular file is not read at all; its empty header then fails the length test
    // below.
    const QByteArray header = status.isRegularFile ? fs::ReadUpTo(fd, 20, error) : QByteArray();
    fs::Close(fd);
    // The magic is written as two literals because in one the E would be taken as a further hex
    // digit of \x7f.
    if (error || header.size() < 20 ||
        !header.startsWith("\x7f"
                           "ELF")) {
        return std::nullopt;
    }
    const auto byte = [&](int at) { return static_cast<unsigned char>(header[at]); };
    const ElfIdentity identity{byte(4), byte(5), 0};
    if ((identity.elfClass != 1 && identity.elfClass != 2) ||
        (identity.data != 1 && identity.data != 2)) {
        return std::nullopt;
    }
    // The file's own byte order decides how the two bytes join: 3E 00 with data 1 and 00 3E with
    // data 2 both give 62.
    const unsigned machine =
        identity.data == 1 ? byte(18) | (byte(19) << 8) : (byte(18) << 8) | byte(19);
    return ElfIdentity{identity.elfClass, identity.data, machine};
}

QString TempFolderOf(const QString& programFile) {
    return QFileInfo(programFile).absolutePath() + QStringLiteral("/temp");
}

// Copies the file at from to to through a part file: to is whole or as it was.
void CopyWhole(const QString& from, const QString& to, unsigned mode) {
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly)) {
        throw EFOpenError(
            QStringLiteral("Cannot read %1: %2").arg(Shown(from), source.errorString()));
    }
    PartFile part(QFileInfo(to).absolutePath(), mode);
    for (;;) {
        const QByteArray chunk = source.read(256 * 1024);
        if (chunk.isEmpty()) {
            break;
        }
        part.Write({reinterpret_cast<const unsigned char*>(chunk.constData()),
                    static_cast<std::size_t>(chunk.size())});
    }
    // An empty chunk ends the loop at the end of the file and on a read error alike. Without this
    // test a failed read would commit a cut file as a whole one.
    if (source.error() != QFileDevice::NoError) {
        throw EFOpenError(
            QStringLiteral("Cannot read %1: %2").arg(Shown(from), source.errorString()));
    }
    part.SetMode(mode);
    part.CommitAs(to);
}

void SetPermissionsOf(const QString& path, unsigned mode) {
    fs::SystemError error;
    const fs::Handle fd = fs::OpenForInspection(Native(path), error);
    if (fd == fs::kNoHandle) {
        throw EInOutError(QStringLiteral("Cannot open %1: %2").arg(Shown(path), error.message()));
    }
    // The result is kept until the handle is closed, so that the throw below does not leave it
    // open.
    error = fs::SetPermissions(fd, mode);
    fs::Close(fd);
    if (error) {
        throw EInOutError(QStringLiteral("Cannot set the permissions of %1: %2")
                              .arg(Shown(path), error.message()));
    }
}

// What the copy did when run with --self-test, in words; empty when it answered as a checker.
QString SelfTestFailure(const QString& copy, std::chrono::milliseconds limit) {
    const process::ChildRun run =
        process::RunToEnd(copy, {QString::fromLatin1(kSelfTestOption)}, limit);
    switch (run.end) {
        case process::ChildRun::End::NotStarted:
            return QStringLiteral("it could not be run: %1").arg(run.error);
        case process::ChildRun::End::TimedOut:
            // Rounds up to whole seconds: 10000 ms gives 10, and 1500 ms gives 2499 / 1000 = 2.
            return QStringLiteral("no answer within %1 s").arg((limit.count() + 999) / 1000);
        case process::ChildRun::End::Signalled:
            return QStringLiteral("ended by signal %1").arg(run.code);
        case process::ChildRun::End::Exited:
            break;
    }
    if (run.code != 0) {
        return QStringLiteral("exit code %1").arg(run.code);
    }
    // Exit code 0 alone proves little, so the output must also be exactly one line that starts
    // with the checker's name; a second line or a missing newline at the end counts as no answer.
    const bool answered = run.output.startsWith("Corvana_version_check6 ") &&
                          run.output.endsWith('\n') && run.output.count('\n') == 1;
    return answered ? QString() : QStringLiteral("exit code 0 without the self-test's answer");
}

}  // namespace

QString NewCopyDidNotStartText(const QString& why) {
    return QStringLiteral(
               "The new checker in temp did not start (%1); the installed checker carries on.")
        .arg(why);
}

UpdaterTempFolder PrepareUpdaterTempFolder(const QString& programFolder) {
    const QString path = QDir(programFolder).absolutePath() + QStringLiteral("/temp");
    fs::PathStatus status = fs::StatusOf(Native(path));
    // The status is looked up again after a successful mkdir; after a failed one it still says
    // that nothing exists, which leads to the error below.
    if (!status.exists && QDir().mkdir(path)) {
        status = fs::StatusOf(Native(path));
    }
    if (!status.exists) {
        return {{}, QStringLiteral("Could not create\r%1").arg(Shown(path))};
    }
    if (!status.isFolder) {
        return {{},
                QStringLiteral("%1 is not a folder of the program folder: the checker's new copy "
                               "is not put there")
                    .arg(Shown(path))};
    }
    return {path, {}};
}

bool IsExecutableForThisMachine(const QString& path, const QString& reference) {
    const std::optional<ElfIdentity> candidate = ElfIdentityOf(path);
    const std::optional<ElfIdentity> running = ElfIdentityOf(reference);
    // Both files must have an identity. Comparing the optionals themselves would call two files
    // that are not ELF equal.
    return candidate && running && *candidate == *running;
}

// Looks at the kinds of the folder and the file and no further, so a path returned here can still
// be refused by PutNewCopyInPlace's ELF test or self-test.
QString WaitingNewCopy(const QString& programFile) {
    const QString temp = TempFolderOf(programFile);
    const QString waiting = temp + u'/' + FileNamePart(programFile);
    const bool waits =
        fs::StatusOf(Native(temp)).isFolder && fs::StatusOf(Native(waiting)).isRegularFile;
    return waits ? waiting : QString();
}

NewCopyOutcome PutNewCopyInPlace(const QString& programFile,
                                 std::chrono::milliseconds selfTestLimit) {
    const QString temp = TempFolderOf(programFile);
    const QString name = FileNamePart(programFile);
    const QString waiting = temp + u'/' + name;
    const fs::PathStatus tempStatus = fs::StatusOf(Native(temp));
    const fs::PathStatus copy = fs::StatusOf(Native(waiting));
    // The ordinary start: with nothing waiting the outcome is None, without a reason, and
    // RunNewCopyIfWaiting logs nothing.
    if (!tempStatus.exists || !copy.exists) {
        return {};
    }
    if (!tempStatus.isFolder) {
        return {NewCopyState::LeftWaiting, QStringLiteral("%1 is not a folder").arg(Shown(temp))};
    }
    if (!copy.isRegularFile || !IsExecutableForThisMachine(waiting, programFile)) {
        return {NewCopyState::LeftWaiting,
                QStringLiteral("%1 is not an executable for this machine: left where it is")
                    .arg(Shown(waiting))};
    }
    // The installed file's permissions go to the new copy and, further down, to the saved old one.
    // They must be set before the self-test, because the copy cannot be run without an execute
    // bit.
    const fs::PathStatus running = fs::StatusOf(Native(programFile));
    const unsigned mode = running.isRegularFile ? running.permissions : 0755;
    try {
        SetPermissionsOf(waiting, mode);  // the archive's bits say nothing of this system
    } catch (const Exception& error) {
        return {NewCopyState::Failed, error.message()};
    }
    // A copy that passes the ELF test may still not come up (a missing library, a cut file):
    // it goes in only after it answered, so that the working checker is never lost to it.
    if (const QString failure = SelfTestFailure(waiting, selfTestLimit); !failure.isEmpty()) {
        return {NewCopyState::DidNotStart, NewCopyDidNotStartText(failure)};
    }
    // The old file is copied rather than moved away, so that the program path goes on naming a
    // complete program until the rename below replaces it.
    try {
        CopyWhole(programFile, waiting + QStringLiteral(".old"), mode);
    } catch (const Exception& error) {
        return {NewCopyState::Failed, error.message()};
    }
    // On failure the new copy is still in temp, so a later call can try again and writes the .old
    // file anew.
    if (const fs::SystemError error = fs::Rename(Native(waiting), Native(programFile))) {
        return {
            NewCopyState::Failed,
            QStringLiteral("Cannot put %1 in place: %2").arg(Shown(programFile), error.message())};
    }
    // The rename changed the folder's entries, not the file's content, so it is the folder that
    // gets flushed.
    fs::FlushFolder(Native(QFileInfo(programFile).absolutePath()));
    return {NewCopyState::PutInPlace, {}};
}

// Moves the old file over the new copy, which is lost by this. Nothing is then waiting in temp, so
// the next start does not repeat the failed run.
bool RestoreOldCopy(const QString& programFile) {
    const QString old =
        TempFolderOf(programFile) + u'/' + FileNamePart(programFile) + QStringLiteral(".old");
    const fs::PathStatus status = fs::StatusOf(Native(old));
    // Rename returns an error that tests true on failure, so either half of the condition means
    // that nothing was put back.
    if (!status.isRegularFile || fs::Rename(Native(old), Native(programFile))) {
        return false;
    }
    fs::FlushFolder(Native(QFileInfo(programFile).absolutePath()));
    return true;
}

NewCopyOutcome RunNewCopyIfWaiting(const QString& programFile, const QList<QByteArray>& arguments,
                                   const RunLog& runLog) {
    if (programFile.isEmpty()) {
        return {};
    }
    // ReplaceProcess below sets this variable for the new copy. Clearing it keeps it from
    // processes started later, where a checker would take itself for the new copy and delete the
    // saved file.
    if (qEnvironmentVariableIsSet(kSelfUpdatedVariable)) {
        // This is the new copy, run once: it runs, so the old one is no longer needed.
        qunsetenv(kSelfUpdatedVariable);
        fs::Remove(Native(TempFolderOf(programFile) + u'/' + FileNamePart(programFile) +
                          QStringLiteral(".old")));
        return {};
    }
    // Can hold up the start for as long as the self-test may take, by default kSelfTestLimit.
    const NewCopyOutcome outcome = PutNewCopyInPlace(programFile);
    if (outcome.state == NewCopyState::LeftWaiting || outcome.state == NewCopyState::Failed ||
        outcome.state == NewCopyState::DidNotStart) {
        runLog.LogLine(outcome.reason);
    }
    if (outcome.state != NewCopyState::PutInPlace) {
        return outcome;
    }
    // A successful call does not return, so all that follows is the failure path, still running in
    // the old program's process.
    const fs::SystemError error =
        process::ReplaceProcess(programFile, arguments, kSelfUpdatedVariable, "1");
    const QString reason = QStringLiteral("Cannot run the new %1: %2; the old one is back")
                               .arg(Shown(programFile), error.message());
    runLog.LogLine(reason);
    RestoreOldCopy(programFile);
    return {NewCopyState::Failed, reason};
}

}  // namespace corvana
