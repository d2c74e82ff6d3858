/*
 * Checks the catalogue fetch against a proxy started for the test, with a local HTTP server as the
 * origin. What happened is read from two sides: the proxy's log shows whether a request passed
 * through it, and the server's request list shows whether one arrived. The fixture starts both and
 * wraps the fetch, leaving the page text in a member for the test to compare. The login test
 * builds its own pair instead, because it sets extra proxy configuration before the start.
 */
#include "catalogue_access/version_check_utils.h"

#include "core/errors.h"
#include "platform/clock.h"
#include "support/http_test_server.h"
#include "support/scoped_env.h"
#include "support/scripted_dialogs.h"
#include "support/tinyproxy_runner.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace corvana {
namespace {

using testing::HttpTestServer;
using testing::ScopedEnv;
using testing::ScriptedDialogs;
using testing::TinyproxyRunner;

const QString kCataloguePath = QStringLiteral("/downloads/version6/corvana_versions.htm");

class TinyproxyFetchTest : public ::testing::Test {
protected:
    // A failed assertion here is fatal, so googletest skips the test body. The proxy's own reason
    // for not starting goes into the failure message.
    void SetUp() override {
        ASSERT_TRUE(server.listen());
        QString why;
        ASSERT_TRUE(proxy.start(&why)) << why.toStdString();
        server.setResponse(kCataloguePath, HttpTestServer::ok("<html>catalogue</html>"));
    }
    // Carries out pending deleteLater deletions now, while the fixture's members still exist,
    // instead of leaving them for a later test.
    void TearDown() override {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    CatalogueFetch fetch(const QString& proxyHost, const QString& proxyPort, const QString& base) {
        QElapsedTimer safety;
        safety.start();
        // Runs on each pass of the fetch's wait. The 15 seconds are counted on a timer of their
        // own, apart from the clock handed to the fetch.
        const auto pump = [&] {
            WaitingMessagePump();
            if (safety.elapsed() > 15'000) {
                throw Exception(QStringLiteral("no answer"));  // ends the fetch, never hangs
            }
        };
        CatalogueResult result = FetchCatalogue({.clock = clock,
                                                 .serverBaseUrl = base,
                                                 .proxy = proxyHost,
                                                 .proxyPort = proxyPort,
                                                 .messagePump = pump},
                                                dialogs);
        catalogueText = result.text;
        return result.fetch;
    }

    HttpTestServer server;
    TinyproxyRunner proxy;
    ScriptedDialogs dialogs;
    SystemClock clock;
    QString catalogueText;
};

TEST_F(TinyproxyFetchTest, CatalogueComesThroughTheProxy) {
    EXPECT_TRUE(fetch(QStringLiteral("127.0.0.1"), QString::number(proxy.port()), server.url("")));
    EXPECT_EQ(catalogueText, "<html>catalogue</html>");
    // A request to a proxy names the full URL in its request line, where a direct one names the
    // path alone.
    EXPECT_TRUE(
        proxy.log().contains(QStringLiteral("GET %1 HTTP/1.1").arg(server.url(kCataloguePath))))
        << proxy.log().toStdString();
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].path, kCataloguePath);
}

TEST_F(TinyproxyFetchTest, DirectFetchIgnoresTheSessionProxy) {
    // Both spellings point at the running proxy, so a fetch that honoured either would leave a
    // request in its log.
    const ScopedEnv httpProxy("http_proxy",
                              QStringLiteral("http://127.0.0.1:%1").arg(proxy.port()).toLatin1());
    const ScopedEnv httpProxyUpper(
        "HTTP_PROXY", QStringLiteral("http://127.0.0.1:%1").arg(proxy.port()).toLatin1());
    // Through the proxy this host would come back as its error page, a non-empty body.
    EXPECT_FALSE(fetch(QString(), QString(), QStringLiteral("http://www.corvana-test.invalid")));
    EXPECT_FALSE(proxy.log().contains(QStringLiteral("Request (file descriptor")))
        << proxy.log().toStdString();
    // A direct fetch that succeeds shows that the failure above came from the host name. The
    // single request counted next is this one.
    EXPECT_TRUE(fetch(QString(), QString(), server.url("")));
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_FALSE(proxy.log().contains(QStringLiteral("Request (file descriptor")));
}

TEST(TinyproxyLoginTest, AProxyThatAsksForALoginIsNamed) {
    HttpTestServer server;
    ASSERT_TRUE(server.listen());
    server.setResponse(kCataloguePath, HttpTestServer::ok("<html>catalogue</html>"));
    TinyproxyRunner proxy;
    proxy.extraConfig = QStringLiteral("BasicAuth someone secret\n");
    QString why;
    ASSERT_TRUE(proxy.start(&why)) << why.toStdString();
    ScriptedDialogs dialogs;
    const SystemClock clock;
    const QString port = QString::number(proxy.port());
    const CatalogueFetch fetch = FetchCatalogue({.clock = clock,
                                                 .serverBaseUrl = server.url(""),
                                                 .proxy = QStringLiteral("127.0.0.1"),
                                                 .proxyPort = port,
                                                 .messagePump = &WaitingMessagePump},
                                                dialogs)
                                     .fetch;
    ASSERT_FALSE(fetch);
    // 407 is HTTP's status for a proxy that wants a login; the fetch hands it on as its error
    // number.
    EXPECT_EQ(fetch.errorNumber, 407);
    EXPECT_EQ(CatalogueFetchCause(fetch, QStringLiteral("127.0.0.1"), port),
              QStringLiteral("the proxy 127.0.0.1:%1 asks for a login").arg(port));
    EXPECT_EQ(CatalogueFetchFailureText(fetch, server.url(""), QStringLiteral("127.0.0.1"), port),
              QStringLiteral("Could not reach 127.0.0.1:%1 through the proxy 127.0.0.1:%2: the "
                             "proxy 127.0.0.1:%2 asks for a login")
                  .arg(server.port())
                  .arg(port));
    // The proxy turned the request away itself, so nothing reached the server.
    EXPECT_TRUE(server.requests().isEmpty());
}

}  // namespace
}  // namespace corvana
