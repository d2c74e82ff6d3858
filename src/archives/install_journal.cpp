/*
 * Writes and parses the journal of an install run, a text file of lines that recovery can read
 * after a crash. It holds a header, a run line, folder lines, then a commit line with a count,
 * that many part lines and an end line with a checksum. InstallJournal keeps the file locked while
 * it is open and appends to it. ParseJournal reports the entries only when the end line proves the
 * whole commit was written, and otherwise just the folders to look through.
 */
#include "archives/install_journal.h"

#include "core/errors.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <cctype>

namespace corvana {
namespace {

const QByteArray kHeader = "corvana install journal 1\n";

QByteArray Checksum(QByteArrayView bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

QString Shown(const QByteArray& path) {
    return QDir::toNativeSeparators(QFile::decodeName(path));
}

// The path in a hex field; null when the field is not hex of a non-empty path.
QByteArray PathField(const QByteArray& field) {
    if (field.isEmpty() || field.size() % 2 != 0) {
        return {};
    }
    // fromHex skips characters that are not hex, so a damaged field would otherwise decode to a
    // different path.
    for (const char c : field) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) {
            return {};
        }
    }
    const QByteArray path = QByteArray::fromHex(field);
    return path.contains('\0') ? QByteArray() : path;
}

}  // namespace

// Reads line by line and stops at the first line that is cut, malformed or out of order, keeping
// the folders found up to there. Without a valid header and run line the result is empty and not
// complete.
JournalContent ParseJournal(const QByteArray& bytes) {
    JournalContent content;
    if (!bytes.startsWith(kHeader)) {
        return content;
    }
    qsizetype at = kHeader.size();
    const qsizetype runEnd = bytes.indexOf('\n', at);
    if (runEnd < 0 || !bytes.sliced(at, runEnd - at).startsWith("run ")) {
        return content;
    }
    content.runTag = QString::fromLatin1(bytes.sliced(at + 4, runEnd - at - 4));
    at = runEnd + 1;
    // Doubles as the parser's state: while it is negative only folder and commit lines are
    // accepted, afterwards only part and end lines.
    qsizetype commitCount = -1;
    QList<JournalEntry> entries;
    while (at < bytes.size()) {
        const qsizetype end = bytes.indexOf('\n', at);
        if (end < 0) {
            break;  // a cut last line
        }
        const QList<QByteArray> fields = bytes.sliced(at, end - at).split(' ');
        const qsizetype lineStart = at;
        at = end + 1;
        if (commitCount < 0 && fields.size() == 2 && fields[0] == "folder") {
            const QByteArray folder = PathField(fields[1]);
            if (folder.isNull()) {
                break;
            }
            content.folders.append(folder);
        } else if (commitCount < 0 && fields.size() == 2 && fields[0] == "commit") {
            bool ok = false;
            commitCount = fields[1].toLongLong(&ok);
            if (!ok || commitCount < 0) {
                break;
            }
        } else if (commitCount >= 0 && fields.size() == 3 && fields[0] == "part") {
            const JournalEntry entry{PathField(fields[1]), PathField(fields[2])};
            if (entry.part.isNull() || entry.destination.isNull()) {
                break;
            }
            entries.append(entry);
        } else if (commitCount >= 0 && fields.size() == 2 && fields[0] == "end") {
            // The count must match, nothing may follow the end line, and the checksum must cover
            // every byte before that line. After "commit 2", for example, a journal with one part
            // line stays incomplete.
            if (entries.size() == commitCount && at == bytes.size() &&
                fields[1] == Checksum(bytes.first(lineStart))) {
                content.complete = true;
                content.entries = entries;
            }
            break;
        } else {
            break;
        }
    }
    // The entries themselves are not reported here, since an unfinished commit must not be acted
    // on. A folder may appear more than once in the list.
    if (!content.complete) {
        // The folders of the parts listed so far may hold staged parts too.
        for (const JournalEntry& entry : entries) {
            content.folders.append(fs::FolderOf(entry.part));
        }
    }
    return content;
}

InstallJournal::InstallJournal(const QByteArray& path, const QString& runTag) : path_(path) {
    fs::SystemError error;
    fd_ = fs::CreateNewFile(path_, 0600, error);
    if (fd_ == fs::kNoHandle) {
        throw EFCreateError(QStringLiteral("Cannot create the install journal %1: %2")
                                .arg(Shown(path_), error.message()),
                            error.code);
    }
    // A recovery that locked it first has taken it: it is not ours to use.
    if (fs::TryLockExclusive(fd_) || !fs::IsStillLinked(fd_)) {
        // Closed without removing the path, because the name may now belong to another run.
        fs::Close(fd_);
        fd_ = fs::kNoHandle;
        throw EFCreateError(
            QStringLiteral("Another run holds the install journal %1").arg(Shown(path_)));
    }
    try {
        append(kHeader + "run " + runTag.toLatin1() + '\n');
        flush();
    } catch (...) {
        // The destructor does not run when a constructor throws, so the file is closed and deleted
        // here.
        remove();
        throw;
    }
    // Makes the new file's name durable too, not just its content.
    fs::FlushFolder(fs::FolderOf(path_));
}

InstallJournal::~InstallJournal() {
    // Leaves the file on disk; remove() is what deletes it.
    fs::Close(fd_);
}

void InstallJournal::noteFolder(const QByteArray& folder) {
    // Hex keeps spaces and line breaks in a path from splitting the line. The flush puts the
    // folder on disk before the caller goes on.
    append("folder " + folder.toHex() + '\n');
    flush();
}

// Calls lineWritten, when set, after each line and before the final flush: four times for two
// entries. Until the end line is whole, ParseJournal treats the commit as incomplete.
void InstallJournal::writeCommit(const QList<JournalEntry>& entries,
                                 const LineWritten& lineWritten) {
    const auto line = [&](const QByteArray& text) {
        append(text);
        if (lineWritten) {
            lineWritten();
        }
    };
    line("commit " + QByteArray::number(entries.size()) + '\n');
    for (const JournalEntry& entry : entries) {
        line("part " + entry.part.toHex() + ' ' + entry.destination.toHex() + '\n');
    }
    // The checksum is taken before this line joins written_, which matches the bytes ParseJournal
    // hashes.
    line("end " + Checksum(written_) + '\n');
    flush();
}

void InstallJournal::remove() {
    if (fd_ == fs::kNoHandle) {
        return;
    }
    // The name goes while the lock is still held, so another process that gets the lock afterwards
    // can tell that the file is no longer linked. A second call does nothing.
    fs::Remove(path_);
    fs::Close(fd_);
    fd_ = fs::kNoHandle;
    fs::FlushFolder(fs::FolderOf(path_));
}

void InstallJournal::append(const QByteArray& line) {
    const auto bytes = std::span(reinterpret_cast<const unsigned char*>(line.constData()),
                                 static_cast<std::size_t>(line.size()));
    if (const fs::SystemError error = fs::WriteAll(fd_, bytes)) {
        throw EInOutError(QStringLiteral("Cannot write the install journal %1: %2")
                              .arg(Shown(path_), error.message()),
                          error.code);
    }
    // Mirrors what the file holds, for the checksum in the end line, so every write has to go
    // through here.
    written_ += line;
}

void InstallJournal::flush() {
    if (const fs::SystemError error = fs::Flush(fd_)) {
        throw EInOutError(QStringLiteral("Cannot flush the install journal %1: %2")
                              .arg(Shown(path_), error.message()),
                          error.code);
    }
}

}  // namespace corvana
