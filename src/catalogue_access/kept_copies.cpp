#include "catalogue_access/kept_copies.h"

#include "archives/part_files.h"
#include "core/paths.h"
#include "http/http_date.h"
#include "signatures/sha256.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace corvana {

namespace {

const QByteArray kMagic = QByteArrayLiteral("corvana kept copy 1\n");
constexpr qint64 kHeadLimit = 4096;  // the validators and the digest line

bool MayWriteIn(const QString& folder) {
    return ::faccessat(AT_FDCWD, QFile::encodeName(folder).constData(), W_OK | X_OK, AT_EACCESS) ==
           0;
}

QString StateHome() {
    const QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.startsWith(u'/')) {
        return QDir::cleanPath(state);
    }
    const QString home = qEnvironmentVariable("HOME");
    return home.startsWith(u'/') ? QDir::cleanPath(home + QStringLiteral("/.local/state"))
                                 : QString();
}

// One folder per program folder: its canonical path's bytes, all but letters, digits, ".", "_"
// and "-" as %XX; a long one by its SHA-256.
QString StateFolderName(const QString& canonical) {
    const QByteArray path = QFile::encodeName(canonical);
    QByteArray name;
    for (const char c : path) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        name += plain ? QByteArray(1, c)
                      : '%' + QByteArray::number(static_cast<unsigned char>(c), 16)
                                  .rightJustified(2, '0')
                                  .toUpper();
    }
    if (name.size() > 200) {
        name = "sha256-" + Sha256::Of(path).toHex();
    }
    return QString::fromLatin1(name);
}

// A level made with mode 0700 unless there; false when it is no folder of its own (a link).
bool MakeLevel(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        return false;
    }
    struct stat status {};
    return ::lstat(native.constData(), &status) == 0 && S_ISDIR(status.st_mode);
}

QString UserStateFolderFor(const QString& programFolder) {
    const QString home = StateHome();
    const QString canonical = QFileInfo(programFolder).canonicalFilePath();
    if (home.isEmpty() || canonical.isEmpty() || !QDir().mkpath(home)) {
        return {};
    }
    const QString suite = home + QStringLiteral("/corvana6");
    const QString folder = suite + u'/' + StateFolderName(canonical);
    return MakeLevel(suite) && MakeLevel(folder) ? folder : QString();
}

QString CopyPath(const QString& folder, const QString& fileName) {
    return WithTrailingDelimiter(folder) + QLatin1StringView(kKeptCopyPrefix) + fileName;
}

// The file's bytes when it is a regular file of at most limit bytes; never blocks on a FIFO.
std::optional<QByteArray> ReadRegularFile(const QString& path, qint64 limit) {
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    QFile file;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > limit ||
        !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    QByteArray bytes = file.read(limit + 1);
    if (bytes.size() > limit) {
        return std::nullopt;
    }
    return bytes;
}

// "name value\n" of the head; false when the line is not that name's.
bool TakeLine(QByteArrayView& text, QByteArrayView name, QByteArray& value) {
    const qsizetype end = text.indexOf('\n');
    if (end < 0 || !text.first(end).startsWith(name)) {
        return false;
    }
    value = text.first(end).sliced(name.size()).toByteArray();
    text = text.sliced(end + 1);
    return true;
}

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
    return MayWriteIn(folder) ? folder : UserStateFolderFor(folder);
}

std::optional<KeptCopy> ReadKeptCopy(const QString& folder, const QString& fileName,
                                     const QString& url, qint64 limit) {
    if (folder.isEmpty()) {
        return std::nullopt;
    }
    const std::optional<QByteArray> bytes =
        ReadRegularFile(CopyPath(folder, fileName), limit + kHeadLimit);
    if (!bytes || !bytes->startsWith(kMagic)) {
        return std::nullopt;
    }
    QByteArrayView text(*bytes);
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
    if (!ok || size != text.size() || size > limit ||
        QByteArray::fromHex(digest) != Sha256::Of(text) || digest.size() != 2 * kSha256Bytes) {
        return std::nullopt;
    }
    copy.body = text.toByteArray();
    return copy;
}

void WriteKeptCopy(const QString& folder, const QString& fileName, const KeptCopy& copy) {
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
        if (!modified || !date || *modified >= *date) {
            copy.etag.clear();
            copy.lastModified.clear();
        }
    }
    return copy;
}

}  // namespace corvana
