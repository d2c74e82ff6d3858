#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>

namespace corvana {

// What the head of a response to an archive's request says, as far as resuming and ranges
// care.
struct DownloadResponseHead {
    int status = 0;
    QByteArray contentRange = {};     // the Content-Range value; empty when none
    std::int64_t contentLength = -1;  // -1 when none
    QByteArray etag = {};
    QByteArray lastModified = {};
};

// The validator to send back in If-Range: the strong ETag, else (no ETag at all) the
// Last-Modified date; empty when the response has none that can serve (a weak ETag, a malformed
// or overlong value).
QByteArray ResumeValidator(QByteArrayView etag, QByteArrayView lastModified);

}  // namespace corvana
