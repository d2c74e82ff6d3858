// Closing or hiding the window while archives are still coming: quiet, nothing left open.
#include "download_fixture.h"

#include "archives/part_file_device.h"
#include "archives/partial_download_device.h"
#include "support/test_files.h"

namespace corvana::testing {
namespace {

constexpr char EarlierArchive[] = "an earlier archive of that name";

// Two archives whose bodies stop coming after their first kilobyte.
class StalledDownloadTest : public DownloadTest {
protected:
    void SetUp() override {
        DownloadTest::SetUp();
        serveCatalogue(PlannedCatalogue({{"a.zip", "4K"}, {"b.zip", "4K"}}));
        for (const char* name : {"/downloads/version6/a.zip", "/downloads/version6/b.zip"}) {
            HttpTestServer::Response stalled = HttpTestServer::ok(QByteArray(4096, 's'));
            stalled.behaviour = HttpTestServer::Behaviour::HeadersThenStall;
            stalled.cutAfter = 1024;
            server.setResponse(QString::fromLatin1(name), stalled);
        }
        WriteFile(archivePath("a.zip"), EarlierArchive);
    }

    // Presses Download and waits until every part file holds its first kilobyte.
    void startStalledDownloads(QWidget& window, int expectedParts) {
        click(window, "ButtonDownload");
        ASSERT_TRUE(WaitUntil([&] {
            const QStringList parts = partFiles();
            return parts.size() == expectedParts &&
                   std::all_of(parts.begin(), parts.end(), [&](const QString& part) {
                       return QFileInfo(programFolder + part).size() == 1024;
                   });
        })) << partFiles().join(u' ').toStdString();
    }

    // Nothing of the downloads is left, and nothing reports afterwards.
    void expectQuietEnd(QWidget& window, int dialogsBefore) {
        EXPECT_TRUE(warnings().isEmpty()) << warnings().join(u'|').toStdString();
        EXPECT_TRUE(partFiles().isEmpty()) << partFiles().join(u' ').toStdString();
        EXPECT_TRUE(OpenFilesUnder(programFolder).isEmpty())
            << OpenFilesUnder(programFolder).join(u' ').toStdString();
        EXPECT_EQ(liveClients(window), 0);
        EXPECT_EQ(ReadFile(archivePath("a.zip")), EarlierArchive);
        EXPECT_FALSE(QFileInfo::exists(archivePath("b.zip")));
        const QList<CheckItem> items = checkItems(window);
        QTest::qWait(100);  // an event still coming would arrive now
        EXPECT_EQ(dialogs.shown().size(), dialogsBefore);
        EXPECT_EQ(checkItems(window), items);
    }
};

// The Close button and the window manager's close (close box, Alt+F4) ask alike.
enum class CloseWay { CloseButton, CloseBox };

class CloseDuringDownloadsTest : public StalledDownloadTest,
                                 public ::testing::WithParamInterface<CloseWay> {
protected:
    void closeWindow(TFormCVVersionChecker& window) {
        if (GetParam() == CloseWay::CloseButton) {
            click(window, "ButtonClose");
        } else {
            window.close();
        }
    }
};

TEST_P(CloseDuringDownloadsTest, AnsweredYesEndsThemQuietly) {
    auto window = connectedWindow();
    startStalledDownloads(*window, 2);

    dialogs.answerNext(DialogButton::Yes);
    closeWindow(*window);
    EXPECT_EQ(dialogs.texts(), QStringList{"Close without Installing?"});
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(window->state().downloadlist.isEmpty());
    expectQuietEnd(*window, 1);
}

TEST_P(CloseDuringDownloadsTest, AnsweredNoLetsTheDownloadsGoOn) {
    auto window = connectedWindow();
    startStalledDownloads(*window, 2);

    dialogs.answerNext(DialogButton::No);
    closeWindow(*window);
    EXPECT_EQ(dialogs.texts(), QStringList{"Close without Installing?"});
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(partFiles().size(), 2);
    EXPECT_EQ(window->state().downloadlist.count(), 2);
}

INSTANTIATE_TEST_SUITE_P(Ways, CloseDuringDownloadsTest,
                         ::testing::Values(CloseWay::CloseButton, CloseWay::CloseBox),
                         [](const ::testing::TestParamInfo<CloseWay>& info) {
                             return info.param == CloseWay::CloseButton ? "CloseButton"
                                                                        : "CloseBox";
                         });

TEST_F(StalledDownloadTest, HidingTheWindowEndsTheDownloadsQuietly) {
    auto window = connectedWindow();
    startStalledDownloads(*window, 2);

    window->hide();
    EXPECT_TRUE(dialogs.shown().isEmpty());
    expectQuietEnd(*window, 0);
}

// The desktop's minimise is a spontaneous hide: AbortDownloads does not run, the archives keep
// coming.
TEST_F(StalledDownloadTest, AMinimiseLetsTheDownloadsGoOn) {
    auto window = connectedWindow();
    startStalledDownloads(*window, 2);

    minimise(*window);

    EXPECT_EQ(window->state().downloadlist.count(), 2);
    EXPECT_EQ(liveClients(*window), 2);
    EXPECT_EQ(partFiles().size(), 2);
    for (const TDownloadEntry& entry : window->state().downloadlist) {
        ASSERT_NE(entry.client, nullptr);
        EXPECT_TRUE(entry.client->Busy()) << entry.name.toStdString();
    }
    window->hide();
    expectQuietEnd(*window, 0);
}

TEST_F(StalledDownloadTest, ClientsDroppedByALaterConnectAreEndedToo) {
    auto window = connectedWindow();
    startStalledDownloads(*window, 2);
    // Connect again while the first clients still run, then Download the same archives.
    click(*window, "ButtonConnect");
    ASSERT_TRUE(
        WaitUntil([&] { return the<QAbstractButton>(*window, "ButtonDownload").isEnabled(); }));
    EXPECT_EQ(liveClients(*window), 4);
    startStalledDownloads(*window, 4);
    // Two writers of one archive name never share a file: the first holds the archive's
    // partial, the later one writes a part file of its own, without resuming.
    int partials = 0, parts = 0;
    for (const tMyHttp* client : window->findChildren<tMyHttp*>()) {
        if (client->FileName == u"a.zip") {
            partials += qobject_cast<const PartialDownloadDevice*>(client->RcvdStream) != nullptr;
            parts += qobject_cast<const PartFileDevice*>(client->RcvdStream) != nullptr;
        }
    }
    EXPECT_EQ(partials, 1);
    EXPECT_EQ(parts, 1);

    window->hide();
    expectQuietEnd(*window, 0);
}

}  // namespace
}  // namespace corvana::testing
