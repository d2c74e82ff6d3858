// A failed download as the window draws it; the faults themselves are the engine's tests.
#include "download_fixture.h"

#include "support/test_files.h"

namespace corvana::testing {
namespace {

TEST_F(DownloadTest, OneFailureAmongThreeLeavesTheOthersCheckedAndInstallDisabled) {
    serveCatalogue(PlannedCatalogue({{"a.zip", "1K"}, {"b.zip", "1K"}, {"c.zip", "1K"}}));
    // The bodies are one byte each although the catalogue says 1K, and b.zip is given no response,
    // which is what ends in the 404 below.
    server.setResponse("/downloads/version6/a.zip", HttpTestServer::ok("a", "application/zip"));
    server.setResponse("/downloads/version6/c.zip", HttpTestServer::ok("c", "application/zip"));
    auto window = connectedWindow();

    ASSERT_TRUE(downloadUntilABoxAndIdle(*window));

    EXPECT_EQ(dialogs.texts(), QStringList{"error no. 404 reported"});
    EXPECT_EQ(checkItems(*window), (QList<CheckItem>{{"a.zip", 1, Qt::Checked},
                                                     {"b.zip", 2, Qt::PartiallyChecked},
                                                     {"c.zip", 3, Qt::Checked}}));
    EXPECT_EQ(window->state().successfully_downloaded, 2);
    // Counted from the catalogue's sizes rather than the bytes that came: three entries of 1K less
    // the two that arrived leave 1K, although those two brought one byte each. The failed b.zip
    // stays in the count.
    EXPECT_EQ(status(*window), u"1 to download, = 1K");
    EXPECT_FALSE(QFileInfo::exists(archivePath("b.zip")));
    EXPECT_EQ(ReadFile(archivePath("c.zip")), "c");
    EXPECT_FALSE(the<QAbstractButton>(*window, "ButtonInstall").isEnabled());
    EXPECT_TRUE(Hourglass());
}

}  // namespace
}  // namespace corvana::testing
