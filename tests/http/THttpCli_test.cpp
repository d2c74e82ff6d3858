/*
 * Runs THttpCli against a small HTTP server inside the test process and checks what its owner gets
 * to see: the error number, the status code, the bytes and the order of the events. A test gives
 * the server a canned answer for a path, starts a GET and turns the event loop until the done
 * event, because results arrive through that loop and not from GetASync. After a successful GET
 * with a body the order is data, end, done. Handlers may abort, throw or destroy their client, and
 * tests cover each. The table at the end checks the mapping of libcurl results to error numbers
 * without a network.
 */
#include "http/THttpCli.h"

#include "core/errors.h"
#include "http/http_error_numbers.h"
#include "http/http_recorder.h"
#include "support/http_test_server.h"
#include "support/scoped_env.h"
#include "support/test_certificates.h"
#include "support/wait_until.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QSslSocket>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>

namespace corvana {
namespace {

using testing::GetToTheEnd;
using testing::HttpTestServer;
using testing::Recorder;
using testing::ScopedEnv;
using testing::ServerIdentity;
using testing::TestCertificateAuthority;
using testing::TrustedCa;
using testing::WaitUntil;
using namespace std::chrono_literals;

// The system picks a free port, and the listener closes on return, so a connection to that port is
// refused.
quint16 UnusedPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();  // closed again when probe goes
}

// googletest makes a new fixture for each test, so answers and recorded requests do not carry over
// from one test to the next. The server is a member and therefore outlives the clients, which are
// locals of the test bodies.
class THttpCliTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.listen()); }
    void TearDown() override {
        // Qt objects released from inside their own signals go at the next loop pass.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // GETs path into stream, the events into recorder; true once the request is done.
    bool getToTheEnd(THttpCli& client, const QString& path, QBuffer& stream, Recorder& recorder) {
        // The stream must come in unopened. WriteOnly is enough, because the tests look at the
        // buffer through data() and not by reading the device.
        stream.open(QIODevice::WriteOnly);
        client.RcvdStream = &stream;
        return GetToTheEnd(client, server.url(path), recorder);
    }

    // Starts a GET of path, which the server never answers, with recorder attached; true once
    // the server has the request.
    bool startUnanswered(THttpCli& client, Recorder& recorder) {
        HttpTestServer::Response silent;
        silent.behaviour = HttpTestServer::Behaviour::NeverAnswer;
        server.setResponse("/slow", silent);
        client.URL = server.url("/slow");
        recorder.attach(client);
        client.GetASync();
        // Counts all requests since the server started, so this has to be the first one of its
        // test. Waiting for it means that what follows hits a request under way, not one still
        // connecting.
        return WaitUntil([&] { return server.requests().size() == 1; });
    }

    HttpTestServer server;
};

// One answer of the server and all that the client should make of it. The received bytes are
// expected both in the data events and in the stream.
struct OutcomeCase {
    const char* name;
    HttpTestServer::Response response;
    // For an HTTP error this is the status itself, such as 404; for a transfer that broke it is
    // one of the httpErr numbers, and 0 means success.
    quint16 errCode;
    int statusCode;
    QByteArray received;
    QStringList events;
};

QList<OutcomeCase> OutcomeCases() {
    HttpTestServer::Response missing;
    missing.status = 404;
    missing.body = "missing page";
    HttpTestServer::Response reset;
    reset.body = QByteArray(4000, 'r');
    reset.behaviour = HttpTestServer::Behaviour::ResetMidBody;
    // 1,000 of the 4,000 bytes go out before the connection breaks, so the rows built from this
    // answer expect exactly 1,000 bytes.
    reset.cutAfter = 1000;
    HttpTestServer::Response cut = reset;
    cut.behaviour = HttpTestServer::Behaviour::CloseMidBody;
    HttpTestServer::Response stall;
    stall.body = "never sent";
    stall.behaviour = HttpTestServer::Behaviour::HeadersThenStall;
    HttpTestServer::Response unavailable = missing;
    unavailable.status = 503;
    HttpTestServer::Response notModified;
    notModified.status = 304;
    HttpTestServer::Response resetUnannounced = reset;
    // Without a length or chunks, the close of the connection marks the end of the body. A plain
    // close after 1,000 bytes is then a complete answer with error 0, while a reset is still an
    // error.
    resetUnannounced.announceLength = false;
    HttpTestServer::Response closedUnannounced = resetUnannounced;
    closedUnannounced.behaviour = HttpTestServer::Behaviour::CloseMidBody;
    HttpTestServer::Response empty = HttpTestServer::ok("");
    // A chunk of 5 bytes, then the chunk of size 0 that ends the body. The framing must not reach
    // the stream, which gets just "hello".
    HttpTestServer::Response chunked = HttpTestServer::ok("5\r\nhello\r\n0\r\n\r\n");
    chunked.headers.append(HttpTestServer::Header{"Transfer-Encoding", "chunked"});
    chunked.announceLength = false;
    // The body of an error status such as 404 is held back from stream and events alike. A body
    // that broke off still gets its end event before done, so an end event alone does not mean
    // that the body is whole; the error number decides.
    return {
        {"completed", HttpTestServer::ok("hello"), 0, 200, "hello", {"data", "end", "done"}},
        {"404 with a body", missing, 404, 404, "", {"done"}},
        {"503 with a body", unavailable, 503, 503, "", {"done"}},
        {"304 without a target", notModified, 304, 304, "", {"done"}},
        {"empty body", empty, 0, 200, "", {"end", "done"}},
        {"chunked body", chunked, 0, 200, "hello", {"data", "end", "done"}},
        {"reset mid-body, no length announced",
         resetUnannounced,
         httpErrReset,
         200,
         QByteArray(1000, 'r'),
         {"data", "end", "done"}},
        {"closed, no length announced: complete",
         closedUnannounced,
         0,
         200,
         QByteArray(1000, 'r'),
         {"data", "end", "done"}},
        {"reset mid-body",
         reset,
         httpErrReset,
         200,
         QByteArray(1000, 'r'),
         {"data", "end", "done"}},
        {"closed mid-body", cut, httpErrReset, 200, QByteArray(1000, 'r'), {"data", "end", "done"}},
        {"headers then silence", stall, httpErrTimedOut, 200, "", {"done"}},
    };
}

TEST_F(THttpCliTest, ReportsEachOutcome) {
    for (const OutcomeCase& c : OutcomeCases()) {
        SCOPED_TRACE(c.name);
        server.setResponse("/page", c.response);
        QBuffer stream;
        THttpCli client;
        // Bounds silence, so it ends the row whose server stalls after its headers, and keeps that
        // row short.
        client.setInactivityTimeout(300ms);
        Recorder recorder;
        ASSERT_TRUE(getToTheEnd(client, "/page", stream, recorder));
        EXPECT_EQ(recorder.errCode, c.errCode);
        EXPECT_EQ(recorder.rqType, httpGET);
        // The status is kept when the transfer fails later: a reset in mid-body leaves 200 here
        // beside httpErrReset.
        EXPECT_EQ(client.StatusCode(), c.statusCode);
        EXPECT_EQ(recorder.events, c.events);
        EXPECT_EQ(recorder.data, c.received);
        EXPECT_EQ(stream.data(), c.received);
        EXPECT_FALSE(client.Busy());
    }
}

// The bound holds whether or not the server says beforehand how much it will send. A body of
// exactly MaxBodySize passes; one byte more fails.
TEST_F(THttpCliTest, CapsTheBody) {
    constexpr qint64 kMax = 100'000;
    HttpTestServer::Response announced = HttpTestServer::ok(QByteArray(kMax + 1, 'a'));
    // The server announces 100,001 bytes and then goes silent, so the announced length alone has
    // to end the request, with nothing stored.
    announced.behaviour = HttpTestServer::Behaviour::HeadersThenStall;
    HttpTestServer::Response unannounced = HttpTestServer::ok(QByteArray(kMax + 1, 'u'));
    unannounced.headers.append(HttpTestServer::Header{"Transfer-Encoding", "chunked"});
    // 186a1 is hexadecimal for 100,001, one byte over the maximum. The chunk size must match the
    // body's length, so it has to change along with kMax.
    unannounced.body = "186a1\r\n" + unannounced.body + "\r\n0\r\n\r\n";
    unannounced.announceLength = false;
    HttpTestServer::Response endless;
    endless.behaviour = HttpTestServer::Behaviour::EndlessBody;
    endless.announceLength = false;
    const struct {
        const char* name;
        HttpTestServer::Response response;
        quint16 errCode;
        // A bound and not an exact size: the body arrives in pieces, and how much was stored
        // before the one that goes too far depends on how they fall.
        qint64 storedAtMost;
    } cases[] = {
        {"exactly the maximum", HttpTestServer::ok(QByteArray(kMax, 'm')), 0, kMax},
        {"announced beyond it", announced, httpErrBodyTooLarge, 0},
        {"sent beyond it without a length", unannounced, httpErrBodyTooLarge, kMax},
        {"endless", endless, httpErrBodyTooLarge, kMax},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.setResponse("/big", c.response);
        QBuffer stream;
        THttpCli client;
        client.MaxBodySize = kMax;
        Recorder recorder;
        ASSERT_TRUE(getToTheEnd(client, "/big", stream, recorder));
        EXPECT_EQ(recorder.errCode, c.errCode);
        EXPECT_LE(stream.size(), c.storedAtMost);
        // Unlike a connection that breaks, a body over the maximum gets no end event, only done.
        EXPECT_EQ(recorder.events.contains(u"end"), c.errCode == 0);
        EXPECT_FALSE(client.Busy());
    }
}

// Covers both ways to grow without end: ever more header lines, and one line that never finishes.
TEST_F(THttpCliTest, EndlessHeadersEndOnTheHeaderBound) {
    for (const auto behaviour : {HttpTestServer::Behaviour::EndlessHeaders,
                                 HttpTestServer::Behaviour::EndlessHeaderLine}) {
        HttpTestServer::Response endless;
        endless.behaviour = behaviour;
        server.setResponse("/headers", endless);
        QBuffer stream;
        THttpCli client;
        // This timeout measures silence, and the server keeps sending, so it must not be what ends
        // the request. The error number below tells the two apart.
        client.setInactivityTimeout(300ms);
        Recorder recorder;
        ASSERT_TRUE(getToTheEnd(client, "/headers", stream, recorder));
        EXPECT_EQ(recorder.errCode, httpErrHeadersTooLarge);
        EXPECT_EQ(recorder.events, QStringList{"done"});
        // The headers never came to their end, so no status is reported.
        EXPECT_EQ(client.StatusCode(), 0);
        EXPECT_TRUE(stream.data().isEmpty());
    }
}

// None of these requests gets as far as an HTTP answer, hence status 0. Names under .invalid are
// reserved and never resolve, which makes the lookup fail without depending on a real host.
TEST_F(THttpCliTest, MapsSocketFailures) {
    const struct {
        const char* name;
        QString url;
        quint16 errCode;
    } cases[] = {
        {"refused", QStringLiteral("http://127.0.0.1:%1/x").arg(UnusedPort()), httpErrRefused},
        {"host not found", QStringLiteral("http://corvana-test.invalid/x"), httpErrHostNotFound},
        {"a scheme other than http, https and file", QStringLiteral("ftp://127.0.0.1/x"),
         httpErrOther},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        THttpCli client;
        client.URL = c.url;
        Recorder recorder;
        recorder.attach(client);
        client.GetASync();
        // Holds even for the ftp URL, which can be turned down without any network: a caller can
        // finish its own work after GetASync before a handler runs.
        EXPECT_TRUE(recorder.events.isEmpty()) << "events come through the event loop";
        ASSERT_TRUE(WaitUntil([&] { return recorder.done; }));
        EXPECT_EQ(recorder.errCode, c.errCode);
        EXPECT_EQ(recorder.events, QStringList{"done"});
        EXPECT_EQ(client.StatusCode(), 0);
        EXPECT_FALSE(client.ErrorString().isEmpty());
    }
}

TEST_F(THttpCliTest, StreamsLargeBodyInPiecesBeforeTheEnd) {
    QByteArray body(3 * 1024 * 1024, '\0');
    for (qsizetype i = 0; i < body.size(); ++i) {
        // Byte i is i * 7 modulo 256, so byte 37 is 259 - 256 = 3. Pieces stored in the wrong
        // order or at the wrong place then differ from the body, unless they are off by a multiple
        // of 256.
        body[i] = static_cast<char>(i * 7);
    }
    server.setResponse("/big.zip", HttpTestServer::ok(body, "application/zip"));
    QBuffer stream;
    stream.open(QIODevice::WriteOnly);
    THttpCli client;
    client.URL = server.url("/big.zip");
    client.RcvdStream = &stream;
    int pieces = 0;
    QStringList order;
    client.OnDocData = [&](THttpCli* sender, const char*, qint64 len) {
        EXPECT_EQ(sender, &client);
        EXPECT_GT(len, 0);
        ++pieces;
        // Just the first piece is noted, since the number of pieces depends on how the network
        // delivers them.
        if (order.isEmpty()) {
            order.append(QStringLiteral("data"));
        }
    };
    client.OnDocEnd = [&](THttpCli*) { order.append(QStringLiteral("end")); };
    client.OnRequestDone = [&](THttpCli*, THttpRequest, quint16 err) {
        EXPECT_EQ(err, 0);
        order.append(QStringLiteral("done"));
    };
    client.GetASync();
    ASSERT_TRUE(WaitUntil([&] { return order.contains(u"done"); }));
    EXPECT_EQ(order, (QStringList{"data", "end", "done"}));
    EXPECT_GE(pieces, 1);
    // Compared inside EXPECT_TRUE, so that a failure does not print two bodies of 3 MB.
    EXPECT_TRUE(stream.data() == body);
}

// The server sends 2,000 of 5,000 bytes and stops. A client that held data back until the body was
// complete would never fill the stream, and the wait below would fail.
TEST_F(THttpCliTest, DataReachesTheStreamWhileTheBodyIsStillComing) {
    HttpTestServer::Response first = HttpTestServer::ok(QByteArray(5000, 'f'));
    first.behaviour = HttpTestServer::Behaviour::HeadersThenStall;
    first.cutAfter = 2000;
    server.setResponse("/part", first);
    QBuffer stream;
    stream.open(QIODevice::WriteOnly);
    THttpCli client;
    client.URL = server.url("/part");
    client.RcvdStream = &stream;
    client.GetASync();
    ASSERT_TRUE(WaitUntil([&] { return stream.data().size() == 2000; }));
    EXPECT_TRUE(client.Busy());
    EXPECT_EQ(client.StatusCode(), 200);
}

// The target is on the same server, as it has to be: a redirect to another site ends in
// httpErrRedirect. The client reports the last answer, 200, and not the 302.
TEST_F(THttpCliTest, FollowsRedirects) {
    HttpTestServer::Response moved;
    moved.status = 302;
    moved.headers.append({"Location", server.url("/new").toLatin1()});
    server.setResponse("/old", moved);
    server.setResponse("/new", HttpTestServer::ok("moved here"));
    THttpCli client;
    Recorder recorder;
    ASSERT_TRUE(GetToTheEnd(client, server.url("/old"), recorder));
    EXPECT_EQ(recorder.errCode, 0);
    EXPECT_EQ(client.StatusCode(), 200);
    EXPECT_EQ(recorder.data, "moved here");
}

// Abort only starts the end of the request: the done event follows from the event loop, with
// httpABORT in place of httpGET as its request type.
TEST_F(THttpCliTest, AbortReportsAbortThroughTheEventLoop) {
    THttpCli client;
    Recorder recorder;
    ASSERT_TRUE(startUnanswered(client, recorder));
    client.Abort();
    EXPECT_TRUE(recorder.events.isEmpty());
    ASSERT_TRUE(WaitUntil([&] { return recorder.done; }));
    EXPECT_EQ(recorder.rqType, httpABORT);
    EXPECT_EQ(recorder.errCode, httpErrAborted);
    EXPECT_EQ(recorder.events, QStringList{"done"});
    client.Abort();  // idle: nothing more
    // Turns the event loop, so that a second done event would have its chance to arrive.
    QTest::qWait(20);
    EXPECT_EQ(recorder.events, QStringList{"done"});
}

// Handlers may be taken away while a request runs. The abort then has to finish without calling an
// empty handler.
TEST_F(THttpCliTest, DetachedHandlersHearNothing) {
    THttpCli client;
    Recorder recorder;
    ASSERT_TRUE(startUnanswered(client, recorder));
    client.OnDocData = nullptr;
    client.OnRequestDone = nullptr;
    client.Abort();
    // With the done handler gone the recorder cannot tell the end, so the wait asks the client.
    ASSERT_TRUE(WaitUntil([&] { return !client.Busy(); }));
    EXPECT_TRUE(recorder.events.isEmpty());
}

TEST_F(THttpCliTest, NoEventsAfterDestruction) {
    HttpTestServer::Response late = HttpTestServer::ok("too late");
    // Leaves time to destroy the client after the server has the request but before it answers.
    // The 300 ms wait below is longer than this delay, so the late answer falls inside it.
    late.delay = 100ms;
    server.setResponse("/late", late);
    Recorder recorder;
    auto client = std::make_unique<THttpCli>();
    client->URL = server.url("/late");
    recorder.attach(*client);
    client->GetASync();
    ASSERT_TRUE(WaitUntil([&] { return server.requests().size() == 1; }));
    client.reset();
    QTest::qWait(300);
    EXPECT_TRUE(recorder.events.isEmpty());
}

// The client may be destroyed from inside its own handler, and must not touch itself once that
// handler returns. "/big" does it on the first piece of data, with more of the body to come;
// "/small" does it in the done event.
TEST_F(THttpCliTest, HandlerMayReleaseItsClient) {
    server.setResponse("/big", HttpTestServer::ok(QByteArray(1024 * 1024, 'b')));
    server.setResponse("/small", HttpTestServer::ok("small"));
    for (const char* path : {"/big", "/small"}) {
        SCOPED_TRACE(path);
        auto client = std::make_unique<THttpCli>();
        client->URL = server.url(path);
        bool released = false;
        int eventsAfter = 0;
        client->OnDocData = [&](THttpCli*, const char*, qint64) {
            if (released) {
                ++eventsAfter;
            } else if (QByteArray(path) == "/big") {
                // Set before reset(), which destroys the client and the handler it holds; after
                // that the captures can no longer be relied on.
                released = true;
                client.reset();
            }
        };
        client->OnRequestDone = [&](THttpCli*, THttpRequest, quint16) {
            if (released) {
                ++eventsAfter;
            }
            released = true;
            client.reset();
        };
        client->GetASync();
        ASSERT_TRUE(WaitUntil([&] { return released; }));
        // Gives events still queued for the destroyed client time to show up.
        QTest::qWait(50);
        EXPECT_EQ(eventsAfter, 0);
        EXPECT_EQ(client, nullptr);
    }
}

// An exception must not unwind through libcurl's C code or the Qt event loop, so the client has to
// catch it. The request goes on to its done event and still counts as a success.
TEST_F(THttpCliTest, ErrorInAHandlerStaysInside) {
    server.setResponse("/page", HttpTestServer::ok("page"));
    THttpCli client;
    client.URL = server.url("/page");
    Recorder recorder;
    recorder.attach(client);
    // Assigned after attach, which sets the recorder's handlers and would replace this one.
    client.OnDocEnd = [](THttpCli*) { throw Exception(QStringLiteral("handler failed")); };
    client.GetASync();
    ASSERT_TRUE(WaitUntil([&] { return recorder.done; }));
    EXPECT_EQ(recorder.errCode, 0);
    EXPECT_EQ(recorder.data, "page");
}

// A second GET is neither queued nor put in place of the first: it throws at once, in the caller.
TEST_F(THttpCliTest, BusyClientRefusesASecondGet) {
    THttpCli client;
    Recorder recorder;
    ASSERT_TRUE(startUnanswered(client, recorder));
    EXPECT_TRUE(client.Busy());
    EXPECT_THROW(client.GetASync(), Exception);
}

TEST_F(THttpCliTest, ExplicitProxyCarriesTheRequest) {
    // The test server answers as the proxy: it sees the absolute target.
    server.setResponse("/downloads/page.htm", HttpTestServer::ok("via proxy"));
    THttpCli client;
    // The host maker.invalid does not resolve, so the page can arrive only if the client leaves
    // the lookup to the proxy.
    client.Proxy = QStringLiteral("127.0.0.1");
    client.ProxyPort = QString::number(server.port());
    Recorder recorder;
    ASSERT_TRUE(
        GetToTheEnd(client, QStringLiteral("http://maker.invalid/downloads/page.htm"), recorder));
    EXPECT_EQ(recorder.errCode, 0);
    EXPECT_EQ(recorder.data, "via proxy");
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].target, "http://maker.invalid/downloads/page.htm");
}

TEST_F(THttpCliTest, EmptyProxyGoesDirectEvenWhenTheSessionNamesOne) {
    server.setResponse("/downloads/page.htm", HttpTestServer::ok("via proxy"));
    // libcurl takes http_proxy from the environment by itself unless told otherwise. The server
    // has the page ready, so if the variable were followed the GET would succeed; a failed lookup
    // and no request at the server show that it went direct.
    const ScopedEnv sessionProxy("http_proxy", server.url("").toLatin1());
    THttpCli client;
    Recorder recorder;
    ASSERT_TRUE(
        GetToTheEnd(client, QStringLiteral("http://maker.invalid/downloads/page.htm"), recorder));
    EXPECT_EQ(recorder.errCode, httpErrHostNotFound);
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST(THttpCliTlsTest, VerifiesTheServersCertificate) {
    ASSERT_TRUE(QSslSocket::supportsSsl());
    TestCertificateAuthority trusted;
    TestCertificateAuthority unknown(QStringLiteral("Somebody else's CA"));
    ASSERT_TRUE(trusted.isValid() && unknown.isValid());
    // Only the first CA becomes trusted, and only while this object lives, so it must stay in
    // scope for the whole table.
    const TrustedCa trust(trusted.certificate());
    const struct {
        const char* name;
        ServerIdentity identity;
        quint16 errCode;
        QByteArray received;
    } cases[] = {
        {"signed by a trusted CA", trusted.issueServer("IP:127.0.0.1"), 0, "secure page"},
        {"signed by an unknown CA", unknown.issueServer("IP:127.0.0.1"), httpErrTls, ""},
        {"another host's certificate", trusted.issueServer("DNS:other.example"), httpErrTls, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.identity.certificate.isNull());
        // A server for each row, because the certificate is fixed when it starts to listen.
        HttpTestServer tls;
        ASSERT_TRUE(tls.listenTls(c.identity));
        tls.setResponse("/page", HttpTestServer::ok("secure page"));
        THttpCli client;
        Recorder recorder;
        ASSERT_TRUE(GetToTheEnd(client, tls.url("/page"), recorder));
        EXPECT_EQ(recorder.errCode, c.errCode) << client.ErrorString().toStdString();
        EXPECT_EQ(recorder.data, c.received);
        // The certificate is checked before the request is sent, so a server that fails the check
        // never sees the path or the headers.
        EXPECT_EQ(tls.requests().size(), c.errCode == 0 ? 1 : 0);
    }
}

// The libcurl code alone does not settle the number: CURLE_COULDNT_CONNECT becomes refused, timed
// out, out of resources or other, depending on errno. The errno of a reset also outranks the flag
// after it: CURLE_RECV_ERROR with that flag set is bad framing when errno is 0, but a reset when
// errno is ECONNRESET.
TEST(CurlErrorNumberTest, MapsLibcurlResults) {
    const struct {
        // Fields a row leaves out are zero or false, so {CURLE_PARTIAL_FILE} stands for that code
        // without an errno.
        CurlFailure failure;
        quint16 number;
    } cases[] = {
        {{CURLE_OK}, 0},
        {{CURLE_COULDNT_CONNECT, ECONNREFUSED}, httpErrRefused},
        {{CURLE_COULDNT_CONNECT, ETIMEDOUT}, httpErrTimedOut},
        {{CURLE_COULDNT_CONNECT, EMFILE}, httpErrNoResources},
        {{CURLE_COULDNT_CONNECT, 0, false, true}, httpErrNoResources},
        {{CURLE_COULDNT_CONNECT, ENETUNREACH}, httpErrOther},
        {{CURLE_COULDNT_RESOLVE_HOST}, httpErrHostNotFound},
        {{CURLE_COULDNT_RESOLVE_PROXY}, httpErrHostNotFound},
        {{CURLE_OPERATION_TIMEDOUT}, httpErrTimedOut},
        {{CURLE_RECV_ERROR, ECONNRESET}, httpErrReset},
        {{CURLE_RECV_ERROR, ECONNRESET, true}, httpErrReset},
        {{CURLE_RECV_ERROR, 0, true}, httpErrBadFraming},
        {{CURLE_PARTIAL_FILE}, httpErrReset},
        {{CURLE_GOT_NOTHING}, httpErrReset},
        {{CURLE_SEND_ERROR, EPIPE}, httpErrReset},
        {{CURLE_PEER_FAILED_VERIFICATION}, httpErrTls},
        {{CURLE_SSL_CONNECT_ERROR}, httpErrTls},
        {{CURLE_FILESIZE_EXCEEDED}, httpErrBodyTooLarge},
        {{CURLE_TOO_MANY_REDIRECTS}, httpErrRedirect},
        {{CURLE_OUT_OF_MEMORY}, httpErrNoResources},
        {{CURLE_WEIRD_SERVER_REPLY}, httpErrBadFraming},
        {{CURLE_UNSUPPORTED_PROTOCOL}, httpErrOther},
        {{CURLE_URL_MALFORMAT}, httpErrOther},
        // A failure never reads as success.
        {{CURLE_WRITE_ERROR}, httpErrOther},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CurlErrorNumber(c.failure), c.number)
            << c.failure.code << " errno " << c.failure.osErrno;
    }
}

}  // namespace
}  // namespace corvana
