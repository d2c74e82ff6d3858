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

// The answer to a GET with requestHeaders of a file of size bytes last changed at modified
// (UTC, whole seconds): 304 for a matching If-None-Match (else If-Modified-Since), 206 for one
// satisfiable byte range whose If-Range (when given) names this file, 416 for one past the end,
// else 200 with the whole file. A malformed or multiple range is ignored, as servers may.
LocalFileAnswer AnswerLocalFile(qint64 size, const QDateTime& modified, const QByteArray& type,
                                const QList<HttpHeader>& requestHeaders);

}  // namespace corvana
