/*
 * Turns a busy answer into a time to wait until, and keeps that time as one line of text in a
 * folder. BackoffFor makes the value from the status and Retry-After, RecordServerBackoff writes
 * it, ReadServerBackoff brings it back on a later run and ClearServerBackoff removes it. With an
 * empty folder path nothing is stored, read or removed. A record that cannot be parsed counts as
 * none.
 */
#include "catalogue_access/server_backoff.h"

#include "archives/part_files.h"
#include "core/errors.h"
#include "core/paths.h"
#include "http/http_date.h"
#include "http/http_numbers.h"

#include "platform/file_system.h"

#include <QFile>
#include <QList>

namespace corvana {

namespace {

constexpr qint64 kRecordLimit = 128;

QString RecordPath(const QString& folder) {
    return WithTrailingDelimiter(folder) + QString::fromUtf16(ServerBackoffFileName);
}

std::optional<QDateTime> NamedTime(QByteArrayView retryAfter, const QDateTime& now) {
    const QByteArrayView text = QByteArrayView(retryAfter).trimmed();
    if (const std::optional<qint64> seconds = ParseHttpDecimal(text)) {
        // "0" names no time, so BackoffFor falls back to its unnamed hour; "100000" is cut to
        // 86400 s. The cut comes before addSecs, so a huge number cannot push the date out of
        // range.
        return *seconds > 0 ? std::optional(now.addSecs(std::min(*seconds, kBackoffCapSeconds)))
                            : std::nullopt;
    }
    const std::optional<QDateTime> date = ParseHttpDate(text);
    if (!date || *date <= now) {
        return std::nullopt;
    }
    // A date two days ahead becomes 24 hours from now.
    return std::min(*date, now.addSecs(kBackoffCapSeconds));
}

}  // namespace

bool AsksToWait(int status) {
    return status == 429 || status == 503;
}

std::optional<ServerBackoff> BackoffFor(int status, QByteArrayView retryAfter,
                                        const QDateTime& now) {
    if (!AsksToWait(status)) {
        return std::nullopt;
    }
    const QDateTime base = now.toUTC();
    if (const std::optional<QDateTime> named = NamedTime(retryAfter, base)) {
        return ServerBackoff{*named, status, true};
    }
    return ServerBackoff{base.addSecs(kUnnamedBackoffSeconds), status, false};
}

std::optional<ServerBackoff> ReadServerBackoff(const QString& folder) {
    if (folder.isEmpty()) {
        return std::nullopt;
    }
    const fs::RecordFile record =
        fs::ReadRecordFile(QFile::encodeName(RecordPath(folder)), kRecordLimit);
    const QByteArray& text = record.bytes;
    const QList<QByteArray> fields = text.trimmed().split(' ');
    // A record reads like "not-before 1800000000 503 named", four fields split at single spaces.
    // The line feed is written last, so a record cut short fails here.
    if (!record.read() || !text.endsWith('\n') || fields.size() != 4 || fields[0] != "not-before" ||
        (fields[3] != "named" && fields[3] != "unnamed")) {
        return std::nullopt;
    }
    const std::optional<qint64> seconds = ParseHttpDecimal(fields[1]);
    const std::optional<qint64> answered = ParseHttpDecimal(fields[2]);
    // The status is checked again on reading, so a back-off taken from a record carries 429 or 503
    // as a new one does.
    if (!seconds || !answered || !AsksToWait(static_cast<int>(*answered))) {
        return std::nullopt;
    }
    return ServerBackoff{QDateTime::fromSecsSinceEpoch(*seconds, Qt::UTC),
                         static_cast<int>(*answered), fields[3] == "named"};
}

void RecordServerBackoff(const QString& folder, const ServerBackoff& backoff) {
    if (folder.isEmpty()) {
        return;
    }
    const QByteArray line = "not-before " + QByteArray::number(backoff.until.toSecsSinceEpoch()) +
                            ' ' + QByteArray::number(backoff.status) +
                            (backoff.named ? " named\n" : " unnamed\n");
    try {
        PartFile part(WithoutTrailingDelimiter(folder), 0644);
        part.Write({reinterpret_cast<const unsigned char*>(line.constData()),
                    static_cast<std::size_t>(line.size())});
        part.CommitAs(RecordPath(folder));
    } catch (const Exception&) {
        // Unrecorded, the next run asks again, which the server may answer the same way.
    }
}

void ClearServerBackoff(const QString& folder) {
    if (!folder.isEmpty()) {
        fs::Remove(QFile::encodeName(RecordPath(folder)));
    }
}

QString ServerBackoffText(const ServerBackoff& backoff) {
    // Seconds are dropped, so the time shown can be up to 59 s before the real one.
    const QString until = backoff.until.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm 'UTC'"));
    if (backoff.named) {
        return QStringLiteral("the server asked to wait until %1").arg(until);
    }
    // The words "an hour" are fixed text and have to change together with kUnnamedBackoffSeconds.
    return QStringLiteral(
               "the server answered %1 without saying how long to wait: waiting an "
               "hour, until %2")
        .arg(backoff.status)
        .arg(until);
}

}  // namespace corvana
