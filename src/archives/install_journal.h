#pragma once

#include "platform/file_system.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

namespace corvana {

// The journal's file name in the program folder.
inline constexpr char kInstallJournalName[] = ".corvana-install.journal";

// One part of a commit and the file it replaces, both native paths in one folder.
struct JournalEntry {
    QByteArray part;
    QByteArray destination;

    bool operator==(const JournalEntry&) const = default;
};

// What a journal file holds. Its text: a header line, "run TAG" (the run tag its staged parts
// carry in their names, see PartFile), one "folder HEX" line per folder that
// staged parts may stand in (each on disk before a part is made there), then the commit: a
// "commit N" line, N "part HEX HEX" lines and "end SHA256" over every byte before that line.
// Paths are written as hex of their bytes, so no name can break a line.
struct JournalContent {
    bool complete = false;        // the commit is whole: its parts are to be put in place
    QString runTag;               // empty when the header is not whole
    QList<QByteArray> folders;    // where staged parts of the run may stand
    QList<JournalEntry> entries;  // the commit's parts, when complete
};

// Reads a journal's bytes; a cut, damaged or foreign text reads as incomplete, with the folder
// lines it holds before the damage.
JournalContent ParseJournal(const QByteArray& bytes);

// The journal of one running install, held locked while it lives so that another run's
// recovery leaves it alone. Every write is on disk before the call returns.
class InstallJournal {
public:
    // Step hook: called after each journal line of the commit is written (before the flush).
    using LineWritten = std::function<void()>;

    // Creates the journal at path with its header and runTag (never over an existing file) and
    // locks it; throws EFCreateError saying why it cannot.
    InstallJournal(const QByteArray& path, const QString& runTag);
    // Closes the file; it stays unless remove() took it.
    ~InstallJournal();
    InstallJournal(const InstallJournal&) = delete;
    InstallJournal& operator=(const InstallJournal&) = delete;

    // Records a folder where staged parts will stand; throws EInOutError.
    void noteFolder(const QByteArray& folder);
    // Writes the commit and its end marker, then flushes it; throws EInOutError.
    void writeCommit(const QList<JournalEntry>& entries, const LineWritten& lineWritten);
    // Removes the journal and makes that durable; failures are ignored (a journal whose parts
    // are all in place finishes as nothing at the next start).
    void remove();

private:
    void append(const QByteArray& line);
    void flush();

    QByteArray path_;
    fs::Handle fd_ = fs::kNoHandle;
    QByteArray written_;  // for the end marker's checksum
};

}  // namespace corvana
