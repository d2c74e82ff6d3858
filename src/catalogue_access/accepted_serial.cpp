/*
 * Keeps the highest accepted release serial in a one-line text record, either shared in the
 * program folder or private in the user's state folder. ReadAcceptedSerial takes the higher of the
 * two, while RecordAcceptedSerial only ever replaces a record that Below finds missing or lower.
 * ReadRecord treats malformed text as no record, so the next accepted serial overwrites it.
 */
#include "catalogue_access/accepted_serial.h"

#include "archives/part_files.h"
#include "core/errors.h"
#include "core/paths.h"
#include "platform/file_system.h"
#include "platform/user_state_folder.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace corvana {

namespace {

// "serial N" and a line end: a few dozen bytes; anything longer is no record of ours.
constexpr qint64 kRecordLimit = 64;
const QByteArray kPrefix = QByteArrayLiteral("serial ");

QString RecordIn(const QString& folder) {
    return WithTrailingDelimiter(folder) + QString::fromUtf16(AcceptedSerialFileName);
}

std::optional<std::int64_t> ReadRecord(const QString& path) {
    // UserAcceptedSerialPath gives an empty path when there is no state folder.
    if (path.isEmpty()) {
        return std::nullopt;
    }
    const fs::RecordFile record = fs::ReadRecordFile(QFile::encodeName(path), kRecordLimit);
    QByteArray text = record.bytes;
    if (!record.read() || !text.startsWith(kPrefix) || !text.endsWith('\n')) {
        return std::nullopt;
    }
    // Takes off the prefix and the line end: "serial 42" and its newline leave "42".
    text = text.mid(kPrefix.size(), text.size() - kPrefix.size() - 1);
    // The largest 64-bit serial has 19 digits.
    if (text.isEmpty() || text.size() > 19) {
        return std::nullopt;
    }
    // toLongLong would also accept a sign or surrounding spaces, so the digits are checked first.
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
    }
    bool ok = false;
    const qlonglong serial = text.toLongLong(&ok);
    // 19 digits can still overflow, as 9999999999999999999 does; that counts as no record.
    return ok ? std::optional<std::int64_t>(serial) : std::nullopt;
}

void WriteRecord(const QString& folder, std::int64_t serial, unsigned mode) {
    // The part file is made in the target folder, so that the commit can rename it over the
    // record.
    PartFile part(WithoutTrailingDelimiter(folder), mode);
    const QByteArray line = kPrefix + QByteArray::number(static_cast<qlonglong>(serial)) + '\n';
    part.Write({reinterpret_cast<const unsigned char*>(line.constData()),
                static_cast<std::size_t>(line.size())});
    part.CommitAs(RecordIn(folder));
}

bool Below(const std::optional<std::int64_t>& record, std::int64_t serial) {
    return !record || *record < serial;
}

}  // namespace

QString UserAcceptedSerialPath(const QString& programFolder) {
    const QString folder = UserStateFolder(programFolder);
    return folder.isEmpty() ? QString() : RecordIn(folder);
}

std::optional<std::int64_t> ReadAcceptedSerial(const QString& programFolder) {
    const std::optional<std::int64_t> shared = ReadRecord(RecordIn(programFolder));
    const std::optional<std::int64_t> own = ReadRecord(UserAcceptedSerialPath(programFolder));
    if (shared && own) {
        return std::max(*shared, *own);
    }
    return shared ? shared : own;
}

void RecordAcceptedSerial(const QString& programFolder, std::int64_t serial) {
    // Only the shared record is asked here: a higher private one doesn't keep it from being
    // raised.
    if (!Below(ReadRecord(RecordIn(programFolder)), serial)) {
        return;
    }
    if (fs::MayWriteInFolder(QFile::encodeName(WithoutTrailingDelimiter(programFolder)))) {
        WriteRecord(programFolder, serial, 0644);
        return;
    }
    // The shared record stays below: this user's own record keeps their protection.
    if (!Below(ReadRecord(UserAcceptedSerialPath(programFolder)), serial)) {
        return;
    }
    QString why;
    const QString folder = MakeUserStateFolder(programFolder, why);
    if (folder.isEmpty()) {
        throw EFCreateError(why);
    }
    // Readable by this user alone, unlike the shared record.
    WriteRecord(folder, serial, 0600);
}

}  // namespace corvana
