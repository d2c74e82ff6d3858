#pragma once

#include "catalogue_access/kept_copies.h"
#include "catalogue_page/release_manifest_format.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>
#include <optional>

namespace corvana {

class Clock;

// The texts Connect shows when a signed catalogue cannot be trusted.
QString SignatureNotValidText();
QString SignatureNotFetchedText();

// A release manifest or signature body beyond this is not one: the fetch ends and fails.
inline constexpr qsizetype kReleaseFileBodyLimit = 1024 * 1024;

// corvana_release.txt and corvana_release.txt.minisig beside the page at catalogueUrl.
QString ReleaseManifestUrl(const QString& catalogueUrl);
QString ReleaseSignatureUrl(const QString& catalogueUrl);

// How a catalogue text is asked for.
struct TextRequest {
    const KeptCopy* kept = nullptr;  // asked with its validators; a 304 then serves it
    bool compressed = false;         // Accept-Encoding: gzip (the page and the manifest)
    bool noCache = false;            // Cache-Control and Pragma no-cache: past any cache
};

// What one GET of a catalogue text brought.
struct TextAnswer {
    std::optional<QByteArray> body;  // the bytes to judge: as sent, or the kept copy on a 304
    KeptCopy fresh;                  // what came, with its validators, to keep once accepted
    bool fromKept = false;           // a 304 served the kept copy
    int status = 0;                  // the final status; 0 when none came
    QByteArray retryAfter;           // of the final response
};

// One GET of url through proxy:proxyPort (direct when proxy is empty), calling messagePump
// until done, the catalogue wait's limit on clock, or stopRequested (when set) says true; the
// body when a 2xx response of at most kReleaseFileBodyLimit (decoded) bytes came whole in time,
// or the kept copy when a 304 answered its validators; no body for every failure.
TextAnswer FetchReleaseFile(const QString& proxy, const QString& proxyPort,
                            const std::function<void()>& messagePump, const QString& url,
                            const Clock& clock, const std::function<bool()>& stopRequested = {},
                            const TextRequest& how = {});

// The request headers that ask a text past every cache.
QList<HttpHeader> NoCacheHeaders();

enum class PageSignature { Valid, NotFetched, NotValid };

// What the signed release says of a page.
struct SignedRelease {
    PageSignature verdict = PageSignature::NotValid;
    std::optional<ReleaseManifest> manifest;  // only when Valid
    QString problem;                          // why not, for the status bar and the log
};

// Checks a page as served against its release: the signature (nullopt: none came) must verify
// the manifest's bytes (nullopt: none came) under one of the keys in keySetting (the build
// setting: one or two minisign public key lines split by ";"), the manifest must parse, a serial
// in the signature's trusted comment must be the manifest's, and the page's size and SHA-256
// must be the manifest's page line. Serial order and expiry are the caller's to judge.
SignedRelease CheckSignedRelease(QByteArrayView page, const std::optional<QByteArray>& manifest,
                                 const std::optional<QByteArray>& signature,
                                 QByteArrayView keySetting);

// The serial a trusted comment names as "serial:N" between tabs or spaces; nullopt when it
// names none or it is not a plain decimal number.
std::optional<std::int64_t> TrustedCommentSerial(const QString& trustedComment);

}  // namespace corvana
