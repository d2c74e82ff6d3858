#pragma once

#include "http/http_transfer.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>

namespace corvana {

// What a GET of a file on a disk is answered with, by the rules a plain web server keeps.
struct LocalFileAnswer {
    int status = 200;           // 200, 206, 304 or 416
    QList<HttpHeader> headers;  // ETag, Last-Modified, Content-Length, Content-Range...
    qint64 bodyStart = 0;       // the body's bytes of the file: [bodyStart, bodyEnd)
    qint64 bodyEnd = 0;
};

// What tells one version of a file from another.
struct LocalFileFacts {
    qint64 size = 0;
    QDateTime modified;      // UTC, whole seconds: Last-Modified
    qint64 nanoseconds = 0;  // of the modification time, beyond its seconds
    quint64 inode = 0;
};

// The answer to a GET with requestHeaders of the file with facts, served as type: 304 for a
// matching If-None-Match (else If-Modified-Since), 206 for one satisfiable byte range whose
// If-Range (when given) names this file, 416 for one past the end, else 200 with the whole
// file. A malformed or multiple range is ignored, as servers may. The ETag changes with the
// file's inode, time (to the nanosecond) and size: a copy renamed into place within the same
// second is another file.
LocalFileAnswer AnswerLocalFile(const LocalFileFacts& facts, const QByteArray& type,
                                const QList<HttpHeader>& requestHeaders);

}  // namespace corvana
