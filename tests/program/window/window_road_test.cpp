// The user's whole road on real parts: Debian's nginx serving the maker's site on 127.0.0.1,
// the window from its first activation through Connect, Download, Install and Done! to the
// shutdown action.
#include "download_fixture.h"
#include "install_fixture.h"

namespace corvana::testing {
namespace {

// Adds one path to the nginx download fixture: the documents folder, where the test puts
// settings.ini before the window exists and where the install is later expected to unpack
// guide.txt.
class RoadTest : public NginxDownloadTest {
protected:
    QString docs() const { return documents + QStringLiteral("/corvan6"); }
};

TEST_F(RoadTest, ConnectDownloadInstallDoneAndTheMainProgramStarts) {
    // Old and new bytes differ, so reading corvana6.exe back after the install shows which of the
    // two is on disk.
    const QByteArray oldMain = "#!/bin/sh\necho 250\n";
    const QByteArray newMain = "#!/bin/sh\necho 252\n";
    const QByteArray newGuide = "Corvana Tools 6 user guide, build 252\n";
    WriteFile(programFolder + "corvana6.exe", oldMain);
    WriteFile(docs() + "/settings.ini", "[mine]\n");
    const QByteArray mainZip = ZipBytes({{.name = "corvana6.exe", .data = newMain}});
    const QByteArray docsZip = ZipBytes({{.name = "manual/guide.txt", .data = newGuide},
                                         {.name = "settings.ini", .data = "[theirs]\n"}});
    publish("main.zip", mainZip);
    publish("docs.zip", docsZip);
    const QList<FileLine> files{FreshFileLine("corvana6.exe", "main.zip", newMain),
                                FreshFileLine("guide.txt", "docs.zip", newGuide),
                                FreshFileLine("settings.ini", "docs.zip", "[theirs]\n")};
    // The size column is whole kilobytes plus one: an archive of 300 bytes gives 300 / 1024 + 1 =
    // 1, so "1K". Two such archives add up to the "= 2K" expected in the status line, which would
    // change if either grew to 1024 bytes.
    publish("corvana_versions.htm",
            CataloguePage({{"main.zip", QStringLiteral("%1K").arg(mainZip.size() / 1024 + 1)},
                           {"docs.zip", QStringLiteral("%1K").arg(docsZip.size() / 1024 + 1)}},
                          files));

    auto window = activatedWindow();
    EXPECT_EQ(caption(*window, "ButtonConnect"), u"Connected");
    EXPECT_EQ(status(*window), u"2 to download, = 2K");
    // The number beside docs.zip is 2 because two file lines name it, although its settings.ini is
    // not going to be fetched.
    EXPECT_EQ(checkItems(*window), (QList<CheckItem>{{"docs.zip", 2, Qt::PartiallyChecked},
                                                     {"main.zip", 1, Qt::PartiallyChecked}}));

    click(*window, "ButtonDownload");
    // The download ends some time after the click, so the test waits for the closing dialog. It
    // stops here on a timeout, because the later steps need the archives.
    ASSERT_TRUE(WaitUntil([&] { return dialogs.texts().contains(AllDownloadedText); }))
        << dialogs.texts().join(" | ").toStdString();
    EXPECT_EQ(ReadFile(programFolder + "main.zip"), mainZip);
    // The existing settings.ini is not marked: only the marked member's bytes were fetched.
    const QByteArray fetchedDocs = ReadFile(programFolder + "docs.zip");
    // Zip headers hold member names uncompressed, so a plain byte search tells whether a member is
    // in the archive.
    EXPECT_TRUE(fetchedDocs.contains("manual/guide.txt"));
    EXPECT_FALSE(fetchedDocs.contains("settings.ini"));
    EXPECT_EQ(checkItems(*window),
              (QList<CheckItem>{{"docs.zip", 2, Qt::Checked}, {"main.zip", 1, Qt::Checked}}));
    ASSERT_TRUE(the<QAbstractButton>(*window, "ButtonInstall").isEnabled());

    // Emptied so that the exact comparison after the click sees only the dialogs of the install.
    dialogs.clear();
    click(*window, "ButtonInstall");
    EXPECT_EQ(dialogs.texts(), QStringList{"Install the 2 checked files?"});
    EXPECT_EQ(RowMarkOf(*window, "corvana6.exe"), u"new");
    EXPECT_EQ(RowMarkOf(*window, "guide.txt"), u"new");
    EXPECT_EQ(RowMarkOf(*window, "settings.ini"), u"OK") << "an existing .ini is not marked";
    EXPECT_EQ(ReadFile(programFolder + "corvana6.exe"), newMain);
    // The member is manual/guide.txt, yet it lands directly in the documents folder: the path
    // inside the archive is dropped.
    EXPECT_EQ(ReadFile(docs() + "/guide.txt"), newGuide);
    EXPECT_EQ(ReadFile(docs() + "/settings.ini"), "[mine]\n");
    EXPECT_EQ(checkItems(*window), (QList<CheckItem>{{"corvana6.exe installed", 0, Qt::Unchecked},
                                                     {"guide.txt installed", 0, Qt::Unchecked}}));
    EXPECT_FALSE(the<QAbstractButton>(*window, "ButtonInstall").isEnabled());
    EXPECT_EQ(caption(*window, "ButtonClose"), u"Done!");

    dialogs.clear();
    click(*window, "ButtonClose");
    EXPECT_FALSE(window->isVisible());
    // Destroying the window before looking at the recorded starts brings the whole shutdown into
    // the check, and a second start would break the count of 1.
    window.reset();
    EXPECT_EQ(dialogs.texts(), QStringList());
    ASSERT_EQ(system.starts.size(), 1);
    EXPECT_EQ(system.starts[0].file, programFolder + "corvana6.exe");
    EXPECT_EQ(system.starts[0].workingFolder, programFolder);
}

}  // namespace
}  // namespace corvana::testing
