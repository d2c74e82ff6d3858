/*
 * Checks when the catalogue fetch succeeds, what it leaves in the caller's text and when its wait
 * ends. A fetch starts a request and calls the message pump until the request is done or 41 whole
 * seconds have passed on the injected clock, so the tests steer it through the server's answer,
 * the pump and the clock. The text is shared state: it is cleared at the start, filled by the body
 * and judged at the request-done event, which the nested tests depend on. Separate tests cover the
 * URLs and the request handlers.
 */
#include "catalogue_access/version_check_utils.h"

#include "core/errors.h"
#include "support/fake_clock.h"
#include "support/http_test_server.h"
#include "support/scripted_dialogs.h"
#include "support/test_certificates.h"
#include "support/wait_until.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>

#include <gtest/gtest.h>

namespace corvana {
namespace {

using testing::FakeClock;
using testing::HttpTestServer;
using testing::ScriptedDialogs;
using testing::WaitUntil;
using namespace std::chrono_literals;

const QString kCataloguePath = QStringLiteral("/downloads/version6/corvana_versions.htm");

// The fake clock moves when a pump moves it, so a test can reach the end of the wait without
// spending the real time.
class FetchCatalogueTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.listen()); }
    void TearDown() override {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The real waiting pump; should the request never end, the clock jumps past the limit
    // after 10 real seconds so that a broken test fails instead of hanging.
    std::function<void()> realPump() {
        // The timer starts on the first pass and is not restarted, so the ten real seconds are
        // shared by all fetches of one test. The jump of 100 seconds is well past the limit of 41.
        // The lambda holds the fixture's address and must not outlive it.
        return [this] {
            ++pumps;
            WaitingMessagePump();
            if (!safety.isValid()) {
                safety.start();
            } else if (safety.elapsed() > 10'000) {
                clock.advance(100);
            }
        };
    }

    // Fetches from the fixture's own server into the shared text. Tests that need another base URL
    // or pump call FetchCatalogueShared themselves.
    CatalogueFetch fetch(const QString& proxy = {}, const QString& port = {}) {
        return FetchCatalogueShared({.clock = clock,
                                     .serverBaseUrl = server.url(""),
                                     .proxy = proxy,
                                     .proxyPort = port,
                                     .messagePump = realPump()},
                                    dialogs, catalogueText)
            .fetch;
    }

    HttpTestServer server;
    ScriptedDialogs dialogs;
    FakeClock clock;
    QElapsedTimer safety;
    // Not empty at first, so that a test can tell a fetch that cleared the text from one that
    // stopped before touching it.
    QString catalogueText = QStringLiteral("the previous page");
    // Passes of the wait so far; zero after a fetch means that it returned without waiting.
    int pumps = 0;
};

// The base may bring a folder of its own, as the mirror row does; the fixed download folder is
// then added after it.
TEST(CatalogueUrlTest, PageAndArchivesShareSchemeHostAndFolder) {
    const struct {
        const char* base;
        const char* downloads;
    } cases[] = {
        {"https://www.corvana.example", "https://www.corvana.example/downloads/version6/"},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080/downloads/version6/"},
        {"https://staging.example/mirror", "https://staging.example/mirror/downloads/version6/"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DownloadBaseUrl(c.base), c.downloads);
        EXPECT_EQ(CatalogueUrl(c.base), QString(c.downloads) + "corvana_versions.htm");
    }
}

// Calls the handlers directly, in the order that shows connected_to_URL can turn true but does not
// turn back.
TEST(THttpTest, HandlersKeepTheirRules) {
    QString text = QStringLiteral("old");
    THttp http(text);
    http.MainDocData(&http, "x", 1);
    http.MainDocEnd(&http);  // no stream: nothing happens
    EXPECT_EQ(text, "old");
    // An abort sets done but does not count as connected, even with error number 0 and a text that
    // is not empty.
    http.MainRequestDone(&http, httpABORT, 0);
    EXPECT_TRUE(http.done);
    EXPECT_FALSE(http.connected_to_URL);
    // The same text is there in this call and the next, so the error number alone decides between
    // them.
    http.MainRequestDone(&http, httpGET, 10061);
    EXPECT_FALSE(http.connected_to_URL);
    http.MainRequestDone(&http, httpGET, 0);
    EXPECT_TRUE(http.connected_to_URL);
    // An empty text would make a first request-done event a failure; here the success noted before
    // has to stay.
    text.clear();
    http.MainRequestDone(&http, httpGET, 0);
    EXPECT_TRUE(http.connected_to_URL) << "never goes back within a fetch";
    // A SOCKS error leaves the handler as an exception carrying the given message. ADD_FAILURE
    // covers a handler that simply returns.
    try {
        http.MainSocksError(&http, 10061, QStringLiteral("SOCKS server refused"));
        ADD_FAILURE() << "no error raised";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), "SOCKS server refused");
    }
}

// One served answer, with the outcome and the text that the fetch should leave. Rows that fail
// expect an empty text, not the body that was served.
struct BodyCase {
    const char* name;
    int status;
    QByteArray body;
    QByteArray contentType;
    bool result;
    QString text;
};

// Success needs both an accepted status and a body: 404, 503 and 302 fail although a body came,
// and 200 fails without one. The last row checks decoding: the single byte E9 is an accented e in
// windows-1252, so the charset in Content-Type has to be used.
TEST_F(FetchCatalogueTest, ResultFollowsErrorNumberAndBody) {
    const BodyCase cases[] = {
        {"page", 200, "<html>catalogue</html>", "text/html", true, "<html>catalogue</html>"},
        {"404 with a body", 404, "<html>gone</html>", "text/html", false, ""},
        {"503 with a body", 503, "<html>busy</html>", "text/html", false, ""},
        {"portal page on 302 without a target", 302, "<html>log in</html>", "text/html", false, ""},
        {"empty body", 200, "", "text/html", false, ""},
        {"declared charset", 200, "caf\xe9", "text/html; charset=windows-1252", true,
         QStringLiteral("caf\u00e9")},
    };
    for (const BodyCase& c : cases) {
        SCOPED_TRACE(c.name);
        HttpTestServer::Response response = HttpTestServer::ok(c.body, c.contentType);
        response.status = c.status;
        server.setResponse(kCataloguePath, response);
        // Set again for each row, so an empty text afterwards was cleared by this fetch and not by
        // the one before.
        catalogueText = QStringLiteral("the previous page");
        EXPECT_EQ(fetch().ok(), c.result);
        EXPECT_EQ(catalogueText, c.text);
    }
    EXPECT_TRUE(dialogs.shown().isEmpty()) << "a failed fetch is silent";
}

TEST_F(FetchCatalogueTest, BodiesThatCannotBeTrustedFailTheFetch) {
    HttpTestServer::Response announced = HttpTestServer::ok("<html>");
    // Announces one byte more than the limit and then stalls, so no oversized body ever arrives
    // and the header is the only sign of it.
    announced.headers.append(
        HttpTestServer::Header{"Content-Length", QByteArray::number(kCatalogueBodyLimit + 1)});
    announced.behaviour = HttpTestServer::Behaviour::HeadersThenStall;
    HttpTestServer::Response endless;
    endless.behaviour = HttpTestServer::Behaviour::EndlessBody;
    // Without a Content-Length the size shows only in the bytes that arrive.
    endless.announceLength = false;
    HttpTestServer::Response reset = HttpTestServer::ok("<html><table>rows and more rows");
    reset.behaviour = HttpTestServer::Behaviour::ResetMidBody;
    reset.cutAfter = 12;
    // With no length announced, nothing says that bytes are missing; the reset is the only sign
    // that the 12 received are not the whole page.
    reset.announceLength = false;
    const struct {
        const char* name;
        HttpTestServer::Response response;
    } cases[] = {
        {"announced beyond 64 MiB", announced},
        {"endless", endless},
        {"cut by a reset, no length announced", reset},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.setResponse(kCataloguePath, c.response);
        EXPECT_FALSE(fetch());
        // 12 is the cutAfter of the reset row. What was read of the endless body must not stay in
        // the text.
        EXPECT_LE(catalogueText.size(), 12);
    }
    EXPECT_TRUE(dialogs.shown().isEmpty()) << "a failed fetch is silent";
}

TEST_F(FetchCatalogueTest, OverHttpsOnlyFromAServerWhoseCertificateVerifies) {
    testing::TestCertificateAuthority trusted;
    testing::TestCertificateAuthority unknown(QStringLiteral("Somebody else's CA"));
    ASSERT_TRUE(trusted.isValid() && unknown.isValid());
    const testing::TrustedCa trust(trusted.certificate());
    const struct {
        const char* name;
        testing::ServerIdentity identity;
        bool result;
    } cases[] = {
        {"trusted", trusted.issueServer("IP:127.0.0.1"), true},
        {"untrusted", unknown.issueServer("IP:127.0.0.1"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpTestServer tls;
        ASSERT_TRUE(tls.listenTls(c.identity));
        tls.setResponse(kCataloguePath, HttpTestServer::ok("<html>catalogue</html>"));
        // Called directly, because the fixture's fetch() goes to its plain HTTP server.
        EXPECT_EQ(FetchCatalogueShared(
                      {.clock = clock, .serverBaseUrl = tls.url(""), .messagePump = realPump()},
                      dialogs, catalogueText)
                      .fetch.ok(),
                  c.result);
        // The untrusted row runs second, when the text still holds the page of the first; it has
        // to be cleared.
        EXPECT_EQ(catalogueText, c.result ? "<html>catalogue</html>" : "");
    }
    EXPECT_TRUE(dialogs.shown().isEmpty());
}

// A port without a proxy host has no effect, even one that looks usable.
TEST_F(FetchCatalogueTest, DirectWhenNoProxyWhateverThePort) {
    server.setResponse(kCataloguePath, HttpTestServer::ok("page"));
    for (const QString& port : {QString(), QStringLiteral("0"), QStringLiteral("8080")}) {
        SCOPED_TRACE(port.toStdString());
        EXPECT_TRUE(fetch(QString(), port));
        EXPECT_EQ(catalogueText, "page");
    }
    ASSERT_EQ(server.requests().size(), 3);
    for (const HttpTestServer::Request& request : server.requests()) {
        // A request to a proxy would carry the full URL as its target, so the bare path proves the
        // direct route.
        EXPECT_EQ(request.target, kCataloguePath.toLatin1()) << "origin form: no proxy";
    }
}

// A proxy host without a port is refused before anything starts: one error dialog, the text
// untouched and no pass of the pump.
TEST_F(FetchCatalogueTest, ProxyWithoutPortAsksForBoth) {
    server.setResponse(kCataloguePath, HttpTestServer::ok("page"));
    EXPECT_FALSE(fetch(QStringLiteral("127.0.0.1"), QString()));
    ASSERT_EQ(dialogs.shown().size(), 1);
    EXPECT_EQ(dialogs.shown()[0].text, "Both proxy server and port are needed");
    EXPECT_EQ(dialogs.shown()[0].type, DialogType::Error);
    EXPECT_EQ(dialogs.shown()[0].buttons, DialogButtons(DialogButton::Ok));
    EXPECT_EQ(catalogueText, "the previous page");
    EXPECT_EQ(pumps, 0);
    // A request sent by mistake would show only once events have run, so they get 20 ms before the
    // server's list is read.
    QTest::qWait(20);
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(FetchCatalogueTest, ThroughTheProxyFields) {
    // The test server plays the proxy: the maker's host never resolves.
    server.setResponse(kCataloguePath, HttpTestServer::ok("proxied page"));
    // As the host name cannot be resolved, the page can only come by way of the two proxy fields.
    const CatalogueFetch result =
        FetchCatalogueShared({.clock = clock,
                              .serverBaseUrl = QStringLiteral("http://www.corvana.invalid"),
                              .proxy = QStringLiteral("127.0.0.1"),
                              .proxyPort = QString::number(server.port()),
                              .messagePump = realPump()},
                             dialogs, catalogueText)
            .fetch;
    EXPECT_TRUE(result);
    EXPECT_EQ(catalogueText, "proxied page");
    ASSERT_EQ(server.requests().size(), 1);
    // The full URL reaches the proxy, which is how it learns the host that the client did not look
    // up.
    EXPECT_EQ(server.requests()[0].target,
              "http://www.corvana.invalid/downloads/version6/corvana_versions.htm");
}

TEST_F(FetchCatalogueTest, TransportFailuresAreSilentFalse) {
    // Borrows a free port from the system and closes it again, which leaves an address where
    // nothing listens and a connection is refused.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const QString refused = QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
    probe.close();
    HttpTestServer::Response reset;
    reset.body = QByteArray(2000, 'x');
    reset.behaviour = HttpTestServer::Behaviour::ResetMidBody;
    // 500 of the 2000 bytes get through before the reset, so the fetch has to fail although it did
    // receive data.
    reset.cutAfter = 500;
    server.setResponse(kCataloguePath, reset);
    for (const QString& base :
         {refused, QStringLiteral("http://corvana-test.invalid"), server.url("")}) {
        SCOPED_TRACE(base.toStdString());
        EXPECT_FALSE(
            FetchCatalogueShared({.clock = clock, .serverBaseUrl = base, .messagePump = realPump()},
                                 dialogs, catalogueText)
                .fetch)
            << catalogueText.size();
    }
    EXPECT_TRUE(dialogs.shown().isEmpty());
}

// Each pass moves the clock by one second. After 40 passes the wait still goes on; the 41st brings
// the difference to 41 and ends it.
TEST_F(FetchCatalogueTest, SilenceEndsAfterFortyOneWholeSeconds) {
    HttpTestServer::Response silent;
    silent.behaviour = HttpTestServer::Behaviour::NeverAnswer;
    server.setResponse(kCataloguePath, silent);
    const auto secondPerPass = [this] {
        ++pumps;
        QCoreApplication::processEvents();
        clock.current = clock.current.addMSecs(1000);
    };
    EXPECT_FALSE(
        FetchCatalogueShared(
            {.clock = clock, .serverBaseUrl = server.url(""), .messagePump = secondPerPass},
            dialogs, catalogueText)
            .fetch);
    EXPECT_EQ(pumps, 41);
    EXPECT_TRUE(catalogueText.isEmpty());
}

// The first 40 passes move the clock but handle no events, so the answer stays undelivered. The
// 41st uses up the time before it lets the page in.
TEST_F(FetchCatalogueTest, AnswerInTheLastPassStillCounts) {
    server.setResponse(kCataloguePath, HttpTestServer::ok("late page"));
    const auto lateAnswer = [this] {
        ++pumps;
        clock.advance(1);
        if (pumps == 41) {
            // Only this pass lets the events through.
            WaitUntil([this] { return !catalogueText.isEmpty(); });
        }
    };
    // True although the limit has been reached: a request that is done counts before the time that
    // has passed.
    EXPECT_TRUE(FetchCatalogueShared(
                    {.clock = clock, .serverBaseUrl = server.url(""), .messagePump = lateAnswer},
                    dialogs, catalogueText)
                    .fetch);
    EXPECT_EQ(pumps, 41);
    EXPECT_EQ(catalogueText, "late page");
}

// The distance from the start counts in both directions. If only forward time counted, a clock set
// back would make the wait longer by the same amount.
TEST_F(FetchCatalogueTest, ClockJumpEitherWayEndsTheWait) {
    HttpTestServer::Response silent;
    silent.behaviour = HttpTestServer::Behaviour::NeverAnswer;
    server.setResponse(kCataloguePath, silent);
    for (const qint64 jump : {-41, 41}) {
        SCOPED_TRACE(jump);
        // The counter belongs to the fixture and would otherwise carry over from the first jump.
        pumps = 0;
        const auto jumping = [this, jump] {
            ++pumps;
            clock.advance(jump);
        };
        EXPECT_FALSE(FetchCatalogueShared(
                         {.clock = clock, .serverBaseUrl = server.url(""), .messagePump = jumping},
                         dialogs, catalogueText)
                         .fetch);
        EXPECT_EQ(pumps, 1);
    }
}

// The exception does not reach the caller; it ends the fetch as a failure with the text cleared.
// The page is never read, since this pump handles no events.
TEST_F(FetchCatalogueTest, ErrorInThePumpIsSwallowed) {
    server.setResponse(kCataloguePath, HttpTestServer::ok("page"));
    const auto failing = [] { throw Exception(QStringLiteral("pump failed")); };
    EXPECT_FALSE(FetchCatalogueShared(
                     {.clock = clock, .serverBaseUrl = server.url(""), .messagePump = failing},
                     dialogs, catalogueText)
                     .fetch);
    EXPECT_TRUE(catalogueText.isEmpty());
    EXPECT_TRUE(dialogs.shown().isEmpty());
}

// A second Connect inside the wait runs its own fetch to the end; the outer one then finishes
// with whatever the shared text holds at its own request-done event.
TEST_F(FetchCatalogueTest, NestedFetchInsideThePump) {
    // A second server with a page of its own, so that the text tells which fetch wrote it last.
    HttpTestServer inner;
    ASSERT_TRUE(inner.listen());
    // In the first row the inner fetch is over before the outer page arrives and replaces its
    // text. In the second the outer page is handled by the inner fetch's pump, ending the outer
    // request with a text that is not empty; the inner page then replaces it.
    const struct {
        const char* name;
        std::chrono::milliseconds outerDelay, innerDelay;
        QString textAfter;
    } cases[] = {
        {"outer answers after the inner fetch", 300ms, 0ms, "outer page"},
        {"outer answers during the inner wait", 0ms, 300ms, "inner page"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpTestServer::Response outerPage = HttpTestServer::ok("outer page");
        outerPage.delay = c.outerDelay;
        server.setResponse(kCataloguePath, outerPage);
        HttpTestServer::Response innerPage = HttpTestServer::ok("inner page");
        innerPage.delay = c.innerDelay;
        inner.setResponse(kCataloguePath, innerPage);
        std::optional<bool> innerResult;
        const std::function<void()> pump = realPump();
        const auto nesting = [&] {
            // Only the first pass of the outer wait starts the inner fetch. That one gets the
            // plain pump, so it cannot nest further.
            if (!innerResult) {
                innerResult = false;
                innerResult =
                    FetchCatalogueShared(
                        {.clock = clock, .serverBaseUrl = inner.url(""), .messagePump = pump},
                        dialogs, catalogueText)
                        .fetch.ok();
                // Holds in both rows: the inner fetch returns with its own page, even if the outer
                // page was written while it waited.
                EXPECT_EQ(catalogueText, "inner page");
            }
            pump();
        };
        EXPECT_TRUE(FetchCatalogueShared(
                        {.clock = clock, .serverBaseUrl = server.url(""), .messagePump = nesting},
                        dialogs, catalogueText)
                        .fetch);
        // Comparing the optional also catches an inner fetch that never ran.
        EXPECT_EQ(innerResult, std::optional<bool>(true));
        EXPECT_EQ(catalogueText, c.textAfter);
    }
}

TEST_F(FetchCatalogueTest, OuterFetchFailsWhenTheNestedOneClearedTheText) {
    HttpTestServer inner;
    ASSERT_TRUE(inner.listen());
    // The outer body is empty: at its request-done event the text is the one the inner fetch
    // just cleared, so the outer fetch reports false.
    server.setResponse(kCataloguePath, HttpTestServer::ok(""));
    HttpTestServer::Response innerPage = HttpTestServer::ok("inner page");
    // The delay lets the empty outer answer be handled during the inner wait, while the text is
    // still empty.
    innerPage.delay = 300ms;
    inner.setResponse(kCataloguePath, innerPage);
    bool nested = false;
    const std::function<void()> pump = realPump();
    const auto nesting = [&] {
        if (!nested) {
            nested = true;
            EXPECT_TRUE(FetchCatalogueShared(
                            {.clock = clock, .serverBaseUrl = inner.url(""), .messagePump = pump},
                            dialogs, catalogueText)
                            .fetch);
        }
        pump();
    };
    // False although the text ends up filled: the outer outcome was settled at its own
    // request-done event, before the inner page came.
    EXPECT_FALSE(FetchCatalogueShared(
                     {.clock = clock, .serverBaseUrl = server.url(""), .messagePump = nesting},
                     dialogs, catalogueText)
                     .fetch);
    EXPECT_EQ(catalogueText, "inner page");
}

}  // namespace
}  // namespace corvana
