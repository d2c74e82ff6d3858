/*
 * Keeps what an Install is about to replace, under numbered names in one undo folder, with a text
 * record saying which kept file belongs to which destination. KeepReplacedFiles empties the folder
 * and writes the record under a pending name before the Install renames its files;
 * ConfirmKeptFiles gives it the final name afterwards. ReadUndoRecord looks only at the final
 * name, so a run cut between the two calls leaves no record to undo. A failure while keeping
 * clears the folder and comes back as false, not as an exception.
 */
#include "archives/install_undo.h"

#include "archives/part_files.h"
#include "core/errors.h"
#include "platform/file_system.h"

#include <QDir>
#include <QFile>

namespace corvana {

namespace {

constexpr char kRecordName[] = "undo.txt";
constexpr char kPendingName[] = "undo.pending";
constexpr QByteArrayView kHeader = "corvana-undo 1";
// A record of many thousand files is still far below this; anything larger is not ours.
constexpr std::int64_t kRecordLimit = 64 * 1024 * 1024;

QString UndoFolder(const QString& programFolder) {
    return QDir(programFolder).filePath(QLatin1StringView(kUndoFolderName));
}

QByteArray RecordPath(const QString& programFolder, const char* name = kRecordName) {
    return QFile::encodeName(QDir(UndoFolder(programFolder)).filePath(QLatin1StringView(name)));
}

// Copies the file at from to a new file at to, flushed; false when it cannot.
bool CopyWhole(const QByteArray& from, const QByteArray& to) {
    fs::SystemError error;
    const fs::Handle in = fs::OpenForInspection(from, error);
    if (in == fs::kNoHandle) {
        return false;
    }
    const fs::PathStatus status = fs::StatusOfOpen(in);
    const fs::Handle out = fs::CreateNewFile(to, status.permissions, error);
    // Without an output handle the loop is skipped, but control still reaches the Close of the
    // input below.
    bool copied = out != fs::kNoHandle;
    std::vector<unsigned char> buffer(1 << 16);
    while (copied) {
        const std::int64_t read = fs::ReadSome(in, buffer, error);
        if (read <= 0) {
            // Zero is the end of the file and counts as success; a negative count is a read error.
            copied = read == 0;
            break;
        }
        copied = !fs::WriteAll(out, {buffer.data(), static_cast<std::size_t>(read)});
    }
    // Flush and SetPermissions return an error that is true on failure, hence the negations. The
    // permissions are set again because a umask can narrow the mode given at creation.
    copied = copied && !fs::Flush(out) && !fs::SetPermissions(out, status.permissions);
    fs::Close(in);
    if (out != fs::kNoHandle) {
        fs::Close(out);
    }
    return copied;
}

// Removes every file in the undo folder, then the folder.
void RemoveFolder(const QString& folder) {
    QDir dir(folder);
    // Hidden and System widen the list beyond plain visible files: one entry left behind makes
    // rmdir fail, and the next mkdir of the folder with it.
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        fs::Remove(QFile::encodeName(dir.filePath(name)));
    }
    dir.rmdir(folder);
}

// Text that is no number, such as the "none" written for an absent serial, and negative numbers
// both give nullopt.
std::optional<std::int64_t> Serial(QByteArrayView text) {
    bool ok = false;
    const qlonglong serial = text.toByteArray().toLongLong(&ok);
    return ok && serial >= 0 ? std::optional<std::int64_t>(serial) : std::nullopt;
}

}  // namespace

bool KeepReplacedFiles(const QString& programFolder, const QList<QByteArray>& destinations,
                       std::optional<std::int64_t> serial) {
    const QString folder = UndoFolder(programFolder);
    RemoveFolder(folder);  // the Install before this one is no longer undone
    if (!QDir().mkdir(folder)) {
        return false;
    }
    QByteArray record = kHeader.toByteArray() + '\n';
    record +=
        "serial " + (serial ? QByteArray::number(static_cast<qlonglong>(*serial)) : "none") + '\n';
    int index = 0;
    for (const QByteArray& destination : destinations) {
        const fs::PathStatus status = fs::StatusOf(destination);
        if (!status.exists) {
            record += "new " + destination.toHex() + '\n';
            continue;
        }
        // The index grows only for files that exist: an old file, a new one and another old one
        // give "kept" 0, "new" and "kept" 1.
        const QByteArray kept = QFile::encodeName(QDir(folder).filePath(QString::number(index++)));
        // The Install renames its new file over the destination, so a second name keeps the
        // old one whole at no cost; a copy where no link can be made (another file system).
        if (!status.isRegularFile ||
            (fs::HardLink(destination, kept) && !CopyWhole(destination, kept))) {
            RemoveFolder(folder);
            return false;
        }
        record += "kept " + destination.toHex() + ' ' + kept.toHex() + '\n';
    }
    // The end line is how ReadUndoRecord tells a whole record from a cut one.
    record += "end\n";
    try {
        PartFile part(folder, 0644);
        part.Write({reinterpret_cast<const unsigned char*>(record.constData()),
                    static_cast<std::size_t>(record.size())});
        part.CommitAs(QFile::decodeName(RecordPath(programFolder, kPendingName)));
    } catch (const Exception&) {
        RemoveFolder(folder);
        return false;
    }
    return true;
}

// One unknown line rejects the whole record, so an undo is never built from part of one.
std::optional<UndoRecord> ReadUndoRecord(const QString& programFolder) {
    const QByteArray path = RecordPath(programFolder);
    if (!fs::StatusOf(path).isRegularFile) {
        return std::nullopt;
    }
    fs::SystemError error;
    const fs::Handle handle = fs::OpenForInspection(path, error);
    if (handle == fs::kNoHandle) {
        return std::nullopt;
    }
    const QByteArray bytes = fs::ReadUpTo(handle, kRecordLimit, error);
    fs::Close(handle);
    const QList<QByteArray> lines = bytes.split('\n');
    // Four pieces are the least: header, serial, "end" and the empty piece that split leaves after
    // the last newline.
    if (error || lines.size() < 4 || lines[0] != kHeader || !lines[1].startsWith("serial ") ||
        lines[lines.size() - 2] != "end" || !lines.last().isEmpty()) {
        return std::nullopt;
    }
    UndoRecord record;
    record.serial = Serial(QByteArrayView(lines[1]).sliced(7));
    // The last two pieces are "end" and the empty one, so five pieces hold a single entry, at
    // index 2.
    for (qsizetype i = 2; i < lines.size() - 2; ++i) {
        const QList<QByteArray> fields = lines[i].split(' ');
        if (fields.size() == 2 && fields[0] == "new") {
            record.entries.append({QByteArray::fromHex(fields[1]), {}});
        } else if (fields.size() == 3 && fields[0] == "kept") {
            record.entries.append({QByteArray::fromHex(fields[1]), QByteArray::fromHex(fields[2])});
        } else {
            return std::nullopt;
        }
    }
    return record;
}

void ConfirmKeptFiles(const QString& programFolder) {
    // Rename returns an error that is true on failure; the folder is flushed only after a rename
    // that worked, to make the new name durable.
    if (!fs::Rename(RecordPath(programFolder, kPendingName), RecordPath(programFolder))) {
        fs::FlushFolder(QFile::encodeName(UndoFolder(programFolder)));
    }
}

void DropUndoRecord(const QString& programFolder) {
    RemoveFolder(UndoFolder(programFolder));
}

}  // namespace corvana
