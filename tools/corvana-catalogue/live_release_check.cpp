/*
 * Downloads a published release over HTTP and compares its parts with each other. The page comes
 * first, then the manifest and signature, then the archives the manifest lists; a step that fails
 * stops only the steps that need its result. Findings go to one Report, whose count of problems
 * decides the exit code. The page's lists must be read before the archives are fetched, because
 * they supply the sizes from which each download's limit is worked out.
 */
#include "live_release_check.h"

#include "command_line.h"
#include "publish_state.h"

#include "catalogue_access/catalogue_signature.h"
#include "catalogue_access/version_check_utils.h"
#include "catalogue_page/URL_functions_simple.h"
#include "catalogue_page/catalogue_encoding.h"
#include "catalogue_page/release_manifest_format.h"
#include "http/THttpCli.h"
#include "http/http_error_words.h"
#include "program/download/archive_download.h"
#include "signatures/sha256.h"

#include <QEventLoop>
#include <QTextStream>
#include <QUrl>

#include <optional>

namespace {

constexpr char kPageName[] = "corvana_versions.htm";
// The expiry check uses this both for the comparison and for the number in its message.
constexpr qint64 kWarningDays = 30;

// What one GET brought.
struct Fetched {
    quint16 errorNumber = 0;
    int status = 0;
    QByteArray contentType;
    QByteArray contentRange;
    QByteArray body;  // only when kept
    QByteArray sha256;
    std::uint64_t size = 0;
    // Holds at most 64 bytes and is filled even when the body is not kept, so that an HTML answer
    // can be told from an archive without storing it.
    QByteArray start;  // the body's first bytes
    QString cause;     // after a failure, in words
    // Looks at the client's error number only; callers that care about a certain status, such as
    // 404 or 206, read status themselves.
    bool ok() const { return errorNumber == corvana::httpErrNone; }
};

// One GET of url through the checker's client, direct, its body at most maxBody bytes; the body
// kept when keep is set, else only measured. With a range, the answer's headers are all that is
// wanted.
Fetched Fetch(const QString& url, qint64 maxBody, bool keep, const QByteArray& range = {}) {
    Fetched fetched;
    corvana::THttpCli http;
    http.URL = url;
    http.MaxBodySize = maxBody;
    if (!range.isEmpty()) {
        http.RequestHeaders = {{"Range", range}};
    }
    // The callbacks below capture the hasher, the loop and the result by reference, so these must
    // live until the loop has ended.
    corvana::Sha256 hasher;
    QEventLoop loop;
    http.OnHeaders = [&](corvana::THttpCli* sender) {
        // Recorded before a possible abort, so the caller still sees the status and headers of an
        // answer that was cut short.
        fetched.status = sender->StatusCode();
        fetched.contentType = sender->ContentType();
        fetched.contentRange = sender->ResponseHeader("Content-Range");
        if (!range.isEmpty() && fetched.status != 206) {
            sender->Abort();  // the whole archive is on its way: its headers say enough
        }
    };
    http.OnDocData = [&](corvana::THttpCli*, const char* buffer, qint64 len) {
        const QByteArrayView piece(buffer, len);
        hasher.add(piece);
        fetched.size += static_cast<std::uint64_t>(len);
        // The start may be put together from several pieces: after a first piece of 10 bytes, the
        // next one gives at most 54 more.
        if (fetched.start.size() < 64) {
            fetched.start += piece.first(std::min<qint64>(len, 64 - fetched.start.size()));
        }
        if (keep) {
            fetched.body += piece;
        }
    };
    http.OnRequestDone = [&](corvana::THttpCli* sender, corvana::THttpRequest, quint16 errCode) {
        fetched.errorNumber = errCode;
        // A status of 0 means the header callback stored none, so whatever the client knows at the
        // end is taken instead.
        if (fetched.status == 0) {
            fetched.status = sender->StatusCode();
            fetched.contentType = sender->ContentType();
        }
        if (errCode != corvana::httpErrNone) {
            // A status error is worded from its number; other errors prefer the client's own text
            // and fall back on the number when that text is empty.
            fetched.cause = corvana::IsHttpStatusError(errCode) || sender->ErrorString().isEmpty()
                                ? corvana::HttpErrorWords(errCode)
                                : sender->ErrorString();
        }
        loop.quit();
    };
    try {
        // The request only starts here; the loop then delivers its callbacks until OnRequestDone
        // quits it, which makes Fetch blocking for its callers.
        http.GetASync();
        loop.exec();
    } catch (const std::exception& e) {
        // An exception becomes an ordinary failed result, so callers need no handling beyond ok().
        fetched.errorNumber = corvana::httpErrOther;
        fetched.cause = QString::fromLocal8Bit(e.what());
    }
    // After a failure this is the digest of whatever had arrived, so it means something only when
    // ok() is true.
    fetched.sha256 = hasher.finish();
    return fetched;
}

// The report: what is right on standard output, problems and warnings on standard error.
class Report {
public:
    void ok(const QString& line) { out_ << line << '\n'; }
    void problem(const QString& line) {
        ++problems_;
        QTextStream(stderr) << "corvana-catalogue verify: " << line << '\n';
    }
    // Warnings are not counted: a release with warnings alone still ends in ExitDone.
    void warning(const QString& line) {
        QTextStream(stderr) << "corvana-catalogue verify: warning: " << line << '\n';
    }
    int problems() const { return problems_; }

private:
    // This stream buffers, while each problem or warning goes through a temporary stream that
    // flushes at the end of its statement. Lines on the two outputs may therefore appear in
    // another order than they were reported.
    QTextStream out_{stdout};
    int problems_ = 0;
};

// Says why a fetched body is not the item: empty when it is.
QString ItemDifference(const Fetched& fetched, const corvana::ReleaseItem& item) {
    // Size goes first because two byte counts tell a reader more than two digests, for example
    // when a copy is cut short. The digest then catches a changed file of the same length.
    if (fetched.size != item.size) {
        return QStringLiteral("%1 bytes, the manifest says %2").arg(fetched.size).arg(item.size);
    }
    if (fetched.sha256 != item.sha256) {
        return QStringLiteral("its SHA-256 %1 differs from the manifest's %2")
            .arg(QString::fromLatin1(fetched.sha256.toHex()),
                 QString::fromLatin1(item.sha256.toHex()));
    }
    return {};
}

// Either sign is enough: the declared type, or the body's first bytes after white space. The
// second catches a page sent under an archive's type. Both are lowered first, so "<!DOCTYPE"
// matches too.
bool LooksLikeHtml(const Fetched& fetched) {
    const QByteArray type = fetched.contentType.toLower();
    const QByteArray start = fetched.start.trimmed().toLower();
    return type.startsWith("text/html") || start.startsWith("<!doctype") ||
           start.startsWith("<html");
}

class LiveCheck {
public:
    LiveCheck(const QString& url, const QByteArray& publicKey, const QDateTime& now)
        : publicKey_(publicKey), now_(now) {
        // The slash is part of the test, so a file whose name merely ends in the page's name is
        // not taken for the page. For a page at /a/corvana_versions.htm the archives are looked
        // for under /a/, the final slash kept.
        if (url.endsWith(QLatin1StringView("/") + QLatin1StringView(kPageName))) {
            pageUrl_ = url;
            downloadBase_ = url.left(url.lastIndexOf(u'/') + 1);
        } else {
            QString base = url;
            // Slashes at the end are dropped, so a base gives the same addresses whether it was
            // typed with none, one or several.
            while (base.endsWith(u'/')) {
                base.chop(1);
            }
            pageUrl_ = corvana::CatalogueUrl(base);
            downloadBase_ = corvana::DownloadBaseUrl(base);
        }
    }

    int run() {
        // The body is kept because it is needed twice: as raw bytes for the manifest's size and
        // digest, and decoded for its tables.
        const Fetched page = Fetch(pageUrl_, corvana::kCatalogueBodyLimit, true);
        if (!page.ok()) {
            report_.problem(
                QStringLiteral("the page %1 could not be fetched: %2").arg(pageUrl_, page.cause));
            return finish();
        }
        report_.ok(QStringLiteral("%1: %2 bytes").arg(QLatin1StringView(kPageName)).arg(page.size));
        // A manifest comes back even when its signature, its expiry or the page's digest was found
        // wrong, so one run can go on to report the archives' problems as well.
        const std::optional<corvana::ReleaseManifest> manifest = checkRelease(page.body);
        if (manifest) {
            // Must run before the archive loop, since it fills sizesInK_.
            checkPageLists(page.body, *manifest);
            for (const corvana::ReleaseItem& archive : manifest->archives) {
                checkArchive(archive);
            }
        }
        return finish();
    }

private:
    // The manifest or its signature; a failure is a problem when required, else a warning.
    std::optional<QByteArray> fetchSmall(const char* name, bool required) {
        // The manifest and signature are looked for beside the page, so the page's file name is
        // replaced by theirs.
        const QString url = pageUrl_.left(pageUrl_.lastIndexOf(u'/') + 1) + QLatin1StringView(name);
        const Fetched fetched = Fetch(url, corvana::kReleaseFileBodyLimit, true);
        if (!fetched.ok()) {
            const QString line = QStringLiteral(
                                     "%1 could not be fetched: %2 (a checker built with "
                                     "the maker's key lists nothing)")
                                     .arg(QLatin1StringView(name), fetched.cause);
            // The failure is reported here, so the caller takes nullopt as already told and adds
            // no message of its own.
            required ? report_.problem(line) : report_.warning(line);
            return std::nullopt;
        }
        return fetched.body;
    }

    std::optional<corvana::ReleaseManifest> checkRelease(const QByteArray& page) {
        // Both files are fetched before either result is judged, so a run with both missing
        // reports both.
        const std::optional<QByteArray> manifestBytes =
            fetchSmall(corvana::kReleaseManifestName, true);
        // Only a key makes the signature a must: an unsigned release serves checkers without one.
        const std::optional<QByteArray> signature =
            fetchSmall(corvana::kReleaseSignatureName, !publicKey_.isEmpty());
        if (!manifestBytes) {
            return std::nullopt;
        }
        QString problem;
        std::optional<corvana::ReleaseManifest> manifest =
            corvana::ParseReleaseManifest(*manifestBytes, problem);
        if (!manifest) {
            report_.problem(QStringLiteral("corvana_release.txt is not a release manifest: ") +
                            problem);
            return std::nullopt;
        }
        // With a key but no signature, neither branch applies; fetchSmall has already counted that
        // as a problem.
        if (!publicKey_.isEmpty() && signature) {
            const corvana::SignedRelease verdict =
                corvana::CheckSignedRelease(page, manifestBytes, signature, publicKey_);
            if (verdict.verdict == corvana::PageSignature::Valid) {
                report_.ok(QStringLiteral("corvana_release.txt.minisig: verified with the key"));
            } else {
                report_.problem(verdict.problem);
            }
        } else if (signature) {
            report_.warning(
                QStringLiteral("the signature was not checked (verify --key NAME.pub checks it)"));
        }
        // Compared with the bytes as they were received, before any decoding, because the
        // manifest's size and SHA-256 are for the raw file.
        if (manifest->page.size != static_cast<std::uint64_t>(page.size()) ||
            manifest->page.sha256 != corvana::Sha256::Of(page)) {
            report_.problem(
                QStringLiteral("the page differs from the release manifest's page line"));
        }
        checkExpiry(*manifest);
        return manifest;
    }

    void checkExpiry(const corvana::ReleaseManifest& manifest) {
        const QString expires = UtcText(manifest.expires);
        report_.ok(QStringLiteral("corvana_release.txt: serial %1, expires %2")
                       .arg(manifest.serial)
                       .arg(expires));
        // The moment of expiry itself counts as expired. The warning covers the 30 days before it,
        // both ends included: a release with exactly 30 days left is warned about, one with a
        // second more is not.
        if (manifest.expires <= now_) {
            report_.problem(QStringLiteral("the release manifest expired on %1: resign and publish")
                                .arg(expires));
        } else if (now_.addDays(kWarningDays) >= manifest.expires) {
            report_.warning(QStringLiteral("the release expires on %1, within %2 days: resign and "
                                           "publish before then")
                                .arg(expires)
                                .arg(kWarningDays));
        }
    }

    void checkPageLists(const QByteArray& page, const corvana::ReleaseManifest& manifest) {
        corvana::ZipSizeList zipSizes;
        if (!corvana::ParseCatalogue(corvana::DecodeCatalogueBody(page, {}), zipSizes)) {
            // No return follows: the comparisons below still run with whatever zipSizes holds.
            report_.problem(QStringLiteral("the page holds no catalogue tables"));
        }
        // The names are compared in both directions. If the page lists a.zip and b.zip and the
        // manifest b.zip and c.zip, this loop reports a.zip and the next one c.zip.
        for (qsizetype i = 0; i < zipSizes.count(); ++i) {
            const QString& name = zipSizes.at(i).name;
            if (manifest.archive(name) == nullptr) {
                report_.problem(QStringLiteral("the page lists %1, which the release manifest does "
                                               "not (a checker with the key refuses it)")
                                    .arg(name));
            }
            sizesInK_.insert(name, zipSizes.at(i).size->data);
        }
        for (const corvana::ReleaseItem& archive : manifest.archives) {
            if (zipSizes.find(archive.name) == nullptr) {
                report_.problem(
                    QStringLiteral("the release manifest lists %1, which the page does not")
                        .arg(archive.name));
            }
        }
    }

    void checkArchive(const corvana::ReleaseItem& archive) {
        const QString url = corvana::ArchiveUrl(downloadBase_, archive.name);
        // The page gives sizes in K, so 500 is passed on as 512000 bytes. An archive the page does
        // not list has no entry, and the value is then 0.
        const std::int64_t cap = corvana::DownloadBodyCap(sizesInK_.value(archive.name) * 1024);
        const Fetched fetched = Fetch(url, cap, false);
        if (!fetched.ok()) {
            report_.problem(
                fetched.status == 404
                    ? QStringLiteral("%1 is missing: %2").arg(archive.name, fetched.cause)
                    : QStringLiteral("%1 could not be fetched: %2")
                          .arg(archive.name, fetched.cause));
            return;
        }
        // Tested before size and digest, so that a web page sent in place of the archive is named
        // as such instead of showing up as a puzzling size difference.
        if (LooksLikeHtml(fetched)) {
            report_.problem(
                QStringLiteral("%1 is answered with an HTML page (Content-Type %2), not "
                               "the archive")
                    .arg(archive.name, QString::fromLatin1(fetched.contentType)));
            return;
        }
        if (const QString difference = ItemDifference(fetched, archive); !difference.isEmpty()) {
            report_.problem(archive.name + QStringLiteral(": ") + difference);
            return;
        }
        report_.ok(QStringLiteral("%1: %2 bytes, SHA-256 as the manifest says, Content-Type %3")
                       .arg(archive.name)
                       .arg(fetched.size)
                       .arg(QString::fromLatin1(fetched.contentType)));
        // Reached only when the whole archive matched, so a range warning never stands beside a
        // content problem for the same file.
        checkRange(archive, url);
    }

    void checkRange(const corvana::ReleaseItem& archive, const QString& url) {
        // An empty file has no byte 0 to ask for.
        if (archive.size == 0) {
            return;
        }
        // Asks for the first byte alone. For an archive of 1500 bytes the right answer is status
        // 206 with "bytes 0-0/1500". The result's ok() is not consulted, since Fetch itself aborts
        // an answer with another status; status and header decide.
        const Fetched ranged = Fetch(url, 1, false, "bytes=0-0");
        const QByteArray expected = QByteArray("bytes 0-0/") + QByteArray::number(archive.size);
        if (ranged.status != 206 || ranged.contentRange != expected) {
            report_.warning(QStringLiteral("%1: the server does not answer Range requests (status "
                                           "%2): resumed downloads and member fetches take the "
                                           "whole archive")
                                .arg(archive.name)
                                .arg(ranged.status));
        }
    }

    int finish() {
        // The summary goes to standard output on success and to standard error otherwise, matching
        // the exit code.
        if (report_.problems() == 0) {
            report_.ok(QStringLiteral("the live release at %1 is right").arg(pageUrl_));
            return ExitDone;
        }
        QTextStream(stderr) << "corvana-catalogue verify: " << report_.problems()
                            << (report_.problems() == 1 ? " problem" : " problems")
                            << " in the live release at " << pageUrl_ << '\n';
        return ExitFailed;
    }

    // Empty when no key was given; the signature is then optional and is not verified.
    QByteArray publicKey_;
    QDateTime now_;
    QString pageUrl_;
    QString downloadBase_;
    // Archive name to size in K as the page states it: written by checkPageLists, read by
    // checkArchive.
    QHash<QString, qint64> sizesInK_;
    Report report_;
};

}  // namespace

// Judges the text alone and contacts nothing. Strict parsing refuses malformed input that Qt would
// otherwise try to mend.
bool IsLiveReleaseUrl(const QString& url) {
    const QUrl parsed(url, QUrl::StrictMode);
    return parsed.isValid() && !parsed.host().isEmpty() &&
           (parsed.scheme() == u"http" || parsed.scheme() == u"https");
}

int VerifyLiveRelease(const QString& url, const QByteArray& publicKey, const QDateTime& now) {
    // A new object for each call, so problem counts and sizes never carry over from an earlier
    // check.
    return LiveCheck(url, publicKey, now).run();
}
