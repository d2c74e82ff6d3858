// Download faults against the in-process server: each fails alone and leaves no trace.
#include "download_fixture.h"

#include "support/test_files.h"

#include <unistd.h>

namespace corvana::testing {
namespace {

using Behaviour = HttpTestServer::Behaviour;
using namespace std::chrono_literals;

constexpr char EarlierArchive[] = "an earlier archive of that name";

struct FaultCase {
    const char* name;
    HttpTestServer::Response response;  // for the archive; none = refused
    bool refused;
    const char* warning;
};

HttpTestServer::Response Cut(Behaviour behaviour, qsizetype sent, qsizetype announced) {
    HttpTestServer::Response response = HttpTestServer::ok(QByteArray(announced, 'z'));
    response.behaviour = behaviour;
    response.cutAfter = sent;
    return response;
}

QList<FaultCase> FaultCases() {
    HttpTestServer::Response missing;
    missing.status = 404;
    missing.body = "<html>not found</html>";
    HttpTestServer::Response endless = HttpTestServer::ok({});
    endless.behaviour = Behaviour::EndlessBody;
    endless.announceLength = false;
    HttpTestServer::Response shorter = HttpTestServer::ok(QByteArray(1000, 's'));
    shorter.headers.append(HttpTestServer::Header{"Content-Length", "4000"});
    shorter.behaviour = Behaviour::CloseMidBody;
    shorter.cutAfter = 1000;
    // Refused comes last: the server stops listening for good.
    return {
        {"not found", missing, false, "error no. 404 reported\rbad.zip: the server answered 404"},
        {"reset in mid-body", Cut(Behaviour::ResetMidBody, 1500, 4000), false,
         "error no. 10054 reported\rbad.zip: the connection was reset"},
        // The text names the period every download has; this test's is shorter.
        {"silence", Cut(Behaviour::HeadersThenStall, 1500, 4000), false,
         "error no. 10060 reported\rbad.zip: no answer for 60 s"},
        {"endless body", endless, false,
         "error no. 20001 reported\rbad.zip: the server sent more than was expected"},
        {"shorter than its length", shorter, false,
         "error no. 10054 reported\rbad.zip: the connection was reset"},
        {"refused", {}, true, "error no. 10061 reported\rbad.zip: the connection was refused"},
    };
}

TEST_F(DownloadTest, EachFaultWarnsGraysItsItemAndLeavesTheEarlierArchive) {
    for (const FaultCase& fault : FaultCases()) {
        SCOPED_TRACE(fault.name);
        dialogs.clear();
        serveCatalogue(PlannedCatalogue({{"bad.zip", "3K"}}));
        server.setResponse(QStringLiteral("/downloads/version6/bad.zip"), fault.response);
        WriteFile(archivePath("bad.zip"), EarlierArchive);
        auto window = connectedWindow();
        ASSERT_EQ(status(*window), u"1 to download, = 3K");
        ShortenInactivity(*window, 300ms);
        if (fault.refused) {
            server.stopListening();
        }

        ASSERT_TRUE(downloadUntilABoxAndIdle(*window));

        EXPECT_EQ(warnings(), QStringList{QString::fromLatin1(fault.warning)});
        ASSERT_EQ(dialogs.shown().size(), 1);
        EXPECT_EQ(dialogs.shown()[0].buttons, DialogButtons(DialogButton::Ok));
        EXPECT_EQ(checkItems(*window), (QList<CheckItem>{{"bad.zip", 1, Qt::PartiallyChecked}}));
        EXPECT_EQ(window->state().successfully_downloaded, 0);
        EXPECT_EQ(status(*window).toStdString(),
                  "1 archive failed to download; press Connect to start again.");
        EXPECT_EQ(the<QProgressBar>(*window, "ProgressBarMain").value() > 0, false);
        EXPECT_EQ(ReadFile(archivePath("bad.zip")), EarlierArchive);
        EXPECT_TRUE(partFiles().isEmpty()) << partFiles().join(u' ').toStdString();
        EXPECT_TRUE(OpenFilesUnder(programFolder).isEmpty());
        EXPECT_FALSE(the<QAbstractButton>(*window, "ButtonInstall").isEnabled());
        EXPECT_FALSE(the<QAbstractButton>(*window, "ButtonDownload").isEnabled());
        EXPECT_FALSE(Hourglass()) << "nothing runs any more";
    }
}

TEST_F(DownloadTest, OneFailureAmongThreeLeavesTheOthersCheckedAndInstallDisabled) {
    serveCatalogue(PlannedCatalogue({{"a.zip", "1K"}, {"b.zip", "1K"}, {"c.zip", "1K"}}));
    server.setResponse("/downloads/version6/a.zip", HttpTestServer::ok("a", "application/zip"));
    server.setResponse("/downloads/version6/c.zip", HttpTestServer::ok("c", "application/zip"));
    auto window = connectedWindow();

    ASSERT_TRUE(downloadUntilABoxAndIdle(*window));

    EXPECT_EQ(dialogs.texts(),
              QStringList{"error no. 404 reported\rb.zip: the server answered 404"});
    EXPECT_EQ(checkItems(*window), (QList<CheckItem>{{"a.zip", 1, Qt::Checked},
                                                     {"b.zip", 2, Qt::PartiallyChecked},
                                                     {"c.zip", 3, Qt::Checked}}));
    EXPECT_EQ(window->state().successfully_downloaded, 2);
    EXPECT_EQ(status(*window).toStdString(),
              "1 of 3 archives failed to download; press Connect to start again.");
    EXPECT_FALSE(QFileInfo::exists(archivePath("b.zip")));
    EXPECT_EQ(ReadFile(archivePath("c.zip")), "c");
    EXPECT_FALSE(the<QAbstractButton>(*window, "ButtonInstall").isEnabled());
    EXPECT_FALSE(Hourglass());
    auto& bar = the<QProgressBar>(*window, "ProgressBarMain");
    EXPECT_EQ(bar.value(), 2048) << "the two archives that came, by the old rule";
}

TEST_F(DownloadTest, AFolderThatCannotBeMadeStopsBeforeAnythingStarts) {
    serveCatalogue(PlannedCatalogue({{"a.zip", "1K"}}));
    auto window = connectedWindow();
    WriteFile(root.filePath(QStringLiteral("blocker")), "a file where a folder should be");
    const QString folder = root.filePath(QStringLiteral("blocker/downloads"));
    moveDownloadFolder(*window, folder);
    const qsizetype requestsBefore = server.requests().size();

    click(*window, "ButtonDownload");
    ASSERT_EQ(dialogs.shown().size(), 1);
    EXPECT_EQ(dialogs.shown()[0].type, DialogType::Error);
    EXPECT_EQ(dialogs.shown()[0].text, QStringLiteral("Failed to create\r") + folder + u'/');
    EXPECT_EQ(dialogs.shown()[0].buttons, DialogButtons(DialogButton::Ok));
    EXPECT_TRUE(the<QAbstractButton>(*window, "ButtonDownload").isEnabled());
    EXPECT_FALSE(Hourglass());
    QTest::qWait(20);
    EXPECT_EQ(server.requests().size(), requestsBefore);
}

// The archive is created only when complete; what cannot be created up front is its part file.
TEST_F(DownloadTest, APartFileThatCannotBeCreatedEndsTheLoopAtThatEntry) {
    if (geteuid() == 0) {
        GTEST_SKIP() << "root writes into read-only folders";
    }
    serveCatalogue(PlannedCatalogue({{"a.zip", "1K"}, {"b.zip", "1K"}}));
    auto window = connectedWindow();
    const QString folder = root.filePath(QStringLiteral("read-only"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    moveDownloadFolder(*window, folder);
    const qsizetype requestsBefore = server.requests().size();

    click(*window, "ButtonDownload");
    ASSERT_EQ(dialogs.shown().size(), 1);
    EXPECT_EQ(dialogs.shown()[0].type, DialogType::Error);
    EXPECT_TRUE(dialogs.shown()[0].text.startsWith(
        QStringLiteral("Cannot create a temporary file in ") + folder))
        << dialogs.shown()[0].text.toStdString();
    QTest::qWait(50);
    EXPECT_EQ(server.requests().size(), requestsBefore);  // no later entry started
    EXPECT_EQ(dialogs.shown().size(), 1);
    EXPECT_FALSE(the<QAbstractButton>(*window, "ButtonDownload").isEnabled());
    EXPECT_TRUE(Hourglass());
    EXPECT_TRUE(QDir(folder).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

TEST_F(DownloadTest, AnArchiveThatCannotBePutInPlaceFailsAloneAndLeavesNoPart) {
    serveCatalogue(PlannedCatalogue({{"a.zip", "1K"}, {"b.zip", "1K"}}));
    server.setResponse("/downloads/version6/a.zip", HttpTestServer::ok("a", "application/zip"));
    server.setResponse("/downloads/version6/b.zip", HttpTestServer::ok("b", "application/zip"));
    ASSERT_TRUE(QDir().mkpath(archivePath("b.zip") + QStringLiteral("/inside")));
    auto window = connectedWindow();

    ASSERT_TRUE(downloadUntilABoxAndIdle(*window));
    ASSERT_EQ(dialogs.texts().size(), 1);
    EXPECT_TRUE(dialogs.texts()[0].startsWith(
        QStringLiteral("error no. 10053 reported\rb.zip: it could not be written (")))
        << dialogs.texts()[0].toStdString();
    EXPECT_EQ(status(*window).toStdString(),
              "1 of 2 archives failed to download; press Connect to start again.");
    EXPECT_FALSE(Hourglass());
    EXPECT_EQ(checkItems(*window),
              (QList<CheckItem>{{"a.zip", 1, Qt::Checked}, {"b.zip", 2, Qt::PartiallyChecked}}));
    EXPECT_EQ(ReadFile(archivePath("a.zip")), "a");
    EXPECT_TRUE(QFileInfo(archivePath("b.zip") + QStringLiteral("/inside")).isDir());
    EXPECT_TRUE(partFiles().isEmpty());
    EXPECT_FALSE(the<QAbstractButton>(*window, "ButtonInstall").isEnabled());
}

}  // namespace
}  // namespace corvana::testing
