// A site in a folder: file: URLs answered from the disk through the client, as a web server
// answers them.
#include "http/local_file_read.h"
#include "http/THttpCli.h"
#include "http/http_date.h"
#include "http/http_recorder.h"
#include "http/local_file_answer.h"
#include "support/non_regular_files.h"
#include "support/temporary_folder.h"
#include "support/wait_until.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include <unistd.h>

namespace corvana {
namespace {

using testing::GetToTheEnd;
using testing::NonRegularFiles;
using testing::Recorder;
using testing::TemporaryFolder;
using testing::WaitUntil;

// Returns the value of the first header whose name matches exactly, case included. A missing
// header and an empty one look the same to the caller, so an empty expected value in the tests
// below stands for "not sent".
QByteArray HeaderOf(const QList<HttpHeader>& headers, QByteArrayView name) {
    for (const HttpHeader& header : headers) {
        if (header.first == name) {
            return header.second;
        }
    }
    return {};
}

// Feeds made-up file facts and request headers straight to AnswerLocalFile, so no file, client or
// event loop is involved. The rows cover whole answers, ranges, If-Range and the conditions of a
// poll.
TEST(LocalFileAnswer, AnswersAsAWebServerDoes) {
    const QDateTime modified = QDateTime::fromSecsSinceEpoch(1'767'225'600, Qt::UTC);
    const LocalFileFacts file{.size = 100, .modified = modified, .nanoseconds = 5, .inode = 42};
    // The tag is the inode, the modification seconds, the nanoseconds and the size, with inode,
    // seconds and size in hex. Here 42 becomes 2a and 100 becomes 64, which gives
    // "2a-6955b900.5-64".
    const QByteArray tag = "\"2a-" + QByteArray::number(1'767'225'600, 16) + ".5-64\"";
    const QByteArray date = FormatHttpDate(modified);
    // The rows below spell out 31 Dec 2025 as a date one day before the file's. This check pins
    // the file's own date, so that those rows really test an older one.
    ASSERT_EQ(date, "Thu, 01 Jan 2026 00:00:00 GMT");
    const struct {
        QList<HttpHeader> request;
        int status;
        qint64 start;
        // One past the last byte, unlike the inclusive numbers in Content-Range: "bytes=10-19"
        // gives start 10, end 20 and a Content-Length of 10.
        qint64 end;
        QByteArray contentRange;
    } cases[] = {
        {{}, 200, 0, 100, {}},
        {{{"Range", "bytes=10-"}}, 206, 10, 100, "bytes 10-99/100"},
        {{{"range", "bytes=10-19"}}, 206, 10, 20, "bytes 10-19/100"},
        {{{"Range", "bytes=90-500"}}, 206, 90, 100, "bytes 90-99/100"},
        {{{"Range", "bytes=-30"}}, 206, 70, 100, "bytes 70-99/100"},
        {{{"Range", "bytes=-300"}}, 206, 0, 100, "bytes 0-99/100"},
        {{{"Range", "bytes=100-"}}, 416, 0, 0, "bytes */100"},
        {{{"Range", "bytes=-0"}}, 416, 0, 0, "bytes */100"},
        // Not one clear range: the whole file, as servers may.
        {{{"Range", "bytes=5-2"}}, 200, 0, 100, {}},
        {{{"Range", "bytes=1-2,5-6"}}, 200, 0, 100, {}},
        {{{"Range", "items=1-2"}}, 200, 0, 100, {}},
        {{{"Range", "bytes=x-"}}, 200, 0, 100, {}},
        // If-Range keeps the range only for the file it names.
        {{{"Range", "bytes=10-"}, {"If-Range", tag}}, 206, 10, 100, "bytes 10-99/100"},
        {{{"Range", "bytes=10-"}, {"If-Range", date}}, 206, 10, 100, "bytes 10-99/100"},
        {{{"Range", "bytes=10-"}, {"If-Range", "\"5e-64\""}}, 200, 0, 100, {}},
        {{{"Range", "bytes=10-"}, {"If-Range", "Wed, 31 Dec 2025 00:00:00 GMT"}}, 200, 0, 100, {}},
        // A poll's conditions.
        {{{"If-None-Match", tag}}, 304, 0, 0, {}},
        {{{"If-None-Match", "\"a\", W/" + tag}}, 304, 0, 0, {}},
        {{{"If-None-Match", "\"5e-64\""}}, 200, 0, 100, {}},
        {{{"If-None-Match", "\"5e-64\""}, {"If-Modified-Since", date}}, 200, 0, 100, {}},
        {{{"If-Modified-Since", date}}, 304, 0, 0, {}},
        {{{"If-Modified-Since", "Wed, 31 Dec 2025 00:00:00 GMT"}}, 200, 0, 100, {}},
    };
    for (const auto& c : cases) {
        // The label joins the first header's value with If-Range, if there is one, since several
        // rows share the same Range. c.request[0] is read only when the list is not empty.
        SCOPED_TRACE((c.request.isEmpty()
                          ? QByteArray("no header")
                          : c.request[0].second + " " + HeaderOf(c.request, "If-Range"))
                         .toStdString());
        const LocalFileAnswer answer = AnswerLocalFile(file, "application/zip", c.request);
        EXPECT_EQ(answer.status, c.status);
        // The ETag and the date are expected whatever the status, so the 304 and 416 rows must
        // carry them too.
        EXPECT_EQ(HeaderOf(answer.headers, "ETag"), tag);
        EXPECT_EQ(HeaderOf(answer.headers, "Last-Modified"), date);
        EXPECT_EQ(HeaderOf(answer.headers, "Content-Range"), c.contentRange);
        // Body bounds are compared only where a body is sent. The zeros in the 304 and 416 rows
        // only fill the columns and are not checked.
        if (c.status == 200 || c.status == 206) {
            EXPECT_EQ(answer.bodyStart, c.start);
            EXPECT_EQ(answer.bodyEnd, c.end);
            EXPECT_EQ(HeaderOf(answer.headers, "Content-Length"),
                      QByteArray::number(c.end - c.start));
        }
    }
    // A replaced file is another entity, even of the same size within the same second.
    for (const LocalFileFacts& other :
         {LocalFileFacts{.size = 101, .modified = modified, .nanoseconds = 5, .inode = 42},
          LocalFileFacts{.size = 100, .modified = modified, .nanoseconds = 6, .inode = 42},
          LocalFileFacts{.size = 100, .modified = modified, .nanoseconds = 5, .inode = 43}}) {
        // Each of the three differs from the first file in a single field: size, nanoseconds or
        // inode. Dropping one of these from the tag would make its pass fail.
        EXPECT_NE(HeaderOf(AnswerLocalFile(other, {}, {}).headers, "ETag"), tag);
    }
}

// LocalPath must either give the decoded path as bytes or refuse the URL. Refused are other hosts,
// other schemes, relative paths, queries, fragments, a NUL byte, and dot segments or slashes that
// appear only after percent-decoding.
TEST(LocalFileRead, LocalPathKeepsEveryNameInsideItsFolder) {
    const struct {
        const char* url;
        const char* path;  // nullptr: refused
    } cases[] = {
        {"file:///srv/mirror/tools.zip", "/srv/mirror/tools.zip"},
        {"FILE://localhost/srv/mirror/a%20b.zip", "/srv/mirror/a b.zip"},
        {"file:///srv/mirror/%C3%A4.zip", "/srv/mirror/\xC3\xA4.zip"},
        {"file://fileserver/srv/mirror/tools.zip", nullptr},
        {"file:///srv/mirror/..%2F..%2Fetc%2Fpasswd", nullptr},
        {"file:///srv/mirror/%2e%2E/etc/passwd", nullptr},
        {"file:///srv/mirror/../etc/passwd", nullptr},
        {"file:///srv/mirror/a%00b", nullptr},
        {"file:///srv/mirror/a.zip?x=1", nullptr},
        {"file:///srv/mirror/a.zip#x", nullptr},
        {"file:relative/a.zip", nullptr},
        {"http://host/a.zip", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const std::optional<QByteArray> path = LocalFileRead::LocalPath(c.url);
        if (c.path == nullptr) {
            // Reading path here is sound because the message is evaluated only when the
            // expectation fails, which is when path holds a value.
            EXPECT_FALSE(path) << path->constData();
        } else {
            // An empty optional never equals a byte array, so a wrongly refused URL fails here
            // without a separate check.
            EXPECT_EQ(path, QByteArray(c.path));
        }
    }
    // The client encodes a name with a "/" so that it decodes into one segment, refused.
    const QByteArray encoded =
        QUrl(QStringLiteral("file:///srv/mirror/") +
                 QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("../../etc/passwd"))),
             QUrl::TolerantMode)
            .toEncoded();
    EXPECT_FALSE(LocalFileRead::LocalPath(encoded)) << encoded.constData();
}

// Gives each test a fresh folder and two ways to GET a file from it: get waits for the end, while
// start returns at once and lets the test hook into each piece.
class LocalFileClientTest : public ::testing::Test {
protected:
    void TearDown() override {
        // Objects handed to deleteLater are freed only by an event loop, and none runs between
        // tests. Sending these events here frees them while the folder still exists and keeps them
        // out of the next test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QString url(const QString& name) const {
        return QUrl::fromLocalFile(folder.filePath(name)).toString();
    }
    // GETs name into stream; true once done.
    bool get(THttpCli& client, const QString& name, QBuffer& stream, Recorder& recorder) {
        // The buffer must be open for writing before the client gets it, and it must outlive the
        // request, as the client is handed only a pointer.
        stream.open(QIODevice::WriteOnly);
        client.RcvdStream = &stream;
        return GetToTheEnd(client, url(name), recorder);
    }
    // Starts a GET of name into stream, recorded, with eachPiece called as each piece arrives
    // (before it is recorded).
    void start(THttpCli& client, const QString& name, QBuffer& stream, Recorder& recorder,
               const std::function<void(THttpCli*)>& eachPiece) {
        stream.open(QIODevice::WriteOnly);
        client.RcvdStream = &stream;
        client.URL = url(name);
        recorder.attach(client);
        // The capture takes a copy of the recorder's handler before the assignment replaces it, so
        // attach has to run first. Because eachPiece comes before record, a piece during which the
        // client is aborted is still recorded.
        client.OnDocData = [record = client.OnDocData, eachPiece](THttpCli* sender,
                                                                  const char* data, qint64 len) {
            eachPiece(sender);
            record(sender, data, len);
        };
        // Comes last, so that the URL, the stream and the handlers are in place when the request
        // starts.
        client.GetASync();
    }

    TemporaryFolder folder;
};

// Makes content in which a misplaced block shows. The first term alone would repeat after 256
// bytes; i / 251 shifts it, so byte 0 is 0 but byte 256 is 1793 modulo 256, which is 1. Two
// results of different sizes share their common beginning.
QByteArray Counting(qsizetype size) {
    QByteArray bytes(size, '\0');
    for (qsizetype i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>(i * 7 + i / 251);
    }
    return bytes;
}

TEST_F(LocalFileClientTest, AFileArrivesInPiecesThroughTheEventLoopThenARangeOfIt) {
    // The size is 3 MiB and 17 bytes. With pieces of 1 MiB the odd bytes would make the fourth
    // piece, so the check for more than 3 pieces holds for full pieces up to that size.
    const QByteArray bytes = Counting(3 * 1024 * 1024 + 17);
    folder.write("tools.zip", bytes);
    THttpCli client;
    int pieces = 0;
    bool headersFirst = false;
    client.OnHeaders = [&](THttpCli* sender) {
        // A piece count of zero shows that the headers came before the first data. The status must
        // already be readable inside this handler.
        headersFirst = pieces == 0 && sender->StatusCode() == 200;
    };
    QBuffer stream;
    Recorder recorder;
    start(client, "tools.zip", stream, recorder, [&](THttpCli*) { ++pieces; });
    // No event loop has run since GetASync returned, so a recorded event here would mean that a
    // handler was called from inside GetASync.
    EXPECT_TRUE(recorder.events.isEmpty()) << "events come through the event loop";
    EXPECT_TRUE(client.Busy());
    ASSERT_TRUE(WaitUntil([&] { return recorder.done; }));
    EXPECT_EQ(recorder.errCode, 0) << client.ErrorString().toStdString();
    EXPECT_EQ(recorder.events, (QStringList{"data", "end", "done"}));
    EXPECT_TRUE(headersFirst);
    EXPECT_GT(pieces, 3);
    EXPECT_EQ(stream.data(), bytes);
    EXPECT_EQ(client.ResponseHeader("Content-Length"), QByteArray::number(bytes.size()));
    EXPECT_EQ(client.ContentType(), "application/zip");
    EXPECT_FALSE(client.Busy());

    // The validator it gave keeps a range of the same file.
    const QByteArray tag = client.ResponseHeader("ETag");
    // An empty validator would leave the If-Range request below with nothing to match, so the test
    // stops here instead.
    ASSERT_FALSE(tag.isEmpty());
    THttpCli again;
    // Both ends of a Range are inclusive: 1000-1999 asks for 1000 bytes, which is what mid(1000,
    // 1000) cuts from the original.
    again.RequestHeaders = {{"Range", "bytes=1000-1999"}, {"If-Range", tag}};
    QBuffer part;
    Recorder partRecorder;
    ASSERT_TRUE(get(again, "tools.zip", part, partRecorder));
    EXPECT_EQ(partRecorder.errCode, 0);
    EXPECT_EQ(again.StatusCode(), 206);
    EXPECT_EQ(again.ResponseHeader("Content-Range"),
              "bytes 1000-1999/" + QByteArray::number(bytes.size()));
    EXPECT_EQ(part.data(), bytes.mid(1000, 1000));
}

// Each failure must report its number through OnRequestDone alone: no headers, no data, no end of
// document, and nothing written to the stream. The error texts must still be filled in.
TEST_F(LocalFileClientTest, WhatCannotBeReadIsAStatusFailureWithoutBody) {
    folder.write("big.zip", QByteArray(5000, 'b'));
    // This also creates "site", from which the "outside its folder" row starts. That row points at
    // big.zip, which does exist, so its 400 comes from refusing the URL and not from a missing
    // file.
    QDir().mkpath(folder.filePath("site/folder"));
    struct Case {
        QString label;
        QString url;
        quint16 errCode;
        // Only the "larger than allowed" row sets its own limit: 4999 for a file of 5000 bytes,
        // one byte too many.
        qint64 maxBody = THttpCli::kDefaultMaxBodySize;
    };
    std::vector<Case> cases = {
        {"missing", url("no-such.zip"), 404},
        {"a folder", url("site/folder"), 404},
        {"outside its folder", url("site") + "/..%2Fbig.zip", 400},
        {"another machine's", "file://fileserver/srv/big.zip", 400},
        {"larger than allowed", url("big.zip"), httpErrBodyTooLarge, 4999},
    };
    // Adds a row for each kind of special file that can be created here; place returns false for
    // the others. Kinds whose label speaks of a regular file are left out, so the rows added here
    // expect 404.
    for (const auto& special : NonRegularFiles()) {
        const QString name = QStringLiteral("odd-%1").arg(cases.size());
        if (special.place(folder.filePath(name)) &&
            !QByteArray(special.label).contains("regular file")) {
            cases.push_back({QString::fromLatin1(special.label), url(name), 404});
        }
    }
    // Root can read a file whatever its permissions, so this row would fail for root. The file
    // exists but is unreadable, hence 403 and not 404.
    if (::geteuid() != 0) {
        folder.write("locked.zip", "x");
        QFile::setPermissions(folder.filePath("locked.zip"), QFile::WriteOwner);
        cases.push_back({"unreadable", url("locked.zip"), 403});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label.toStdString());
        THttpCli client;
        client.URL = c.url;
        client.MaxBodySize = c.maxBody;
        bool headers = false;
        client.OnHeaders = [&](THttpCli*) { headers = true; };
        QBuffer stream;
        stream.open(QIODevice::WriteOnly);
        client.RcvdStream = &stream;
        Recorder recorder;
        recorder.attach(client);
        client.GetASync();
        ASSERT_TRUE(WaitUntil([&] { return recorder.done; }));
        EXPECT_EQ(recorder.errCode, c.errCode);
        EXPECT_EQ(recorder.events, QStringList{"done"});
        EXPECT_FALSE(headers);
        EXPECT_TRUE(stream.data().isEmpty());
        EXPECT_FALSE(client.ErrorString().isEmpty());
        EXPECT_FALSE(client.ErrorWords().isEmpty());
    }
}

// The file shrinks to 300 KiB once its full size has been announced. The client must hand over the
// bytes that are left, then report a reset with BodyCut set and no "end", so that a short file is
// not taken for a whole one.
TEST_F(LocalFileClientTest, AFileCutWhileItIsReadEndsAsACutBody) {
    const QString path = folder.write("tools.zip", Counting(2 * 1024 * 1024));
    THttpCli client;
    Recorder recorder;
    QBuffer stream;
    start(client, "tools.zip", stream, recorder, [&](THttpCli*) {
        // Runs at each piece, but only the first call changes the file. The size check at the end
        // needs the bytes read before that call not to exceed 300 KiB. A failed ASSERT leaves only
        // this lambda, not the test.
        ASSERT_EQ(::truncate(QFile::encodeName(path).constData(), 300 * 1024), 0);
    });
    ASSERT_TRUE(WaitUntil([&] { return recorder.done; }));
    EXPECT_EQ(recorder.errCode, httpErrReset);
    EXPECT_TRUE(client.BodyCut());
    EXPECT_EQ(recorder.events, (QStringList{"data", "done"}));
    EXPECT_EQ(stream.data().size(), 300 * 1024);
}

TEST_F(LocalFileClientTest, AbortOrAClientGoneEndsTheReadAndSaysNoMore) {
    folder.write("tools.zip", Counting(2 * 1024 * 1024));
    {
        THttpCli client;
        Recorder recorder;
        QBuffer stream;
        // Abort is called from inside the data handler, before the piece is recorded. The expected
        // order "data", "done" therefore also shows that OnRequestDone is not called from within
        // Abort.
        start(client, "tools.zip", stream, recorder, [](THttpCli* sender) { sender->Abort(); });
        ASSERT_TRUE(WaitUntil([&] { return recorder.done; }));
        EXPECT_EQ(recorder.rqType, httpABORT);
        EXPECT_EQ(recorder.errCode, httpErrAborted);
        EXPECT_EQ(recorder.events, (QStringList{"data", "done"}));
        // Just the piece being delivered when Abort was called; the rest of the 2 MiB must not
        // follow.
        EXPECT_EQ(stream.data().size(), LocalFileRead::kPieceBytes);
    }
    // Clients dropped while they wait for a slot or read free their slots for the others.
    std::vector<std::unique_ptr<THttpCli>> dropped;
    // Twice as many clients as there are slots, so that some have to wait while others read.
    for (int i = 0; i < 2 * LocalFileRead::kOpenLimit; ++i) {
        dropped.push_back(std::make_unique<THttpCli>());
        dropped.back()->URL = url("tools.zip");
        dropped.back()->GetASync();
    }
    // One pass of the event loop lets reads get under way before their clients are destroyed.
    QCoreApplication::processEvents();
    dropped.clear();
    THttpCli last;
    QBuffer stream;
    Recorder recorder;
    // If the dropped clients had kept their slots, this read would wait for one in vain and get
    // would return false.
    ASSERT_TRUE(get(last, "tools.zip", stream, recorder));
    EXPECT_EQ(recorder.errCode, 0);
}

// Every archive of a release asked at once: each arrives whole, and only a few files are open
// at any time, so that the part files the downloads open are never short of descriptors.
TEST_F(LocalFileClientTest, ManyReadsAtOnceHoldOnlyAFewFilesOpen) {
    constexpr int kFiles = 40;
    std::vector<QByteArray> contents;
    for (int i = 0; i < kFiles; ++i) {
        // The sizes run from 307200 to 307239 bytes, so content delivered to the wrong client
        // shows up as a wrong length.
        contents.push_back(Counting(300 * 1024 + i));
        folder.write(QStringLiteral("a%1.zip").arg(i), contents.back());
    }
    // Counts this process's descriptors that point into the test folder by reading the links in
    // /proc/self/fd, which ties the test to Linux.
    const auto openHere = [&] {
        int open = 0;
        const QDir fds(QStringLiteral("/proc/self/fd"));
        for (const QString& fd :
             fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
            char target[4096] = {};
            // readlink writes no terminating zero and returns the length, which is used below. A
            // result of zero or less is skipped, as a descriptor may be closed between listing and
            // reading.
            const ssize_t length = ::readlink(QFile::encodeName(fds.filePath(fd)).constData(),
                                              target, sizeof target - 1);
            // The added slash keeps out a sibling folder whose name merely begins with this
            // folder's name.
            if (length > 0 &&
                QFile::decodeName(QByteArray(target, length)).startsWith(folder.path() + u'/')) {
                ++open;
            }
        }
        return open;
    };
    int mostOpen = 0;
    std::vector<std::unique_ptr<THttpCli>> clients;
    std::vector<std::unique_ptr<QBuffer>> streams;
    // Created at full size, because attach stores each recorder's address in the handlers; growing
    // the vector later would move the recorders away from under them.
    std::vector<Recorder> recorders(kFiles);
    for (int i = 0; i < kFiles; ++i) {
        clients.push_back(std::make_unique<THttpCli>());
        streams.push_back(std::make_unique<QBuffer>());
        // The count is sampled as each piece arrives, a moment when at least the file being read
        // should be open.
        start(*clients.back(), QStringLiteral("a%1.zip").arg(i), *streams.back(), recorders[i],
              [&](THttpCli*) { mostOpen = std::max(mostOpen, openHere()); });
    }
    ASSERT_TRUE(WaitUntil([&] {
        return std::all_of(recorders.begin(), recorders.end(),
                           [](const Recorder& r) { return r.done; });
    }));
    for (int i = 0; i < kFiles; ++i) {
        EXPECT_EQ(recorders[i].errCode, 0) << i;
        EXPECT_EQ(streams[i]->data(), contents[i]) << i;
    }
    // Without this, a count that never matched a file would stay at 0 and satisfy the limit below
    // for the wrong reason.
    EXPECT_GT(mostOpen, 0);
    EXPECT_LE(mostOpen, LocalFileRead::kOpenLimit);
}

}  // namespace
}  // namespace corvana
