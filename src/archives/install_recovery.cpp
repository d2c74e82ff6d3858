#include "archives/install_recovery.h"

#include "archives/install_journal.h"
#include "archives/part_files.h"
#include "core/paths.h"
#include "platform/file_system.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace corvana {
namespace {

// Larger than any journal of ours: a commit line per file of the installation.
constexpr std::int64_t kMaxJournalBytes = 64 * 1024 * 1024;

QString Shown(const QByteArray& path) {
    return QDir::toNativeSeparators(QFile::decodeName(path));
}

// A rename the journal may ask for: a staged part of its run over a file of its own folder.
bool IsSoundEntry(const JournalEntry& entry, const QString& runTag) {
    const QString part = FileNamePart(QFile::decodeName(entry.part));
    const QString target = FileNamePart(QFile::decodeName(entry.destination));
    return !runTag.isEmpty() && StagedPartRunTag(part) == runTag &&
           fs::FolderOf(entry.part) == fs::FolderOf(entry.destination) && !target.isEmpty() &&
           target != u"." && target != u".." && !IsStagedPartFileName(target) &&
           !IsPartFileName(target);
}

// A folder as the system resolves it: "..", "." and links gone; a missing one, as written.
QString ResolvedFolder(const QString& folder) {
    const QFileInfo info(folder);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

// The folders an install of programFolder may write in, resolved.
QSet<QString> InstallationFolders(const QString& programFolder, const QStringList& others) {
    QSet<QString> folders{ResolvedFolder(programFolder),
                          ResolvedFolder(QDir(programFolder).filePath(QStringLiteral("temp")))};
    for (const QString& folder : others) {
        if (!folder.isEmpty()) {
            folders.insert(ResolvedFolder(folder));
        }
    }
    return folders;
}

// The first path of the journal outside the installation's folders; null when there is none.
QByteArray FirstPathOutside(const JournalContent& content, const QSet<QString>& allowed) {
    const auto outside = [&](const QByteArray& folder) {
        return !allowed.contains(ResolvedFolder(QFile::decodeName(folder)));
    };
    for (const JournalEntry& entry : content.entries) {
        for (const QByteArray& path : {entry.part, entry.destination}) {
            if (outside(fs::FolderOf(path))) {
                return path;
            }
        }
    }
    for (const QByteArray& folder : content.folders) {
        if (outside(folder)) {
            return folder;
        }
    }
    return {};
}

// Renames what is left of a complete journal; the problems, each naming its file.
QStringList Finish(const QList<JournalEntry>& entries, const QString& runTag) {
    QStringList problems;
    QSet<QByteArray> folders;
    for (const JournalEntry& entry : entries) {
        if (!IsSoundEntry(entry, runTag)) {
            problems << QStringLiteral("The install journal asks for %1 to replace %2: refused")
                            .arg(Shown(entry.part), Shown(entry.destination));
            continue;
        }
        const fs::PathStatus part = fs::StatusOf(entry.part);
        if (!part.exists) {
            continue;  // put in place before the run ended
        }
        if (!part.isRegularFile) {
            problems << QStringLiteral("%1 is not a file").arg(Shown(entry.part));
            continue;
        }
        if (const fs::SystemError error = fs::Rename(entry.part, entry.destination)) {
            problems << QStringLiteral("Cannot put %1 in place: %2")
                            .arg(Shown(entry.destination), error.message());
        }
        folders.insert(fs::FolderOf(entry.destination));
    }
    for (const QByteArray& folder : folders) {
        fs::FlushFolder(folder);
    }
    return problems;
}

}  // namespace

RecoveryOutcome RecoverInstallation(const QString& programFolder,
                                    const QStringList& installFolders) {
    RecoveryOutcome outcome;
    const QByteArray path =
        QFile::encodeName(QDir(programFolder).filePath(QString::fromLatin1(kInstallJournalName)));
    const fs::PathStatus status = fs::StatusOf(path);
    if (!status.exists) {
        return outcome;
    }
    outcome.found = true;
    if (!status.isRegularFile) {
        // Not ours (a link, FIFO, socket or device): removing it touches nothing behind it and
        // never blocks; a folder there stays.
        if (!status.isFolder) {
            fs::Remove(path);
        }
        return outcome;
    }
    fs::SystemError error;
    const fs::Handle fd = fs::OpenRegularFile(path, error);
    if (fd == fs::kNoHandle && error.notRegular()) {
        return outcome;  // swapped for something else meanwhile: as above, at the next start
    }
    if (fd == fs::kNoHandle) {
        outcome.problems << QStringLiteral("Cannot read the install journal %1: %2")
                                .arg(Shown(path), error.message());
        return outcome;
    }
    // Held by a live run, or already finished by another start meanwhile: not ours.
    if (fs::TryLockExclusive(fd).wouldBlock() || !fs::IsStillLinked(fd)) {
        fs::Close(fd);
        return outcome;
    }
    const QByteArray bytes = fs::ReadUpTo(fd, kMaxJournalBytes, error);
    if (error) {
        fs::Close(fd);
        outcome.problems << QStringLiteral("Cannot read the install journal %1: %2")
                                .arg(Shown(path), error.message());
        return outcome;
    }
    const JournalContent content = ParseJournal(bytes);
    const QByteArray outside =
        FirstPathOutside(content, InstallationFolders(programFolder, installFolders));
    if (!outside.isNull()) {
        // Not this installation's: nothing of it is renamed or removed but the journal itself.
        outcome.refused = true;
        outcome.problems
            << QStringLiteral("The install journal asks for %1: refused").arg(Shown(outside));
        fs::Remove(path);
        fs::Close(fd);
        fs::FlushFolder(fs::FolderOf(path));
        return outcome;
    }
    if (content.complete) {
        outcome.problems = Finish(content.entries, content.runTag);
        if (!outcome.problems.isEmpty()) {
            fs::Close(fd);
            return outcome;  // the journal stays for the next start
        }
        outcome.finished = true;
    } else {
        outcome.rolledBack = true;
    }
    // What the journal did not put in place is a staged part of that dead run: its tag says so.
    QSet<QByteArray> folders(content.folders.begin(), content.folders.end());
    for (const JournalEntry& entry : content.entries) {
        folders.insert(fs::FolderOf(entry.part));
    }
    for (const QByteArray& folder : folders) {
        RemoveLeftoverStagedParts(QFile::decodeName(folder), content.runTag);
    }
    fs::Remove(path);
    fs::Close(fd);
    fs::FlushFolder(fs::FolderOf(path));
    return outcome;
}

}  // namespace corvana
