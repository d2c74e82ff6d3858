// Redirects stay on the request's scheme, host and port, at most five of them.
#include "http/THttpCli.h"

#include "http/http_recorder.h"
#include "support/http_test_server.h"
#include "support/test_certificates.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace corvana {
namespace {

using testing::GetToTheEnd;
using testing::HttpTestServer;
using testing::Recorder;
using testing::TestCertificateAuthority;
using testing::TrustedCa;

// Builds a redirect that also carries a body. "moved" turning up in a recorder would mean the
// redirect's own body was passed on as the page.
HttpTestServer::Response MovedTo(const QString& location, int status = 302) {
    HttpTestServer::Response moved;
    moved.status = status;
    moved.headers.append(HttpTestServer::Header{"Location", location.toLatin1()});
    moved.body = "moved";
    return moved;
}

// Runs two plain servers that differ only in port. Each has its own text at /target, so the
// received body tells which of them answered.
class THttpCliRedirectTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.listen());
        ASSERT_TRUE(elsewhere.listen());
        server.setResponse("/target", HttpTestServer::ok("target page"));
        elsewhere.setResponse("/target", HttpTestServer::ok("foreign page"));
    }
    void TearDown() override {
        // Carries out pending deleteLater() calls while both servers still exist; no event loop
        // runs after the test body to do it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    HttpTestServer server;
    HttpTestServer elsewhere;
};

TEST_F(THttpCliRedirectTest, FollowsOnlyToTheSameSchemeHostAndPort) {
    const QString port = QString::number(server.port());
    // The localhost rows name this same server's port, so they are refused for the host's spelling
    // and not for being unreachable. The last row is a redirect that is followed: its 404 comes
    // from the second request.
    const struct {
        const char* name;
        QString location;
        int status;
        quint16 errCode;
        QByteArray received;
    } cases[] = {
        {"relative path", "/target", 302, 0, "target page"},
        {"absolute, same site", server.url("/target"), 301, 0, "target page"},
        {"307 keeps to the rules too", server.url("/target"), 307, 0, "target page"},
        {"another port", elsewhere.url("/target"), 302, httpErrRedirect, ""},
        {"another host name", "http://localhost:" + port + "/target", 302, httpErrRedirect, ""},
        {"scheme-relative to another host", "//localhost:" + port + "/target", 302, httpErrRedirect,
         ""},
        {"https instead", "https://127.0.0.1:" + port + "/target", 302, httpErrRedirect, ""},
        {"a local file", "file:///etc/passwd", 302, httpErrRedirect, ""},
        {"ftp", "ftp://127.0.0.1:" + port + "/target", 302, httpErrRedirect, ""},
        {"to a missing page", "/missing", 302, 404, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces the answer of the round before, so each case starts from the same path.
        server.setResponse("/start", MovedTo(c.location, c.status));
        THttpCli client;
        Recorder recorder;
        ASSERT_TRUE(GetToTheEnd(client, server.url("/start"), recorder));
        EXPECT_EQ(recorder.errCode, c.errCode) << client.ErrorString().toStdString();
        EXPECT_EQ(recorder.data, c.received);
        // A refused redirect and an error status both finish without the "end" event.
        EXPECT_EQ(recorder.events.contains(u"end"), c.errCode == 0);
    }
    // The error number alone would not show that the foreign server was left alone; its empty
    // request list does.
    EXPECT_TRUE(elsewhere.requests().isEmpty());
}

// With 5 hops the chain is /hop0 to /hop4 and then /target, which takes five redirects and
// succeeds. With 6 hops /target would need a sixth, so the transfer ends in httpErrRedirect with
// no data.
TEST_F(THttpCliRedirectTest, FollowsAtMostFive) {
    for (const int hops : {5, 6}) {
        SCOPED_TRACE(hops);
        for (int i = 0; i < hops; ++i) {
            // The last hop leads to the page: for 5 hops, i = 3 gives /hop4 and i = 4 gives
            // /target. The second round overwrites /hop4 so that it leads on to /hop5.
            const QString next =
                i + 1 == hops ? QStringLiteral("/target") : QStringLiteral("/hop%1").arg(i + 1);
            server.setResponse(QStringLiteral("/hop%1").arg(i), MovedTo(next));
        }
        THttpCli client;
        Recorder recorder;
        ASSERT_TRUE(GetToTheEnd(client, server.url("/hop0"), recorder));
        EXPECT_EQ(recorder.errCode, hops <= 5 ? 0 : httpErrRedirect);
        EXPECT_EQ(recorder.data, hops <= 5 ? "target page" : "");
    }
}

TEST_F(THttpCliRedirectTest, AStatusWithoutATargetIsThatStatus) {
    HttpTestServer::Response moved = MovedTo("");
    // MovedTo adds a Location header even for an empty text, so the header has to be taken out for
    // the answer to have none.
    moved.headers.clear();
    server.setResponse("/start", moved);
    THttpCli client;
    Recorder recorder;
    ASSERT_TRUE(GetToTheEnd(client, server.url("/start"), recorder));
    EXPECT_EQ(recorder.errCode, 302);
    EXPECT_EQ(client.StatusCode(), 302);
    // The body "moved" is held back, as with other statuses that are reported as errors.
    EXPECT_EQ(recorder.events, QStringList{"done"});
}

TEST(THttpCliTlsRedirectTest, NeverFromHttpsToHttp) {
    TestCertificateAuthority ca;
    ASSERT_TRUE(ca.isValid());
    // Must be in force before the first request, or both paths would fail on the certificate.
    const TrustedCa trust(ca.certificate());
    HttpTestServer tls;
    ASSERT_TRUE(tls.listenTls(ca.issueServer("IP:127.0.0.1")));
    // Host and port equal those of the TLS server, which leaves the scheme as the only difference.
    const QString plain = QStringLiteral("http://127.0.0.1:%1/target").arg(tls.port());
    tls.setResponse("/down", MovedTo(plain));
    tls.setResponse("/same", MovedTo(tls.url("/target")));
    tls.setResponse("/target", HttpTestServer::ok("secure target"));
    // /same is the control: it shows that the certificate is accepted and a redirect within https
    // is followed, so /down fails for its scheme. The explicit quint16 gives both pairs one type,
    // which the braced list needs.
    for (const auto& [path, errCode] :
         {std::pair{"/down", quint16{httpErrRedirect}}, std::pair{"/same", quint16{0}}}) {
        SCOPED_TRACE(path);
        THttpCli client;
        Recorder recorder;
        ASSERT_TRUE(GetToTheEnd(client, tls.url(path), recorder));
        EXPECT_EQ(recorder.errCode, errCode) << client.ErrorString().toStdString();
    }
}

}  // namespace
}  // namespace corvana
