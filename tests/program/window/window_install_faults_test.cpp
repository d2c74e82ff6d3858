#include "install_fixture.h"

#include "program/catalogue_table.h"
#include "program/update_table.h"
#include "program/window/check_list_items.h"

#include <QFileInfo>
#include <QListWidget>

namespace corvana::testing {
namespace {

// A documents folder with an outdated read-me and guide; every fault must leave them as
// they were.
class InstallFaultTest : public InstallTest {
protected:
    void SetUp() override {
        InstallTest::SetUp();
        WriteFile(docs() + "/readme.txt", oldReadme);
        WriteFile(docs() + "/guide.txt", oldGuide);
    }

    void expectOldFilesKept() {
        EXPECT_EQ(ReadFile(docs() + "/readme.txt"), oldReadme);
        EXPECT_EQ(ReadFile(docs() + "/guide.txt"), oldGuide);
        EXPECT_EQ(QDir(docs()).entryList(QDir::Files | QDir::Hidden),
                  (QStringList{"guide.txt", "readme.txt"}))
            << "no temporary file is left";
    }

    const QByteArray oldReadme = "old readme\n";
    const QByteArray oldGuide = "old guide\n";
    const QByteArray newReadme = "new readme, longer\n";
    const QByteArray newGuide = "new guide\n";
};

TEST_F(InstallFaultTest, MissingArchiveIsSkippedSilently) {
    serve({line("readme.txt", "gone.zip", newReadme), line("guide.txt", "here.zip", newGuide)});
    archive("here.zip", {{.name = "guide.txt", .data = newGuide}});
    auto window = readyWindow({"gone.zip", "here.zip"});
    install(*window);
    EXPECT_EQ(dialogs.texts(), QStringList{"Install the 2 checked files?"});
    EXPECT_EQ(mark(*window, "readme.txt"), u"*");
    EXPECT_EQ(ReadFile(docs() + "/readme.txt"), oldReadme);
    EXPECT_EQ(mark(*window, "guide.txt"), u"new");
    EXPECT_EQ(caption(*window, "ButtonClose"), u"Done!");
    EXPECT_EQ(checkItems(*window), QList<CheckItem>({{"guide.txt installed", 0, Qt::Unchecked}}));
}

TEST_F(InstallFaultTest, ItemTextThatIsNoArchiveNameIsNotRead) {
    serve({line("readme.txt", "r.zip", newReadme)});
    WriteZip(programFolder + "../r.zip", {{.name = "readme.txt", .data = newReadme}});
    auto window = readyWindow({});
    window->engine().checkList().addArchive("../r.zip", 1, ItemCheck::Ticked);
    install(*window);
    EXPECT_EQ(dialogs.texts(), QStringList{"Install the 1 checked files?"});
    EXPECT_EQ(mark(*window, "readme.txt"), u"*");
    expectOldFilesKept();
}

TEST_F(InstallFaultTest, ArchiveThatCannotBeOpenedEndsInstallThere) {
    serve({line("readme.txt", "a.zip", newReadme), line("guide.txt", "b.zip", newGuide)});
    WriteFile(programFolder + "a.zip", "this is no zip archive");
    archive("b.zip", {{.name = "guide.txt", .data = newGuide}});
    auto window = readyWindow({"a.zip", "b.zip"});
    install(*window);
    const QStringList boxes = boxesAfterConfirmation();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].startsWith("error: ")) << boxes[0].toStdString();
    EXPECT_TRUE(boxes[0].contains("a.zip")) << boxes[0].toStdString();
    EXPECT_EQ(mark(*window, "readme.txt"), u"*");
    EXPECT_EQ(mark(*window, "guide.txt"), u"*") << "later archives are not extracted";
    expectOldFilesKept();
    EXPECT_EQ(caption(*window, "ButtonClose"), u"Close") << "no consistency check";
    EXPECT_EQ(checkItems(*window).size(), 2);
    EXPECT_FALSE(window->state().ZipOperationOK);
}

// Member failures: the warning with the member's name, the row "error", the old file kept.
TEST_F(InstallFaultTest, MemberFailuresKeepTheOldFile) {
    const struct {
        const char* title;
        FileLine readmeLine;
        QByteArray archive;
        QString warning;  // the box's text starts so; empty: no box
    } cases[] = {
        {"damaged member", line("readme.txt", "r.zip", newReadme),
         WithFlippedDataByte(ZipBytes({{.name = "readme.txt", .data = newReadme}}), 0, 3),
         "warning: Skipping readme.txt, error message = "},
        {"size differs from the catalogue",
         {"readme.txt", "r.zip", "", "", "20", line("", "", newReadme).checksum},
         ZipBytes({{.name = "readme.txt", .data = newReadme}}),
         "warning: Skipping readme.txt, error message = size 19 differs from the catalogue's 20"},
        {"byte sum differs from the catalogue",
         {"readme.txt", "r.zip", "", "", "19", "1"},
         ZipBytes({{.name = "readme.txt", .data = newReadme}}),
         "warning: Skipping readme.txt, error message = byte sum " +
             line("", "", newReadme).checksum + " differs from the catalogue's 1"},
        {"member missing from its archive",
         line("readme.txt", "r.zip", newReadme),
         ZipBytes({{.name = "other.txt", .data = newReadme}}),
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        serve({c.readmeLine});
        WriteFile(programFolder + "r.zip", c.archive);
        auto window = readyWindow({"r.zip"});
        install(*window);
        const QStringList boxes = boxesAfterConfirmation();
        if (c.warning.isEmpty()) {
            EXPECT_EQ(boxes, QStringList());
        } else {
            ASSERT_EQ(boxes.size(), 1);
            EXPECT_TRUE(boxes[0].startsWith(c.warning)) << boxes[0].toStdString();
        }
        EXPECT_EQ(mark(*window, "readme.txt"), u"error");
        expectOldFilesKept();
        EXPECT_FALSE(window->state().ZipOperationOK);
        EXPECT_EQ(caption(*window, "ButtonClose"), u"Done!");
        EXPECT_EQ(checkItems(*window), QList<CheckItem>()) << "nothing entered the installed list";
        window.reset();
        EXPECT_TRUE(system.starts.isEmpty());
        EXPECT_EQ(dialogs.texts().back(),
                  u"You may need to install from https://downloads.example/corvana");
    }
}

TEST_F(InstallFaultTest, FolderAtTheFilesPathGivesTheCannotExtractWarning) {
    ASSERT_TRUE(QDir().mkpath(docs() + "/about.txt"));
    serve({line("about.txt", "n.zip", newGuide), line("guide.txt", "n.zip", newGuide)});
    archive("n.zip",
            {{.name = "about.txt", .data = newGuide}, {.name = "guide.txt", .data = newGuide}});
    auto window = readyWindow({"n.zip"});
    install(*window);
    EXPECT_EQ(boxesAfterConfirmation(),
              QStringList{"warning: Cannot extract about.txt. Either you need Adminstrator rights "
                          "or there is a Corvana process still running."});
    EXPECT_EQ(mark(*window, "about.txt"), u"error");
    EXPECT_TRUE(QFileInfo(docs() + "/about.txt").isDir());
    // The archive goes on with its next marked file; the last one decides.
    EXPECT_EQ(mark(*window, "guide.txt"), u"new");
    EXPECT_EQ(ReadFile(docs() + "/guide.txt"), newGuide);
    EXPECT_TRUE(window->state().ZipOperationOK);
}

// A handler run inside the warning box changes later rows: each is read again at its turn, as
// a scan of the table row by row reads it.
TEST_F(InstallFaultTest, RowsChangedWhileAWarningIsOpenAreTakenAsTheyAreAtTheirTurn) {
    ASSERT_TRUE(QDir().mkpath(docs() + "/about.txt"));
    serve({line("about.txt", "n.zip", newGuide), line("guide.txt", "n.zip", newGuide),
           line("readme.txt", "x.zip", newReadme)});
    archive("n.zip", {{.name = "about.txt", .data = newGuide},
                      {.name = "guide.txt", .data = newGuide},
                      {.name = "readme.txt", .data = newReadme}});
    auto window = readyWindow({"n.zip"});
    UpdateTable& table = window->updateTable();
    const auto rowOf = [&table](const QString& fileName) {
        for (int row = 1; row < table.gridRowCount(); ++row) {
            if (UpdateCellText(table, ColFileName, row) == fileName) {
                return row;
            }
        }
        return -1;
    };
    ASSERT_LT(rowOf("about.txt"), rowOf("guide.txt"));
    ASSERT_LT(rowOf("guide.txt"), rowOf("readme.txt"));
    ASSERT_EQ(mark(*window, "readme.txt"), u"*");
    dialogs.whileOpen([&] {
        if (dialogs.shown().back().text.startsWith("Cannot extract")) {
            table.setMark(rowOf("guide.txt"), RowMark::Ok);
            CatalogueRow moved = table.row(rowOf("readme.txt"));
            moved.archive = "N.ZIP";
            table.setRow(rowOf("readme.txt"), moved);
        }
    });
    install(*window);
    dialogs.whileOpen({});
    ASSERT_EQ(boxesAfterConfirmation().size(), 1);
    EXPECT_EQ(mark(*window, "about.txt"), u"error");
    EXPECT_EQ(mark(*window, "guide.txt"), u"OK") << "taken out of the marked rows";
    EXPECT_EQ(ReadFile(docs() + "/guide.txt"), oldGuide);
    EXPECT_EQ(mark(*window, "readme.txt"), u"new") << "moved into the archive being installed";
    EXPECT_EQ(ReadFile(docs() + "/readme.txt"), newReadme);
}

TEST_F(InstallFaultTest, TempFolderThatCannotBeMadeKeepsTheRowForTheNextInstall) {
    WriteFile(programFolder + "temp", "a file where the folder should be");
    serve({line("Corvana_version_check6.exe", "u.zip", "new updater"),
           line("readme.txt", "u.zip", newReadme)});
    archive("u.zip", {{.name = "Corvana_version_check6.exe", .data = "new updater"},
                      {.name = "readme.txt", .data = newReadme}});
    auto window = readyWindow({"u.zip"});
    install(*window);
    EXPECT_EQ(boxesAfterConfirmation(),
              QStringList{"warning: Could not create\r" + programFolder + "temp"});
    EXPECT_EQ(mark(*window, "Corvana_version_check6.exe"), u"*");
    EXPECT_EQ(mark(*window, "readme.txt"), u"new");
    EXPECT_EQ(ReadFile(programFolder + "temp"), "a file where the folder should be");

    // Pressed again: only the row still marked "*" is extracted; the read-me is not touched.
    QFile::remove(programFolder + "temp");
    WriteFile(docs() + "/readme.txt", "edited since\n");
    window->engine().checkList().clear();
    window->engine().checkList().addArchive("u.zip", 1, ItemCheck::Ticked);
    the<QAbstractButton>(*window, "ButtonInstall").setEnabled(true);
    dialogs.clear();
    install(*window);
    EXPECT_EQ(boxesAfterConfirmation(), QStringList());
    EXPECT_EQ(mark(*window, "Corvana_version_check6.exe"), u"new");
    EXPECT_EQ(ReadFile(programFolder + "temp/Corvana_version_check6.exe"), "new updater");
    EXPECT_EQ(ReadFile(docs() + "/readme.txt"), "edited since\n");
}

}  // namespace
}  // namespace corvana::testing
