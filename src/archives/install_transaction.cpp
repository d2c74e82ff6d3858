#include "archives/install_transaction.h"

#include "archives/install_undo.h"
#include "archives/part_files.h"
#include "core/errors.h"
#include "platform/file_system.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace corvana {
namespace {

QByteArray Native(const QString& path) {
    return QFile::encodeName(path);
}

}  // namespace

InstallTransaction::InstallTransaction(QString programFolder, const QStringList& installFolders)
    : programFolder_(std::move(programFolder)), runTag_(NewRunTag()) {
    RecoverInstallation(programFolder_, installFolders);
}

InstallTransaction::~InstallTransaction() {
    abandon();
}

void InstallTransaction::abandon() {
    if (committed_) {
        return;
    }
    for (const Staged& staged : staged_) {
        fs::Remove(staged.part);
    }
    staged_.clear();
    if (journal_) {
        journal_->remove();
        journal_.reset();
    }
}

QByteArray InstallTransaction::journalPath() const {
    return Native(QDir(programFolder_).filePath(QString::fromLatin1(kInstallJournalName)));
}

void InstallTransaction::step(std::string_view name) const {
    if (hook_) {
        hook_(name);
    }
}

std::unique_ptr<PartFile> InstallTransaction::createPart(const QString& folder, unsigned mode) {
    if (committed_) {
        throw EFCreateError(QStringLiteral("The installation is already committed"));
    }
    // Made absolute because a later start, with another working folder, may have to read it from
    // the journal.
    const QString absolute = QDir(folder.isEmpty() ? QStringLiteral(".") : folder).absolutePath();
    const QByteArray native = Native(absolute);
    if (!journal_) {
        journal_ = std::make_unique<InstallJournal>(journalPath(), runTag_);
    }
    // On disk before the part is: a run killed after this line leaves nothing unlisted.
    if (!notedFolders_.contains(native)) {
        journal_->noteFolder(native);
        notedFolders_.insert(native);
        step("folder-noted");
    }
    auto part = std::make_unique<PartFile>(absolute, mode, PartKind::Staged, runTag_);
    step("part-created");
    return part;
}

void InstallTransaction::stage(std::unique_ptr<PartFile> part, const QString& destination) {
    const QByteArray target = Native(QFileInfo(destination).absoluteFilePath());
    const QByteArray path = Native(part->path());
    if (fs::FolderOf(target) != fs::FolderOf(path)) {
        throw EInOutError(QStringLiteral("%1 is not beside its part file")
                              .arg(QDir::toNativeSeparators(destination)));
    }
    const auto same = std::find_if(staged_.begin(), staged_.end(), [&](const Staged& staged) {
        return staged.destination == target;
    });
    if (same != staged_.end()) {
        fs::Remove(same->part);  // the later content wins, as it would without a transaction
        staged_.erase(same);
    }
    part->Release();
    staged_.push_back({path, target});
    step("staged");
}

QList<CommitFailure> InstallTransaction::commit() {
    if (committed_) {
        return {};
    }
    QList<JournalEntry> entries;
    for (const Staged& staged : staged_) {
        entries.append({staged.part, staged.destination});
    }
    step("commit");
    if (entries.isEmpty()) {
        committed_ = true;
        if (journal_) {
            journal_->remove();
        }
        return {};
    }
    // The journal names only parts on disk; a flush or a journal that fails throws before
    // anything moved, and the parts then go.
    FlushStagedParts(notedFolders_.values());
    step("parts-flushed");
    bool kept = false;
    if (keepReplaced_) {
        // Without room for the copies this Install cannot be undone, but it still goes in.
        QList<QByteArray> destinations;
        for (const Staged& staged : staged_) {
            destinations.append(staged.destination);
        }
        kept = KeepReplacedFiles(programFolder_, destinations, releaseSerial_);
        step("replaced-kept");
    }
    journal_->writeCommit(entries, [this] { step("journal-line"); });
    committed_ = true;
    step("journal-flushed");

    QList<CommitFailure> failures;
    QSet<QByteArray> folders;
    for (const Staged& staged : staged_) {
        // Flushed before the journal; a part that cannot move stays for the journal's next reading.
        if (const fs::SystemError error = fs::Rename(staged.part, staged.destination)) {
            failures.append({QFile::decodeName(staged.destination), error.message()});
        }
        folders.insert(fs::FolderOf(staged.destination));
        step("renamed");
    }
    for (const QByteArray& folder : folders) {
        fs::FlushFolder(folder);
    }
    step("folders-flushed");
    if (kept) {
        ConfirmKeptFiles(programFolder_);  // a file that did not move goes in at the next start
    }
    if (failures.isEmpty()) {
        journal_->remove();
        step("journal-removed");
    }
    journal_.reset();
    return failures;
}

}  // namespace corvana
