#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>

namespace corvana {

// What a kept partial download was fetched from, stored beside it: the partial's bytes are
// only ever continued from the same URL under the same validator.
struct PartialDownloadRecord {
    QString archiveName;
    QString url;
    QByteArray validator;  // a strong ETag (quoted) or a Last-Modified date, as sent in If-Range
    std::int64_t bytes =
        0;           // held when the record was written; the file may hold more after a kill
    QDateTime time;  // when the record was written, UTC

    bool operator==(const PartialDownloadRecord&) const = default;
};

// Records are small; a larger file is not one of ours.
inline constexpr qsizetype kMaxPartialRecordBytes = 8192;

// The record as the text that is stored.
QByteArray FormatPartialRecord(const PartialDownloadRecord& record);
// The record in text; nothing unless every line is present once, well formed and bounded.
std::optional<PartialDownloadRecord> ParsePartialRecord(const QByteArray& text);

// Reads the record at path without following a link; nothing when there is none or it does not
// parse.
std::optional<PartialDownloadRecord> ReadPartialRecord(const QString& path);
// Writes the record at path atomically (a part file renamed over it); throws EFCreateError or
// EInOutError, path then as it was.
void WritePartialRecord(const QString& path, const PartialDownloadRecord& record);

}  // namespace corvana
