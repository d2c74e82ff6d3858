/*
 * Decides how a GET of a file is answered from its facts and the request headers alone, without
 * opening or reading anything. AnswerLocalFile builds the entity tag and date first, because the
 * not-modified check and If-Range both compare against them. A match ends with 304 before the
 * Range header is looked at; otherwise the parsed range is clipped to the file's size and becomes
 * a half-open span of bytes. A range that cannot be parsed or no longer applies falls back to the
 * whole file.
 */
#include "http/local_file_answer.h"

#include "http/http_date.h"
#include "http/http_numbers.h"

#include <algorithm>
#include <optional>

namespace corvana {

namespace {

// Borrows HttpResponse's lookup for request headers; callers take an empty result as a header that
// was not sent.
QByteArray RequestHeader(const QList<HttpHeader>& headers, QByteArrayView name) {
    return HttpResponse{.headers = headers}.header(name).trimmed();
}

// The numbers are hexadecimal and the quotes belong to the tag: inode 255, second 16, nanosecond 0
// and size 10 give "ff-10.0-a" in quotes.
QByteArray EntityTag(const LocalFileFacts& facts) {
    return '"' + QByteArray::number(facts.inode, 16) + '-' +
           QByteArray::number(facts.modified.toSecsSinceEpoch(), 16) + '.' +
           QByteArray::number(facts.nanoseconds, 16) + '-' + QByteArray::number(facts.size, 16) +
           '"';
}

// A weak comparison: a W/ prefix on a listed tag is ignored, and "*" matches whatever the tag is.
bool TagListMatches(const QByteArray& list, const QByteArray& tag) {
    for (const QByteArray& listed : list.split(',')) {
        const QByteArrayView item = QByteArrayView(listed).trimmed();
        if (item == "*" || item == tag || (item.startsWith("W/") && item.sliced(2) == tag)) {
            return true;
        }
    }
    return false;
}

bool NotModified(const QList<HttpHeader>& request, const QByteArray& tag,
                 const QDateTime& modified) {
    // Once If-None-Match is sent it decides alone: a tag that differs means a full answer, even if
    // the date would have matched.
    if (const QByteArray match = RequestHeader(request, "If-None-Match"); !match.isEmpty()) {
        return TagListMatches(match, tag);
    }
    const std::optional<QDateTime> since =
        ParseHttpDate(RequestHeader(request, "If-Modified-Since"));
    return since && modified <= *since;
}

// If-Range keeps a range only for the file it names: its tag, or its exact time.
bool RangeStillApplies(const QList<HttpHeader>& request, const QByteArray& tag,
                       const QByteArray& lastModified) {
    // Compared as text, so a W/ tag or the same time in another date format drops the range and
    // the whole file is sent.
    const QByteArray ifRange = RequestHeader(request, "If-Range");
    return ifRange.isEmpty() || ifRange == tag || ifRange == lastModified;
}

struct AskedRange {
    qint64 first = 0;
    qint64 last = -1;    // -1: to the end
    qint64 suffix = -1;  // "-N": the last N bytes
};

// One "bytes=A-B", "bytes=A-" or "bytes=-N"; nullopt for anything else.
std::optional<AskedRange> ParseRange(const QByteArray& value) {
    if (!value.startsWith("bytes=") || value.contains(',')) {
        return std::nullopt;
    }
    const QByteArrayView asked = QByteArrayView(value).sliced(6).trimmed();
    const qsizetype dash = asked.indexOf('-');
    if (dash < 0) {
        return std::nullopt;
    }
    const QByteArrayView left = asked.first(dash).trimmed();
    const QByteArrayView right = asked.sliced(dash + 1).trimmed();
    AskedRange range;
    if (left.isEmpty()) {
        const std::optional<qint64> count = ParseHttpDecimal(right);
        if (!count) {
            return std::nullopt;
        }
        range.suffix = *count;
        return range;
    }
    const std::optional<qint64> first = ParseHttpDecimal(left);
    // An open end becomes -1, which the order check below lets through and AnswerLocalFile turns
    // into the file's size.
    const std::optional<qint64> last =
        right.isEmpty() ? std::optional<qint64>(-1) : ParseHttpDecimal(right);
    if (!first || !last || (*last >= 0 && *last < *first)) {
        return std::nullopt;
    }
    range.first = *first;
    range.last = *last;
    return range;
}

}  // namespace

LocalFileAnswer AnswerLocalFile(const LocalFileFacts& facts, const QByteArray& type,
                                const QList<HttpHeader>& requestHeaders) {
    LocalFileAnswer answer;
    const qint64 size = facts.size;
    const QDateTime& modified = facts.modified;
    const QByteArray tag = EntityTag(facts);
    const QByteArray lastModified = FormatHttpDate(modified);
    answer.headers = {{"ETag", tag}, {"Last-Modified", lastModified}, {"Accept-Ranges", "bytes"}};
    if (NotModified(requestHeaders, tag, modified)) {
        answer.status = 304;
        return answer;
    }
    answer.bodyEnd = size;
    std::optional<AskedRange> range = ParseRange(RequestHeader(requestHeaders, "Range"));
    if (range && !RangeStillApplies(requestHeaders, tag, lastModified)) {
        range.reset();
    }
    if (range) {
        qint64 first = range->first;
        // The asked last byte is inclusive, end is not: "bytes=200-299" of 1000 bytes gives first
        // 200 and end 300, a length of 100.
        qint64 end = range->last < 0 ? size : std::min(range->last + 1, size);
        if (range->suffix >= 0) {
            // Of 1000 bytes, "-300" starts at 700 and "-5000" at 0; "-0" leaves an empty span,
            // which is refused below.
            first = size - std::min(range->suffix, size);
            end = range->suffix == 0 ? first : size;
        }
        // An empty file has no satisfiable range, so every range that parsed and still applies
        // ends here with 416.
        if (first >= size || first >= end) {
            answer.status = 416;
            answer.bodyEnd = 0;
            answer.headers.append({"Content-Range", "bytes */" + QByteArray::number(size)});
            return answer;
        }
        answer.status = 206;
        answer.bodyStart = first;
        answer.bodyEnd = end;
        answer.headers.append({"Content-Range", "bytes " + QByteArray::number(first) + '-' +
                                                    QByteArray::number(end - 1) + '/' +
                                                    QByteArray::number(size)});
    }
    answer.headers.append({"Content-Type", type});
    answer.headers.append(
        {"Content-Length", QByteArray::number(answer.bodyEnd - answer.bodyStart)});
    return answer;
}

}  // namespace corvana
