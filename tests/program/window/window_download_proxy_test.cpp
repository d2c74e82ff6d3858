// The window's downloads go where its catalogue went: through the proxy typed in its boxes, or
// the session's, which the boxes show at start-up; a real tinyproxy stands between.
#include "download_fixture.h"

#include "support/tinyproxy_runner.h"

#include <QLineEdit>

namespace corvana::testing {
namespace {

constexpr char ArchivePath[] = "/downloads/version6/a.zip";

class WindowProxyDownloadTest : public DownloadTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        DownloadTest::SetUp();
        QString why;
        ASSERT_TRUE(tinyproxy.start(&why)) << why.toStdString();
        serveCatalogue(PlannedCatalogue({{"a.zip", "1K"}}));
        server.setResponse(ArchivePath, HttpTestServer::ok("a zip", "application/zip"));
    }
    // Every request to the server so far, each as whether tinyproxy passed it on.
    QList<bool> viaProxy() const {
        QList<bool> via;
        for (const HttpTestServer::Request& request : server.requests()) {
            via.append(request.header("Via").contains("tinyproxy"));
        }
        return via;
    }

    TinyproxyRunner tinyproxy;
};

TEST_P(WindowProxyDownloadTest, TheArchiveGoesThroughTheProxyTheCatalogueUsed) {
    const bool typed = GetParam();
    const QString port = QString::number(tinyproxy.port());
    if (!typed) {
        system.proxy = QStringLiteral("127.0.0.1:") + port;  // the session's http_proxy
    }
    auto window = connectedWindow();
    if (typed) {
        ASSERT_EQ(viaProxy(), QList<bool>{false}) << "no proxy yet";
        the<QLineEdit>(*window, "EditProxy").setText(QStringLiteral("127.0.0.1"));
        the<QLineEdit>(*window, "EditProxyPort").setText(port);
        click(*window, "ButtonConnect");
    }
    ASSERT_EQ(caption(*window, "ButtonConnect"), u"Connected");
    const qsizetype before = typed ? 1 : 0;
    ASSERT_TRUE(downloadUntilABoxAndIdle(*window));
    EXPECT_EQ(dialogs.texts().last(), QString::fromLatin1(AllDownloadedText));
    EXPECT_EQ(ReadFile(archivePath("a.zip")), "a zip");
    // The catalogue through the proxy, then the archive too.
    EXPECT_EQ(viaProxy().mid(before), (QList<bool>{true, true}));
    EXPECT_EQ(server.requests().last().path, QLatin1String(ArchivePath));
}

INSTANTIATE_TEST_SUITE_P(Proxies, WindowProxyDownloadTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "TypedInTheWindow" : "TheSessions";
                         });

}  // namespace
}  // namespace corvana::testing
