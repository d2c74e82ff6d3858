// Malformed and hostile answers: framing, cuts, header floods, redirects, request headers.
#include "http/THttpCli.h"

#include "core/errors.h"
#include "http/http_recorder.h"
#include "support/http_test_server.h"
#include "support/test_certificates.h"
#include "support/wait_until.h"

#include <QBuffer>
#include <QCoreApplication>

#include <gtest/gtest.h>

namespace corvana {
namespace {

using testing::GetToTheEnd;
using testing::HttpTestServer;
using testing::Recorder;
using testing::TestCertificateAuthority;
using testing::TrustedCa;
using testing::WaitUntil;
using namespace std::chrono_literals;

// Builds an answer with exactly the framing headers the caller gives. announceLength is turned off
// so that a case can leave out Content-Length, or state one that is wrong or given twice.
HttpTestServer::Response Raw(
    QList<HttpTestServer::Header> headers, QByteArray body,
    HttpTestServer::Behaviour behaviour = HttpTestServer::Behaviour::Answer) {
    HttpTestServer::Response response;
    response.headers = std::move(headers);
    response.body = std::move(body);
    response.announceLength = false;
    response.behaviour = behaviour;
    return response;
}

// The caller writes the chunk sizes and line ends into body by hand, which is what lets a case get
// them wrong.
HttpTestServer::Response Chunked(
    QByteArray body, HttpTestServer::Behaviour behaviour = HttpTestServer::Behaviour::Answer) {
    return Raw({{"Transfer-Encoding", "chunked"}}, std::move(body), behaviour);
}

// lines is the total the client should see: for 100 the loop adds 98, and Content-Type and
// Content-Length make up the rest. With 20 lines of 4000 bytes, the 18 added values alone come to
// 72,000 bytes, more than 64 KiB.
HttpTestServer::Response WithHeaderLines(int lines, qsizetype valueSize = 10) {
    HttpTestServer::Response response = HttpTestServer::ok("body");
    for (int i = 0; i < lines - 2; ++i) {  // ok() has Content-Type; Content-Length is added
        response.headers.append({"X-Line-" + QByteArray::number(i), QByteArray(valueSize, 'v')});
    }
    return response;
}

// Gives each test a listening server of its own. The client is a member and not a local of get(),
// so a test can still ask it for its error text and busy state after the request has ended.
class THttpCliFaultTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.listen()); }
    void TearDown() override {
        // Carries out pending deleteLater() calls now, while the server and the client still
        // exist, since members are destroyed only after TearDown.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // GETs path with a fresh client; true once done.
    bool get(const QString& path, Recorder& recorder, QBuffer& stream) {
        stream.open(QIODevice::WriteOnly);
        client = std::make_unique<THttpCli>();
        client->setInactivityTimeout(2s);
        // Only the address is handed over, so the caller's stream must live until the request is
        // done.
        client->RcvdStream = &stream;
        return GetToTheEnd(*client, server.url(path), recorder);
    }

    // Declared before client, so it is destroyed after it and the client never outlives its
    // server.
    HttpTestServer server;
    std::unique_ptr<THttpCli> client;
};

// Serves each answer in turn, runs one GET to its end, and compares the error, the order of the
// events and the bytes received.
TEST_F(THttpCliFaultTest, ReportsEachFault) {
    // The events of an answer whose body had begun to arrive, even when it then fails. doneOnly is
    // for answers refused before any body byte is passed on.
    const QStringList cut{"data", "end", "done"};
    const QStringList doneOnly{"done"};
    const struct {
        const char* name;
        HttpTestServer::Response response;
        quint16 errCode;
        QStringList events;
    } cases[] = {
        {"chunk size that is not hex", Chunked("zz\r\nhello\r\n0\r\n\r\n"), httpErrBadFraming,
         doneOnly},
        {"chunk size that overflows", Chunked("fffffffffffffff0\r\nabc"), httpErrBadFraming,
         doneOnly},
        {"chunk size too long", Chunked("00000000000000000005\r\nhello\r\n0\r\n\r\n"),
         httpErrBadFraming, doneOnly},
        {"chunked body cut before its last chunk",
         Chunked("5\r\nhello\r\n", HttpTestServer::Behaviour::CloseMidBody),
         httpErrReset,
         {"data", "end", "done"}},
        {"Content-Length beyond the body, then close",
         Raw({{"Content-Length", "10"}}, "hello", HttpTestServer::Behaviour::CloseAtByte),
         httpErrReset,
         {}},
        {"two Content-Lengths that disagree",
         Raw({{"Content-Length", "5"}, {"Content-Length", "6"}}, "hello!"), httpErrBadFraming,
         doneOnly},
        {"Content-Length that is not a number", Raw({{"Content-Length", "5x"}}, "hello"),
         httpErrBadFraming, doneOnly},
        {"Content-Length with chunks",
         Raw({{"Content-Length", "5"}, {"Transfer-Encoding", "chunked"}},
             "5\r\nhello\r\n0\r\n\r\n"),
         httpErrBadFraming, doneOnly},
        {"closed without length or chunks: complete",
         Raw({}, "all of it", HttpTestServer::Behaviour::CloseMidBody), 0, cut},
        {"reset without length or chunks",
         Raw({}, "part", HttpTestServer::Behaviour::ResetAtByte),
         httpErrReset,
         {}},
        {"100 header lines", WithHeaderLines(100), 0, cut},
        {"101 header lines", WithHeaderLines(101), httpErrHeadersTooLarge, doneOnly},
        {"headers past 64 KiB", WithHeaderLines(20, 4000), httpErrHeadersTooLarge, doneOnly},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy, because the table is const and cutAfter is filled in below.
        HttpTestServer::Response response = c.response;
        if (response.behaviour == HttpTestServer::Behaviour::CloseAtByte ||
            response.behaviour == HttpTestServer::Behaviour::ResetAtByte) {
            response.cutAfter = 1 << 20;  // the whole answer, then the end of the connection
        }
        if (response.behaviour == HttpTestServer::Behaviour::CloseMidBody) {
            // Set to the full body size, so the connection closes after the last body byte.
            // Without length or chunks that close is the regular end of the body; for chunks it
            // comes before the final chunk, which makes it an error.
            response.cutAfter = response.body.size();
        }
        server.setResponse("/fault", response);
        Recorder recorder;
        QBuffer stream;
        ASSERT_TRUE(get("/fault", recorder, stream));
        EXPECT_EQ(recorder.errCode, c.errCode) << client->ErrorString().toStdString();
        if (!c.events.isEmpty()) {
            EXPECT_EQ(recorder.events, c.events);
        }
        // The stream and the data event must have received the same bytes, on failures too.
        EXPECT_EQ(stream.data(), recorder.data);
        EXPECT_FALSE(client->Busy());
    }
}

// Cuts the same answer at one position after another and checks that success is reported only with
// the whole body.
TEST_F(THttpCliFaultTest, AnAnswerCutAtAnyByteIsNeverComplete) {
    // Two chunks of 4 and 3 bytes that join to "abcdefg", then the closing chunk of size zero.
    const QByteArray chunks = "4\r\nabcd\r\n3\r\nefg\r\n0\r\n\r\n";
    const struct {
        const char* name;
        HttpTestServer::Response response;
        QByteArray body;
        qsizetype unneededTail;  // libcurl takes the body as whole before the final line feed
    } answers[] = {
        {"with a length", HttpTestServer::ok("abcdefg"), "abcdefg", 0},
        {"in chunks", Chunked(chunks), "abcdefg", 1},
    };
    for (const auto& answer : answers) {
        SCOPED_TRACE(answer.name);
        // The complete bytes of the answer, so the cuts fall in the status line and the headers as
        // well as in the body.
        const QByteArray wire = HttpTestServer::onTheWire(answer.response);
        for (const auto behaviour :
             {HttpTestServer::Behaviour::CloseAtByte, HttpTestServer::Behaviour::ResetAtByte}) {
            // A reset waits for the client to read first: every fifth byte is enough there.
            const qsizetype step = behaviour == HttpTestServer::Behaviour::ResetAtByte ? 5 : 1;
            // The upper bound is included: at equal to the wire size is the answer sent in full.
            for (qsizetype at = 0; at <= wire.size(); at += step) {
                HttpTestServer::Response response = answer.response;
                response.behaviour = behaviour;
                response.cutAfter = at;
                server.setResponse("/cut", response);
                Recorder recorder;
                QBuffer stream;
                ASSERT_TRUE(get("/cut", recorder, stream)) << at;
                // For an answer of 100 bytes with a tail of 1, cuts after 0 to 98 bytes must fail,
                // while a close after 99 or 100 must succeed. A reset that late may end either
                // way, since it can discard bytes not yet read, so no error code is asked of it.
                if (at < wire.size() - answer.unneededTail) {
                    EXPECT_NE(recorder.errCode, 0) << "cut after " << at;
                    // What was stored before the cut must be a beginning of the body; nothing at
                    // all also passes.
                    EXPECT_TRUE(answer.body.startsWith(stream.data())) << "cut after " << at;
                } else if (behaviour == HttpTestServer::Behaviour::CloseAtByte) {
                    EXPECT_EQ(recorder.errCode, 0) << "cut after " << at;
                }
                // Holds for closes and resets alike: a reported success must have delivered every
                // byte.
                if (recorder.errCode == 0) {
                    EXPECT_EQ(stream.data(), answer.body) << "cut after " << at;
                }
            }
        }
    }
}

// The server goes on sending headers, as many lines or as one long line, so the request can only
// end by the client's own limit.
TEST_F(THttpCliFaultTest, EndlessHeadersEndAndTheConnectionWithThem) {
    for (const auto behaviour : {HttpTestServer::Behaviour::EndlessHeaders,
                                 HttpTestServer::Behaviour::EndlessHeaderLine}) {
        HttpTestServer::Response endless;
        endless.behaviour = behaviour;
        server.setResponse("/headers", endless);
        Recorder recorder;
        QBuffer stream;
        ASSERT_TRUE(get("/headers", recorder, stream));
        EXPECT_EQ(recorder.errCode, httpErrHeadersTooLarge);
        EXPECT_EQ(recorder.events, QStringList{"done"});
        EXPECT_TRUE(stream.data().isEmpty());
        // Nobody reads on: the server sees its connection end.
        EXPECT_TRUE(WaitUntil([&] { return server.closedCount() == server.connectionCount(); }));
    }
}

TEST_F(THttpCliFaultTest, SendsRequestHeadersAndShowsTheResponsesOwn) {
    HttpTestServer::Response part = HttpTestServer::ok("world");
    part.status = 206;
    part.headers.append(HttpTestServer::Header{"Content-Range", "bytes 6-10/11"});
    part.headers.append(HttpTestServer::Header{"ETag", "\"v1\""});
    part.headers.append(HttpTestServer::Header{"Last-Modified", "Wed, 21 Oct 2026 07:28:00 GMT"});
    server.setResponse("/file", part);
    THttpCli http;
    http.RequestHeaders = {{"Range", "bytes=6-"}, {"If-Range", "\"v1\""}};
    QByteArray rangeWhileData;
    Recorder recorder;
    http.URL = server.url("/file");
    recorder.attach(http);
    // Keeps the handler that attach() installed, so this must come after it. The replacement calls
    // it in turn, and the recorder still collects the data.
    const auto record = http.OnDocData;
    http.OnDocData = [&](THttpCli* sender, const char* buffer, qint64 len) {
        // Asked for in lower case and while the body is arriving: names match in any letter case,
        // and the headers are readable before the request is done.
        rangeWhileData = sender->ResponseHeader("content-range");
        record(sender, buffer, len);
    };
    http.GetASync();
    ASSERT_TRUE(WaitUntil([&] { return recorder.done; }));
    EXPECT_EQ(recorder.errCode, 0);
    EXPECT_EQ(http.StatusCode(), 206);
    EXPECT_EQ(recorder.data, "world");
    EXPECT_EQ(rangeWhileData, "bytes 6-10/11");
    EXPECT_EQ(http.ResponseHeader("ETag"), "\"v1\"");
    EXPECT_EQ(http.ResponseHeader("Last-Modified"), "Wed, 21 Oct 2026 07:28:00 GMT");
    EXPECT_EQ(http.ResponseHeader("Content-Length"), "5");
    // Content-Type from ok(), the added Content-Length, and the three headers appended above.
    EXPECT_EQ(http.ResponseHeaders().size(), 5);
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].header("Range"), "bytes=6-");
    EXPECT_EQ(server.requests()[0].header("If-Range"), "\"v1\"");
    // Not among the headers set above, so the client sends it by itself. It asks for the body
    // without compression.
    EXPECT_EQ(server.requests()[0].header("Accept-Encoding"), "identity");
}

// Each header must be refused by an exception from GetASync itself, with the client left idle and
// nothing sent.
TEST_F(THttpCliFaultTest, RefusesRequestHeadersThatWouldReframeTheRequest) {
    // The names and values cover a line break, a NUL, a space in a name, an empty name, and
    // headers that set the target or the framing. The NUL value is given its length of 3, as the
    // text would otherwise end after "a".
    const HttpHeader refused[] = {
        {"X-Split", "a\r\nInjected: yes"},
        {"Host", "elsewhere"},
        {"Bad Name", "x"},
        {"", "x"},
        {"Transfer-Encoding", "chunked"},
        {"X-Nul", QByteArray("a\0b", 3)},
    };
    for (const HttpHeader& header : refused) {
        SCOPED_TRACE(header.first.toStdString());
        THttpCli http;
        http.URL = server.url("/x");
        http.RequestHeaders = {header};
        EXPECT_THROW(http.GetASync(), Exception);
        EXPECT_FALSE(http.Busy());
    }
    // Lets the event loop run once, so that a connection started in spite of the exception has a
    // chance to show up at the server.
    QCoreApplication::processEvents();
    EXPECT_TRUE(server.requests().isEmpty());
}

}  // namespace
}  // namespace corvana
