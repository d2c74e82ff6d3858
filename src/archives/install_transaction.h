#pragma once

#include "archives/install_journal.h"
#include "archives/install_recovery.h"
#include "archives/part_staging.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace corvana {

// A file that a commit could not put in place, and why; it goes in at the next start.
struct CommitFailure {
    QString destination;
    QString reason;

    bool operator==(const CommitFailure&) const = default;
};

// Install as one transaction. An extraction stages every checked member here (TZipForge's
// Staging), each written and checked beside its destination; commit() flushes them all to disk
// together, then puts them in place under a journal in the program folder, flushed before the
// first rename. A run
// killed at any moment leaves the installation as it was or as the whole commit leaves it, once
// RecoverInstallation ran at the next start. Not a widget, not a seam: a value of the Install.
//
//   InstallTransaction transaction(programFolder);
//   zip.Staging = &transaction;   // for every archive of the Install
//   ... zip.ExtractFiles() ...
//   for (const CommitFailure& failure : transaction.commit()) { warn about failure }
class InstallTransaction final : public PartStaging {
public:
    // Named points of a run, for a test that kills the process at one of them.
    using StepHook = std::function<void(std::string_view step)>;

    // A transaction whose journal stands in programFolder, for files there, in its "temp" and in
    // installFolders; first finishes what an earlier run left there (RecoverInstallation).
    explicit InstallTransaction(QString programFolder, const QStringList& installFolders = {});
    // Without a commit, removes every staged part and the journal: nothing was changed.
    ~InstallTransaction() override;
    InstallTransaction(const InstallTransaction&) = delete;
    InstallTransaction& operator=(const InstallTransaction&) = delete;

    // PartStaging: the journal is created and notes folder before the part is made there.
    std::unique_ptr<PartFile> createPart(const QString& folder, unsigned mode) override;
    // PartStaging: a later part for the same destination replaces the earlier one.
    void stage(std::unique_ptr<PartFile> part, const QString& destination) override;

    // How many files the commit will put in place.
    qsizetype stagedCount() const { return static_cast<qsizetype>(staged_.size()); }
    // Puts every staged part in place, in staging order, and removes the journal. The files it
    // could not rename stay staged under the journal, which the next start finishes (roll
    // forward: the others are already in place). Throws EInOutError when the parts cannot be
    // flushed or the journal cannot be written; then nothing moved and the parts go with the
    // transaction. Once only.
    QList<CommitFailure> commit();

    // Without a commit, removes every staged part and the journal now: nothing was changed.
    void abandon();

    // The commit first keeps a copy of every file it replaces (see KeepReplacedFiles), so that
    // --rollback can put them back; serial names the signed release installed, if any.
    void keepReplacedFiles(std::optional<std::int64_t> serial) {
        keepReplaced_ = true;
        releaseSerial_ = serial;
    }

    // Called at each named step (tests only).
    void setStepHook(StepHook hook) { hook_ = std::move(hook); }

private:
    // A staged part is closed once handed over (an Install of thousands of files would run
    // out of handles); the journal's lock keeps other runs off it.
    struct Staged {
        QByteArray part;
        QByteArray destination;
    };

    void step(std::string_view name) const;
    QByteArray journalPath() const;

    QString programFolder_;
    QString runTag_;
    std::unique_ptr<InstallJournal> journal_;
    QSet<QByteArray> notedFolders_;
    std::vector<Staged> staged_;
    bool committed_ = false;
    bool keepReplaced_ = false;
    std::optional<std::int64_t> releaseSerial_;
    StepHook hook_;
};

}  // namespace corvana
