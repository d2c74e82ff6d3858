/*
 * Takes back the last Install from its undo record. Every destination is checked before anything
 * is staged, so one path outside the program and documents folders refuses the whole rollback. The
 * kept copies then go through one transaction, and only after its commit are the added files
 * deleted, the undo record dropped and the release's serial stored as skipped. An error while
 * staging or committing returns before those last steps, which leaves the undo record in place for
 * another try.
 */
#include "program/unattended/rollback_run.h"

#include "archives/install_transaction.h"
#include "archives/install_undo.h"
#include "archives/part_files.h"
#include "core/errors.h"
#include "core/paths.h"
#include "platform/file_system.h"
#include "platform/user_state_folder.h"
#include "program/checker_setup.h"
#include "program/command_line_options.h"
#include "program/unattended/run_record.h"

#include <QDir>
#include <QFile>

#include <vector>

namespace corvana {

namespace {

// True when path lies in folder or below it.
bool IsInside(const QByteArray& path, const QString& folder) {
    if (folder.isEmpty()) {
        return false;  // not the current folder
    }
    // The trailing delimiter keeps sibling folders out: with folder "/opt/app", the path
    // "/opt/app2/x" does not start with "/opt/app/".
    const QByteArray root = QFile::encodeName(WithTrailingDelimiter(QDir(folder).absolutePath()));
    // The test compares bytes and resolves nothing, so "/opt/app/../x" would pass on its prefix
    // alone; the second condition turns it down.
    return path.startsWith(root) && !path.contains("/../");
}

// Stages the kept bytes beside their destination; throws the part file's error.
void StageKeptCopy(InstallTransaction& transaction, const UndoEntry& entry) {
    fs::SystemError error;
    const fs::Handle in = fs::OpenForInspection(entry.kept, error);
    if (in == fs::kNoHandle) {
        throw EFOpenError(QStringLiteral("Cannot open the kept copy of %1: %2")
                              .arg(QFile::decodeName(entry.destination), error.message()));
    }
    // Taken from the open handle, so the permissions belong to the very file whose bytes are
    // copied.
    const fs::PathStatus status = fs::StatusOfOpen(in);
    // Only the owner can open the part while it fills; the kept copy's own permissions are set
    // once all bytes are in.
    std::unique_ptr<PartFile> part =
        transaction.createPart(QFile::decodeName(fs::FolderOf(entry.destination)), 0600);
    std::vector<unsigned char> buffer(1 << 16);
    for (;;) {
        const std::int64_t read = fs::ReadSome(in, buffer, error);
        if (read < 0) {
            fs::Close(in);
            throw EInOutError(QStringLiteral("Cannot read the kept copy of %1: %2")
                                  .arg(QFile::decodeName(entry.destination), error.message()));
        }
        if (read == 0) {
            break;
        }
        part->Write({buffer.data(), static_cast<std::size_t>(read)});
    }
    fs::Close(in);
    part->SetMode(status.permissions);
    part->Flush();
    transaction.stage(std::move(part), QFile::decodeName(entry.destination));
}

void RecordSkipped(const QString& programFolder, std::int64_t serial) {
    const QString folder = RunRecordFolder(programFolder, [&] {
        QString why;
        return MakeUserStateFolder(programFolder, why);
    });
    // WriteRunRecord replaces the whole file, so the record is read first to carry over the last
    // outcomes, the pending files and the rollout.
    RunRecord record = ReadRunRecord(folder);
    record.skippedSerial = serial;
    WriteRunRecord(folder, record);
}

}  // namespace

int RunRollback(const UnattendedEnvironment& env) {
    const CheckerSetup setup = ReadCheckerSetup(env.system);
    const QString programFolder = WithoutTrailingDelimiter(setup.programFolder);
    const std::optional<UndoRecord> record = ReadUndoRecord(programFolder);
    if (!record || record->entries.isEmpty()) {
        env.note(QStringLiteral("nothing to undo: no Install is kept to take back in ") +
                 programFolder);
        return kExitFailed;
    }
    // Only what an Install may change: the program folder (its "temp" too) and the documents.
    for (const UndoEntry& entry : record->entries) {
        if (!IsInside(entry.destination, programFolder) &&
            !IsInside(entry.destination, setup.documentsFolder)) {
            env.note(QStringLiteral("error: the undo record asks for %1: refused; nothing was "
                                    "put back")
                         .arg(QFile::decodeName(entry.destination)));
            return kExitFailed;
        }
    }
    int putBack = 0;
    int removed = 0;
    try {
        InstallTransaction transaction(programFolder, {setup.documentsFolder});
        for (const UndoEntry& entry : record->entries) {
            // An empty kept path marks a file the Install added: there is no earlier copy to
            // stage, and the loop after the commit deletes it.
            if (!entry.kept.isEmpty()) {
                StageKeptCopy(transaction, entry);
                ++putBack;
            }
        }
        const QList<CommitFailure> failures = transaction.commit();
        // A file the commit could not place is a warning, not an error: the rollback carries on to
        // its remaining steps and still exits as done.
        for (const CommitFailure& failure : failures) {
            env.note(QStringLiteral("warning: Cannot put %1 back: %2; it goes in at the next start")
                         .arg(failure.destination, failure.reason));
        }
    } catch (const Exception& e) {
        env.note(QStringLiteral("error: ") + e.message() +
                 QStringLiteral("; nothing was put back"));
        return kExitFailed;
    }
    // The files the Install added go once the earlier ones are back.
    for (const UndoEntry& entry : record->entries) {
        // Remove's result is true on an error, so the count rises only for files that were really
        // deleted.
        if (entry.kept.isEmpty() && !fs::Remove(entry.destination)) {
            ++removed;
        }
    }
    DropUndoRecord(programFolder);
    QString said = QStringLiteral("rolled back the last Install: %1 files put back, %2 removed")
                       .arg(putBack)
                       .arg(removed);
    // Without this the next --update would find the same release on the server and install it
    // again; an undo record without a serial leaves nothing to skip by.
    if (record->serial) {
        RecordSkipped(programFolder, *record->serial);
        said += QStringLiteral("; release %1 is skipped here from now on").arg(*record->serial);
    }
    env.note(said);
    return kExitUpToDate;
}

}  // namespace corvana
