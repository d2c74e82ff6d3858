// Downloads go where the catalogue went: with a proxy in force for Connect, every archive
// request (whole, resumed, and by member ranges) goes through it, here a real tinyproxy;
// without one, straight to the server.
#include "engine_fixture.h"

#include "archives/partial_download.h"
#include "support/tinyproxy_runner.h"

#include <QFileInfo>

namespace corvana::testing {
namespace {

using Behaviour = HttpTestServer::Behaviour;

constexpr char ArchivePath[] = "/downloads/version6/suite.zip";
// Two stored members make an archive of a little over 300 KiB, so a cut after 120 KiB falls inside
// the first one.
constexpr qsizetype MemberSize = 150 * 1024;

enum class Fetch { Whole, Resumed, Ranges };

struct ProxyCase {
    // Becomes part of the test's name, so it must be unique and made of letters, digits and
    // underscores.
    const char* label;
    Fetch fetch;
    bool proxy;  // a proxy is in force for Connect
};

// suite.zip of two stored members; with Ranges only the first is marked (the second is
// already in place), so only its range is fetched.
class ProxyDownloadTest : public DownloadEngineTest,
                          public ::testing::WithParamInterface<ProxyCase> {
protected:
    void SetUp() override {
        DownloadEngineTest::SetUp();
        QString why;
        // The proxy runs for the direct cases too, so that its log can show that nothing went
        // through it. A fatal failure here keeps the test body from running.
        ASSERT_TRUE(tinyproxy.start(&why)) << why.toStdString();
        for (int i = 0; i < 2; ++i) {
            data.append(RandomBytes(MemberSize, static_cast<quint32>(40 + i)));
        }
        archive = ZipBytes({{.name = "one.dat", .data = data[0], .method = ZipMethod::Stored},
                            {.name = "two.dat", .data = data[1], .method = ZipMethod::Stored}});
        // The size is listed in whole K, rounded up: 307200 bytes of members and under 1 KiB of
        // zip headers give 300 + 1 = 301K.
        serveCatalogue(
            CataloguePage({{"suite.zip", QStringLiteral("%1K").arg(archive.size() / 1024 + 1)}},
                          {FreshFileLine("one.dat", "suite.zip", data[0]),
                           FreshFileLine("two.dat", "suite.zip", data[1])}));
    }

    // Without a proxy both fields keep their defaults, and the engine connects straight to the
    // server.
    ConnectRequest request() const {
        ConnectRequest request;
        if (GetParam().proxy) {
            request.proxy = QStringLiteral("127.0.0.1");
            request.proxyPort = QString::number(tinyproxy.port());
        }
        return request;
    }
    std::unique_ptr<UpdateEngine> connected() {
        auto engine = makeEngine();
        // EXPECT and not ASSERT, since a fatal assertion can't be used in a function that returns
        // a value.
        EXPECT_EQ(engine->connect(request()), ConnectOutcome::Compared);
        return engine;
    }
    void serveArchive(Behaviour behaviour = Behaviour::Answer, qsizetype cutAfter = 0) {
        HttpTestServer::Response response = HttpTestServer::ok(archive, "application/zip");
        // The tag is the same whenever the archive is served, so a later run can tell that its
        // partial still belongs to it.
        response.headers.append(HttpTestServer::Header{"ETag", "\"v1\""});
        response.servesRanges = true;
        response.behaviour = behaviour;
        response.cutAfter = cutAfter;
        server.setResponse(ArchivePath, response);
    }
    // A first run cut after sent bytes keeps them as a partial.
    void keepAPartial(qsizetype sent) {
        serveArchive(Behaviour::ResetMidBody, sent);
        auto engine = connected();
        ASSERT_TRUE(downloadUntilABoxAndIdle(*engine));
        ASSERT_EQ(warningFirstLines(), QStringList{"error no. 10054 reported"});
        // The engine goes before the partial is looked at, so the next one has only the files on
        // disk to resume from.
        engine.reset();
        // A reset can discard bytes still on their way, so only some bytes are asked for and not
        // exactly the number sent.
        ASSERT_GT(QFileInfo(programFolder + PartialDownloadFileName("suite.zip")).size(), 0);
        // The test later compares the whole list of dialogs, in which this run's warning would be
        // one too many.
        dialogs.clear();
    }
    // Picks the requests for the archive from index from on, which leaves out the catalogue pages
    // and whatever an earlier run asked for.
    QList<HttpTestServer::Request> archiveRequests(qsizetype from) const {
        QList<HttpTestServer::Request> requests;
        for (qsizetype i = from; i < server.requests().size(); ++i) {
            if (server.requests()[i].path == QLatin1String(ArchivePath)) {
                requests.append(server.requests()[i]);
            }
        }
        return requests;
    }

    TinyproxyRunner tinyproxy;
    QList<QByteArray> data;
    QByteArray archive;
};

TEST_P(ProxyDownloadTest, ArchivesGoThroughTheCataloguesProxy) {
    const ProxyCase& c = GetParam();
    if (c.fetch == Fetch::Ranges) {
        WriteFile(docs() + "/two.dat", data[1]);
    }
    if (c.fetch == Fetch::Resumed) {
        // A failed ASSERT inside the helper leaves only the helper; this wrapper ends the test as
        // well.
        ASSERT_NO_FATAL_FAILURE(keepAPartial(120 * 1024));
    }
    // Counted after the interrupted run, so that its request is not taken for one of the run under
    // test.
    const qsizetype before = server.requests().size();
    // Replaces the response that was cut, which would otherwise break off the second run too.
    serveArchive();
    auto engine = connected();
    ASSERT_TRUE(downloadUntilABoxAndIdle(*engine));
    EXPECT_EQ(dialogs.texts(), QStringList{QString::fromLatin1(AllArchivesArrivedText)});

    const QList<HttpTestServer::Request> requests = archiveRequests(before);
    // With no requests the loop below would pass without having checked anything.
    ASSERT_FALSE(requests.isEmpty());
    for (const HttpTestServer::Request& request : requests) {
        // tinyproxy names itself in each request it passes on.
        EXPECT_EQ(request.header("Via").contains("tinyproxy"), c.proxy)
            << request.header("Range").toStdString();
    }
    // A second witness from the proxy's side: a client sends a proxy the absolute URL, so the log
    // holds the whole address after GET.
    EXPECT_EQ(tinyproxy.log().contains(QStringLiteral("GET ") + server.url(ArchivePath)), c.proxy)
        << tinyproxy.log().toStdString();
    switch (c.fetch) {
        case Fetch::Whole:
            EXPECT_EQ(ReadFile(archivePath("suite.zip")), archive);
            break;
        case Fetch::Resumed:
            EXPECT_TRUE(requests.last().header("Range").startsWith("bytes=")) << "resumed";
            // Equal to the whole archive, so the kept bytes and the fetched rest were joined at
            // the right place.
            EXPECT_EQ(ReadFile(archivePath("suite.zip")), archive);
            break;
        case Fetch::Ranges:
            EXPECT_GE(requests.size(), 2) << "the tail, then the marked member";
            for (const HttpTestServer::Request& request : requests) {
                EXPECT_FALSE(request.header("Range").isEmpty());
            }
            // The bytes of two.dat, 150 KiB, were never fetched, so the file on disk is smaller
            // than the archive on the server.
            EXPECT_LT(QFileInfo(archivePath("suite.zip")).size(), archive.size());
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Fetches, ProxyDownloadTest,
    ::testing::Values(ProxyCase{"WholeThroughTheProxy", Fetch::Whole, true},
                      ProxyCase{"ResumedThroughTheProxy", Fetch::Resumed, true},
                      ProxyCase{"RangesThroughTheProxy", Fetch::Ranges, true},
                      ProxyCase{"WholeDirect", Fetch::Whole, false},
                      ProxyCase{"ResumedDirect", Fetch::Resumed, false},
                      ProxyCase{"RangesDirect", Fetch::Ranges, false}),
    [](const ::testing::TestParamInfo<ProxyCase>& info) { return info.param.label; });

// The proxy (here the test server itself, which takes absolute targets) lets the page through
// and asks for a login for the archive: the warning names it.
TEST_F(DownloadEngineTest, AnArchiveAProxyAsksALoginForIsNamed) {
    const QByteArray archive = ZipBytes({{.name = "one.dat", .data = "one"}});
    serveCatalogue(
        CataloguePage({{"suite.zip", "1K"}}, {FreshFileLine("one.dat", "suite.zip", "one")}));
    HttpTestServer::Response login;
    // Set for the archive's path alone, so the catalogue still loads through the same address and
    // Connect succeeds.
    login.status = 407;
    login.headers = {{"Proxy-Authenticate", "Basic realm=\"proxy\""}};
    server.setResponse(ArchivePath, login);
    ConnectRequest request;
    request.proxy = QStringLiteral("127.0.0.1");
    // The port is the test server's own, which makes it proxy and origin in one.
    request.proxyPort = QString::number(server.port());
    auto engine = makeEngine();
    ASSERT_EQ(engine->connect(request), ConnectOutcome::Compared);
    engine->startDownloads();
    ASSERT_TRUE(WaitForDownloads(*engine));
    // The HTTP status itself serves as the error number, and the carriage return parts that first
    // line from the cause, which names both the archive and the proxy.
    EXPECT_EQ(warnings(), QStringList{QStringLiteral("error no. 407 reported\rsuite.zip: the proxy "
                                                     "127.0.0.1:%1 asks for a login")
                                          .arg(server.port())});
}

}  // namespace
}  // namespace corvana::testing
