// A failed catalogue fetch names its cause for the status bar, and still shows no box.
#include "catalogue_access/catalogue_fetch_outcome.h"
#include "catalogue_access/version_check_utils.h"

#include "support/fake_clock.h"
#include "support/http_test_server.h"
#include "support/scripted_dialogs.h"
#include "support/test_certificates.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace corvana {
namespace {

using testing::FakeClock;
using testing::HttpTestServer;
using testing::ScriptedDialogs;

// The fetch adds this path to the server's base address, so an answer set for another path would
// not reach it.
const QString kCataloguePath = QStringLiteral("/downloads/version6/corvana_versions.htm");

// A port on 127.0.0.1 where nobody listens.
quint16 ClosedPort() {
    // Port 0 lets the system choose a free port. The probe closes when it goes out of scope, so a
    // later connection to that number is refused.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

HttpTestServer::Response Answer(int status, QByteArray body) {
    HttpTestServer::Response response = HttpTestServer::ok(std::move(body));
    response.status = status;
    return response;
}

HttpTestServer::Response Behaving(HttpTestServer::Behaviour behaviour, QByteArray body = {},
                                  qsizetype cutAfter = 0) {
    HttpTestServer::Response response = HttpTestServer::ok(std::move(body));
    response.behaviour = behaviour;
    response.cutAfter = cutAfter;
    return response;
}

HttpTestServer::Response AnnouncedTooLarge() {
    // Only the header gives the size, one byte over the limit, and no body follows. The fetch must
    // therefore fail on the announced length, without first reading up to the limit.
    HttpTestServer::Response response = Behaving(HttpTestServer::Behaviour::HeadersThenStall);
    response.headers.append(
        HttpTestServer::Header{"Content-Length", QByteArray::number(kCatalogueBodyLimit + 1)});
    return response;
}

// Tells the test body how to set up the other end. Only TestServer and UntrustedTls really listen;
// the other two fail before a request reaches a server.
enum class Where { TestServer, ClosedPort, Unresolved, UntrustedTls };

struct FailingFetch {
    // Also becomes the end of the test's name, where GoogleTest takes only letters, digits and
    // underscores.
    const char* name;
    Where where;
    HttpTestServer::Response response;
    CatalogueFetchFailure failure;
    // In the HttpStatus rows this is the status itself, in the Transfer rows the number of the
    // error, and 0 in the NoAnswer and EmptyBody rows.
    quint16 errorNumber;
    const char* cause;  // after "Could not reach HOST: "; a TLS failure adds the client's words
};

// GoogleTest finds this through the type's namespace. Without it a failing case would be printed
// as raw bytes.
void PrintTo(const FailingFetch& c, std::ostream* os) {
    *os << c.name;
}

class FailingFetches : public ::testing::TestWithParam<FailingFetch> {
protected:
    // Objects given to deleteLater wait for an event loop, and none runs between tests. Sending
    // these events here keeps one case's leftovers from being destroyed during the next.
    void TearDown() override {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The real waiting pump; a silent server is waited for on the clock double, which moves a
    // second per pass once the request is at the server.
    CatalogueFetch fetch(const QString& base, const HttpTestServer* server) {
        // Measures real time, while the fetch keeps its limit on the clock double. After ten real
        // seconds the double jumps 100 s a pass, so a request that hangs ends in a failed check
        // instead of a test that never returns.
        QElapsedTimer safety;
        safety.start();
        const auto pump = [&] {
            // Waiting for the request to arrive keeps the limit from running out before the server
            // was even asked. From then on each pass counts as one second, so the 40 s limit is
            // reached in about forty quick passes.
            if (GetParam().failure == CatalogueFetchFailure::NoAnswer && server != nullptr &&
                !server->requests().isEmpty()) {
                QCoreApplication::processEvents();
                clock.advance(1);
                return;
            }
            WaitingMessagePump();
            if (safety.elapsed() > 10'000) {
                clock.advance(100);
            }
        };
        CatalogueResult result =
            FetchCatalogue({.clock = clock, .serverBaseUrl = base, .messagePump = pump}, dialogs);
        catalogueText = result.text;
        return result.fetch;
    }

    ScriptedDialogs dialogs;
    FakeClock clock;
    QString catalogueText;
};

TEST_P(FailingFetches, SayTheirCauseWithoutABox) {
    const FailingFetch& c = GetParam();
    HttpTestServer server;
    // Declared outside the switch so that the authority outlives its case and is still there
    // during the fetch.
    std::unique_ptr<testing::TestCertificateAuthority> ca;
    QString base;
    QString host;
    // The two cases without a server fill in base and host themselves. The listening ones leave
    // base empty, which is the mark tested after the switch, where the port is known.
    switch (c.where) {
        case Where::TestServer:
            ASSERT_TRUE(server.listen());
            break;
        case Where::UntrustedTls:
            ca = std::make_unique<testing::TestCertificateAuthority>();
            ASSERT_TRUE(ca->isValid());
            // The certificate is issued for the very address that is asked, so the name matches
            // and the unknown issuer is left as the reason to refuse it.
            ASSERT_TRUE(server.listenTls(ca->issueServer("IP:127.0.0.1")));
            break;
        case Where::ClosedPort:
            base = QStringLiteral("http://127.0.0.1:%1").arg(ClosedPort());
            host = base.mid(7);
            break;
        case Where::Unresolved:
            // The top-level name "invalid" is reserved and never resolves, so this case does not
            // depend on the network it runs in.
            base = QStringLiteral("http://corvana-test.invalid");
            host = QStringLiteral("corvana-test.invalid");
            break;
    }
    if (base.isEmpty()) {
        server.setResponse(kCataloguePath, c.response);
        base = server.url("");
        host = QStringLiteral("127.0.0.1:%1").arg(server.port());
    }
    const CatalogueFetch fetched = fetch(base, &server);
    EXPECT_FALSE(fetched);
    EXPECT_EQ(fetched.failure, c.failure);
    EXPECT_EQ(fetched.errorNumber, c.errorNumber);
    const QString text = CatalogueFetchFailureText(fetched, base);
    const QString said = QStringLiteral("Could not reach ") + host + QStringLiteral(": ") + c.cause;
    // The words in brackets come from the TLS client and can differ between its versions, so only
    // the part before them is compared.
    if (c.where == Where::UntrustedTls) {
        EXPECT_TRUE(text.startsWith(said + QStringLiteral(" ("))) << text.toStdString();
    } else {
        EXPECT_EQ(text, said);
    }
    EXPECT_TRUE(dialogs.shown().isEmpty()) << "a failed fetch is silent";
}

// Silent is the one row that needs the moving clock. CutBody and ResetBody end the connection in
// different ways, yet must give the same number and words. EmptyPage answers 200, which shows that
// a good status alone does not make a successful fetch.
INSTANTIATE_TEST_SUITE_P(
    Cases, FailingFetches,
    ::testing::Values(
        FailingFetch{"Refused",
                     Where::ClosedPort,
                     {},
                     CatalogueFetchFailure::Transfer,
                     10061,
                     "connection refused"},
        FailingFetch{"Unresolved",
                     Where::Unresolved,
                     {},
                     CatalogueFetchFailure::Transfer,
                     11001,
                     "the host name was not found"},
        FailingFetch{"Silent", Where::TestServer, Behaving(HttpTestServer::Behaviour::NeverAnswer),
                     CatalogueFetchFailure::NoAnswer, 0, "no answer in 40 s"},
        FailingFetch{"Busy", Where::TestServer, Answer(503, "<html>busy</html>"),
                     CatalogueFetchFailure::HttpStatus, 503, "the server answered 503"},
        FailingFetch{"Gone", Where::TestServer, Answer(404, "<html>gone</html>"),
                     CatalogueFetchFailure::HttpStatus, 404, "the server answered 404"},
        FailingFetch{"UntrustedCertificate", Where::UntrustedTls, HttpTestServer::ok("<html>"),
                     CatalogueFetchFailure::Transfer, 20002, "the secure connection failed"},
        FailingFetch{"CutBody", Where::TestServer,
                     Behaving(HttpTestServer::Behaviour::CloseMidBody, QByteArray(2000, 'x'), 500),
                     CatalogueFetchFailure::Transfer, 10054,
                     "the connection was cut before the page was complete"},
        FailingFetch{"ResetBody", Where::TestServer,
                     Behaving(HttpTestServer::Behaviour::ResetMidBody, QByteArray(2000, 'x'), 500),
                     CatalogueFetchFailure::Transfer, 10054,
                     "the connection was cut before the page was complete"},
        FailingFetch{"TooLarge", Where::TestServer, AnnouncedTooLarge(),
                     CatalogueFetchFailure::Transfer, 20001, "the page is larger than 64 MiB"},
        FailingFetch{"EmptyPage", Where::TestServer, Answer(200, ""),
                     CatalogueFetchFailure::EmptyBody, 0, "the server sent an empty page"}),
    [](const ::testing::TestParamInfo<FailingFetch>& info) { return info.param.name; });

// No request is made here: the text is built from the outcome, the base address and the proxy
// alone. The scheme is dropped from the address, and the proxy is named only when one is passed.
TEST(CatalogueFetchFailureText, NamesTheServerAndAProxyInTheWayAsTyped) {
    CatalogueFetch refused;
    refused.failure = CatalogueFetchFailure::Transfer;
    refused.errorNumber = 10061;
    const QString maker = QStringLiteral("https://www.corvana.example");
    EXPECT_EQ(CatalogueFetchFailureText(refused, maker),
              "Could not reach www.corvana.example: connection refused");
    EXPECT_EQ(CatalogueFetchFailureText(refused, maker, "10.0.0.1", "3128"),
              "Could not reach www.corvana.example through the proxy 10.0.0.1:3128: "
              "connection refused");
    CatalogueFetch noPort;
    noPort.failure = CatalogueFetchFailure::ProxyWithoutPort;
    // The proxy's address is passed but its port is empty, so the text names only the server and
    // leaves out the "through the proxy" part.
    EXPECT_EQ(CatalogueFetchFailureText(noPort, maker, "10.0.0.1", ""),
              "Could not reach www.corvana.example: the proxy server needs its port");
    CatalogueFetch other = refused;
    // For this number the words are general, so the detail follows in brackets and carries the
    // real cause.
    other.errorNumber = 20000;
    other.detail = QStringLiteral("Protocol \"ftp\" is unknown");
    EXPECT_EQ(CatalogueFetchFailureText(other, maker),
              "Could not reach www.corvana.example: the request failed (Protocol \"ftp\" is "
              "unknown)");
}

TEST(CatalogueFetchFailureText, NothingToSayForAPageOrAStoppedWait) {
    // An outcome built with no values counts as success. Stopped, below, does count as a failure
    // but has no text either, so an empty text does not prove that a page arrived.
    EXPECT_EQ(CatalogueFetchFailureText({}, QStringLiteral("https://www.corvana.example")),
              QString());
    CatalogueFetch stopped;
    stopped.failure = CatalogueFetchFailure::Stopped;
    EXPECT_EQ(CatalogueFetchFailureText(stopped, QStringLiteral("https://www.corvana.example")),
              QString());
}

TEST(CatalogueFetchFailureText, AnInterruptedWaitAndAProxyThatAnswersItself) {
    ScriptedDialogs dialogs;
    FakeClock clock;
    // The exception must not leave FetchCatalogue. It comes back as the outcome Interrupted, with
    // a text of its own, although the port asked would have refused the connection too.
    const CatalogueFetch interrupted =
        FetchCatalogue({.clock = clock,
                        .serverBaseUrl = QStringLiteral("http://127.0.0.1:%1").arg(ClosedPort()),
                        .messagePump = [] { throw std::runtime_error("pump failed"); }},
                       dialogs)
            .fetch;
    EXPECT_EQ(interrupted.failure, CatalogueFetchFailure::Interrupted);
    // The address given here is not the one fetched from, so only the end of the text is compared.
    EXPECT_TRUE(CatalogueFetchFailureText(interrupted, QStringLiteral("http://127.0.0.1:1"))
                    .endsWith(u": the fetch was interrupted"));

    // The test server plays a proxy that refuses to forward: its status is what the user sees.
    HttpTestServer proxy;
    ASSERT_TRUE(proxy.listen());
    HttpTestServer::Response badGateway = Answer(502, "no way through");
    proxy.setResponse(kCataloguePath, badGateway);
    QElapsedTimer safety;
    safety.start();
    const auto pump = [&] {
        WaitingMessagePump();
        if (safety.elapsed() > 10'000) {
            clock.advance(100);
        }
    };
    const QString port = QString::number(proxy.port());
    // The host in the base address cannot resolve, so an answer of 502 can only come from the
    // proxy. It also shows that the name is left for the proxy to look up.
    const CatalogueFetch proxied =
        FetchCatalogue({.clock = clock,
                        .serverBaseUrl = QStringLiteral("http://www.corvana.invalid"),
                        .proxy = QStringLiteral("127.0.0.1"),
                        .proxyPort = port,
                        .messagePump = pump},
                       dialogs)
            .fetch;
    // Proxy and port are passed a second time because the text takes them from its arguments.
    // Without them it would blame the server alone for the proxy's 502.
    EXPECT_EQ(CatalogueFetchFailureText(proxied, QStringLiteral("http://www.corvana.invalid"),
                                        QStringLiteral("127.0.0.1"), port),
              QStringLiteral("Could not reach www.corvana.invalid through the proxy 127.0.0.1:%1: "
                             "the server answered 502")
                  .arg(port));
    EXPECT_TRUE(dialogs.shown().isEmpty());
}

}  // namespace
}  // namespace corvana
