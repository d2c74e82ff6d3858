/*
 * Turns the record of a kept partial download into six lines of text and back, and stores or loads
 * that text as a small file. Writing checks nothing, while parsing refuses whatever breaks the
 * format. A record with a line break in its URL is therefore written but reads back as nothing.
 */
#include "archives/partial_download_record.h"

#include "archives/part_files.h"
#include "platform/file_system.h"

#include <QFile>
#include <QFileInfo>
#include <QList>

#include <array>

namespace corvana {
namespace {

constexpr QByteArrayView kFirstLine = "corvana partial download 1";
// In the order of the lines: the parser takes values by index, so FormatPartialRecord must write
// the same order.
constexpr std::array<QByteArrayView, 5> kKeys = {"archive", "url", "validator", "bytes", "time"};

// Printable ASCII only: the validator goes back to the server as a header value.
bool IsHeaderSafe(QByteArrayView text) {
    for (const char c : text) {
        // Where char is signed, bytes from 0x80 up are negative and fail the first test; elsewhere
        // they fail the second.
        if (c < 0x20 || c > 0x7e) {
            return false;
        }
    }
    return !text.isEmpty();
}

bool IsPlainText(const QString& text) {
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) {
            return false;  // a line break would make another line of the record
        }
    }
    return !text.isEmpty();
}

}  // namespace

// The time keeps whole seconds only: 12:00:05.700 reads back as 12:00:05, so a parsed record may
// differ from the one formatted.
QByteArray FormatPartialRecord(const PartialDownloadRecord& record) {
    return kFirstLine.toByteArray() + '\n' + "archive=" + record.archiveName.toUtf8() + '\n' +
           "url=" + record.url.toUtf8() + '\n' + "validator=" + record.validator + '\n' +
           "bytes=" + QByteArray::number(record.bytes) + '\n' +
           "time=" + record.time.toUTC().toString(Qt::ISODate).toLatin1() + '\n';
}

std::optional<PartialDownloadRecord> ParsePartialRecord(const QByteArray& text) {
    // Text cut off within its last line lacks the final break, so a shortened value is not taken
    // for a whole one.
    if (text.size() > kMaxPartialRecordBytes || !text.endsWith('\n')) {
        return std::nullopt;
    }
    // Without chopping the final break, split would return a seventh, empty line.
    const QList<QByteArray> lines = text.chopped(1).split('\n');
    if (lines.size() != 1 + static_cast<qsizetype>(kKeys.size()) || lines[0] != kFirstLine) {
        return std::nullopt;
    }
    std::array<QByteArray, kKeys.size()> values;
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
        const QByteArray& line = lines[static_cast<qsizetype>(i) + 1];
        if (!line.startsWith(kKeys[i].toByteArray() + '=')) {
            return std::nullopt;
        }
        // For "bytes=120" this skips 5 + 1 characters and leaves "120"; a later '=' stays in the
        // value, as URL queries need.
        values[i] = line.sliced(kKeys[i].size() + 1);
    }
    PartialDownloadRecord record;
    record.archiveName = QString::fromUtf8(values[0]);
    record.url = QString::fromUtf8(values[1]);
    record.validator = values[2];
    bool ok = false;
    record.bytes = values[3].toLongLong(&ok);
    record.time = QDateTime::fromString(QString::fromLatin1(values[4]), Qt::ISODate);
    // Comparing with the re-encoded value refuses other spellings, such as "007" for 7, and
    // invalid UTF-8, which decoding replaces.
    if (!ok || record.bytes < 0 || values[3] != QByteArray::number(record.bytes) ||
        !record.time.isValid() || !IsPlainText(record.archiveName) ||
        record.archiveName.toUtf8() != values[0] || !IsPlainText(record.url) ||
        record.url.toUtf8() != values[1] || !IsHeaderSafe(record.validator)) {
        return std::nullopt;
    }
    record.time = record.time.toUTC();
    return record;
}

std::optional<PartialDownloadRecord> ReadPartialRecord(const QString& path) {
    const fs::RecordFile file = fs::ReadRecordFile(QFile::encodeName(path), kMaxPartialRecordBytes);
    return file.read() ? ParsePartialRecord(file.bytes) : std::nullopt;
}

void WritePartialRecord(const QString& path, const PartialDownloadRecord& record) {
    const QByteArray text = FormatPartialRecord(record);
    // Created in the record's own folder, because a rename is atomic only within one file system.
    PartFile part(QFileInfo(path).path(), 0666);
    part.Write({reinterpret_cast<const unsigned char*>(text.constData()),
                static_cast<std::size_t>(text.size())});
    // Not flushed: a record lost by a crash only costs the resume, never a wrong archive.
    part.CommitAs(path, false);
}

}  // namespace corvana
