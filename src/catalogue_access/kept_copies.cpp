/*
 * Stores the last accepted copy of a catalogue file as one record, a short text head followed by
 * the raw body, so that a later request can be made conditional on it. WithValidators builds the
 * copy from a response, WriteKeptCopy saves it, and later ReadKeptCopy returns it for
 * ConditionalHeaders to turn into request headers. Writer and reader must agree on the names and
 * order of the head's lines. A record that fails a check is treated as absent.
 */
#include "catalogue_access/kept_copies.h"

#include "archives/part_files.h"
#include "core/paths.h"
#include "http/http_date.h"
#include "platform/file_system.h"
#include "platform/user_state_folder.h"
#include "signatures/sha256.h"

#include <QFile>

namespace corvana {

namespace {

// A change to the head's layout needs a new text here, so that records in the old layout are
// rejected rather than misread.
const QByteArray kMagic = QByteArrayLiteral("corvana kept copy 1\n");
constexpr qint64 kHeadLimit = 4096;  // the validators and the digest line

QString CopyPath(const QString& folder, const QString& fileName) {
    return WithTrailingDelimiter(folder) + QLatin1StringView(kKeptCopyPrefix) + fileName;
}

// "name value\n" of the head; false when the line is not that name's.
bool TakeLine(QByteArrayView& text, QByteArrayView name, QByteArray& value) {
    // On success text moves past the line; on a mismatch neither text nor value is touched.
    const qsizetype end = text.indexOf('\n');
    if (end < 0 || !text.first(end).startsWith(name)) {
        return false;
    }
    value = text.first(end).sliced(name.size()).toByteArray();
    text = text.sliced(end + 1);
    return true;
}

// The head is split at line feeds, so a value holding one would shift the lines after it.
bool IsValidatorText(const QByteArray& value) {
    return !value.contains('\n') && !value.contains('\r') && !value.contains('\0') &&
           value.size() < 1024;
}

}  // namespace

QString KeptCopiesFolder(const QString& programFolder) {
    if (programFolder.isEmpty()) {
        return {};
    }
    const QString folder = WithoutTrailingDelimiter(programFolder);
    if (fs::MayWriteInFolder(QFile::encodeName(folder))) {
        return folder;
    }
    QString why;
    return MakeUserStateFolder(folder, why);
}

std::optional<KeptCopy> ReadKeptCopy(const QString& folder, const QString& fileName,
                                     const QString& url, qint64 limit) {
    if (folder.isEmpty()) {
        return std::nullopt;
    }
    // The extra room is for the head, since limit applies to the body alone; the body is held to
    // it below.
    const fs::RecordFile record =
        fs::ReadRecordFile(QFile::encodeName(CopyPath(folder, fileName)), limit + kHeadLimit);
    if (!record.read() || !record.bytes.startsWith(kMagic)) {
        return std::nullopt;
    }
    QByteArrayView text(record.bytes);
    text = text.sliced(kMagic.size());
    KeptCopy copy;
    QByteArray length;
    QByteArray digest;
    if (!TakeLine(text, "url ", copy.url) || copy.url != url.toUtf8() ||
        !TakeLine(text, "etag ", copy.etag) ||
        !TakeLine(text, "last-modified ", copy.lastModified) ||
        !TakeLine(text, "content-type ", copy.contentType) || !TakeLine(text, "length ", length) ||
        !TakeLine(text, "sha256 ", digest)) {
        return std::nullopt;
    }
    bool ok = false;
    const qint64 size = length.toLongLong(&ok);
    // After the head, text holds just the body, so a truncated or lengthened file fails on size.
    // The digest's own length is tested because fromHex skips characters that are not hex digits,
    // which would let a padded line pass.
    if (!ok || size != text.size() || size > limit ||
        QByteArray::fromHex(digest) != Sha256::Of(text) || digest.size() != 2 * kSha256Bytes) {
        return std::nullopt;
    }
    copy.body = text.toByteArray();
    return copy;
}

void WriteKeptCopy(const QString& folder, const QString& fileName, const KeptCopy& copy) {
    // A validator that cannot stand on one line is written as empty, which reads back as not sent.
    const QByteArray etag = IsValidatorText(copy.etag) ? copy.etag : QByteArray();
    const QByteArray lastModified =
        IsValidatorText(copy.lastModified) ? copy.lastModified : QByteArray();
    const QByteArray contentType =
        IsValidatorText(copy.contentType) ? copy.contentType : QByteArray();
    if (ConditionalHeaders(copy).isEmpty() || !IsValidatorText(copy.url)) {
        return;
    }
    const QByteArray head = kMagic + "url " + copy.url + "\netag " + etag + "\nlast-modified " +
                            lastModified + "\ncontent-type " + contentType + "\nlength " +
                            QByteArray::number(copy.body.size()) + "\nsha256 " +
                            Sha256::Of(copy.body).toHex() + '\n';
    PartFile part(WithoutTrailingDelimiter(folder), 0644);
    for (const QByteArray* piece : {&head, &copy.body}) {
        part.Write({reinterpret_cast<const unsigned char*>(piece->constData()),
                    static_cast<std::size_t>(piece->size())});
    }
    // Checked in full whenever it is used: a crash may cost the copy, never trust.
    part.CommitAs(CopyPath(folder, fileName), false);
}

QList<HttpHeader> ConditionalHeaders(const KeptCopy& copy) {
    QList<HttpHeader> headers;
    if (!copy.etag.isEmpty()) {
        headers.append({"If-None-Match", copy.etag});
    }
    if (!copy.lastModified.isEmpty()) {
        headers.append({"If-Modified-Since", copy.lastModified});
    }
    return headers;
}

KeptCopy WithValidators(const QString& url, QByteArray body, const HttpResponse& response) {
    KeptCopy copy{url.toUtf8(), std::move(body), response.header("ETag"),
                  response.header("Last-Modified"), response.header("Content-Type")};
    if (!copy.lastModified.isEmpty()) {
        const std::optional<QDateTime> modified = ParseHttpDate(copy.lastModified);
        const std::optional<QDateTime> date = ParseHttpDate(response.header("Date"));
        // With Last-Modified and Date both 12:00:05, both validators go and WriteKeptCopy then
        // keeps nothing; with Last-Modified 12:00:04 both stay. An ETag sent without Last-Modified
        // does not come this way.
        if (!modified || !date || *modified >= *date) {
            copy.etag.clear();
            copy.lastModified.clear();
        }
    }
    return copy;
}

}  // namespace corvana
