// Every request of the real checker names it, its version and the face that made it, so that
// the maker's logs can tell versions and faces apart.
#include "unattended_fixture.h"

#include "support/http_test_server.h"
#include "support/test_files.h"
#include "support/wait_until.h"

#include <QDir>
#include <QProcess>

#include <chrono>

namespace corvana::testing {
namespace {

QByteArray UserAgentOf(const char* face) {
    return QByteArray("Corvana_version_check6/") + CORVANA_VERSION + " (" + face + "; Linux)";
}

class UserAgentTest : public DemoInstallationTest {
protected:
    // The whole demo site: the page and every archive.
    void SetUp() override {
        DemoInstallationTest::SetUp();
        ASSERT_TRUE(server.listen());
        for (const QString& name : QDir(siteFolder()).entryList(QDir::Files)) {
            server.setResponse("/downloads/version6/" + name.toUtf8(),
                               HttpTestServer::ok(ReadFile(siteFolder() + u'/' + name)));
        }
    }
    // Every request from the index first on says userAgent; fails unless there was one.
    void expectEveryRequestSays(const QByteArray& userAgent, qsizetype first = 0) const {
        ASSERT_GT(server.requests().size(), first);
        for (const HttpTestServer::Request& request : server.requests().mid(first)) {
            EXPECT_EQ(request.header("User-Agent").toStdString(), userAgent.toStdString())
                << request.path.toStdString();
        }
    }

    HttpTestServer server;
};

TEST_F(UserAgentTest, EachUnattendedFaceNamesItself) {
    for (const char* face : {"check", "update"}) {
        const qsizetype first = server.requests().size();
        const ProcessRun run =
            runChecker({QStringLiteral("--") + QLatin1StringView(face)}, server.url(QString()));
        EXPECT_NE(run.exitCode, 1) << face << ": " << run.errText().toStdString();
        expectEveryRequestSays(UserAgentOf(face), first);
    }
    // The update fetched archives too.
    EXPECT_GT(server.requests().size(), 2);
}

TEST_F(UserAgentTest, TheWindowNamesItself) {
    QProcessEnvironment env = environment(server.url(QString()));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess window;
    window.setProcessEnvironment(env);
    window.start(checker(), {});
    ASSERT_TRUE(window.waitForStarted());
    const bool asked =
        WaitUntil([&] { return !server.requests().isEmpty(); }, std::chrono::seconds(30));
    window.kill();
    window.waitForFinished();
    ASSERT_TRUE(asked) << window.readAllStandardError().toStdString();
    expectEveryRequestSays(UserAgentOf("window"));
}

}  // namespace
}  // namespace corvana::testing
