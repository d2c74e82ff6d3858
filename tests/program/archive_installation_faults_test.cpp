// The engine's Install when things go wrong: every fault leaves the old files as they were.
#include "engine_fixture.h"
#include "install_scenes.h"

#include "core/errors.h"

#include "program/connect/catalogue_table.h"
#include "program/connect/update_table.h"

#include <QFileInfo>

#include <functional>

namespace corvana::testing {
namespace {

// The scene supplies old and new texts for the documents, and expectOldFilesKept() compares the
// files on disk with the old ones.
class InstallFaultTest : public OldDocumentsTest<InstallEngineTest> {};

TEST_F(InstallFaultTest, MissingArchiveIsSkippedSilently) {
    // gone.zip is ticked below but never written to disk; here.zip is, so the run has one archive
    // to skip and one to install.
    serve({line("readme.txt", "gone.zip", newReadme), line("guide.txt", "here.zip", newGuide)});
    archive("here.zip", {{.name = "guide.txt", .data = newGuide}});
    auto engine = readyEngine({"gone.zip", "here.zip"});
    install(*engine);
    // The question counts ticked items, not archives found on disk, so it says 2. It is also the
    // only box: the skip itself is not reported.
    EXPECT_EQ(dialogs.texts(), QStringList{"Install the 2 checked files?"});
    EXPECT_EQ(mark(*engine, "readme.txt"), u"*");
    EXPECT_EQ(ReadFile(docs() + "/readme.txt"), oldReadme);
    EXPECT_EQ(mark(*engine, "guide.txt"), u"new");
    // A skipped archive does not count as a failed file, so the run still reads done, although
    // readme.txt keeps its mark and its old content.
    EXPECT_TRUE(engine->done());
    EXPECT_EQ(checkItems(*engine),
              QList<EngineItem>({{"guide.txt installed", 0, ItemCheck::Unchecked}}));
}

TEST_F(InstallFaultTest, AnArchiveItemWhoseNameIsNotPlainIsNotRead) {
    serve({line("readme.txt", "r.zip", newReadme)});
    // A readable archive stands exactly where the item's name leads from the program folder, so
    // the old files staying cannot be put down to a missing file.
    WriteZip(programFolder + "../r.zip", {{.name = "readme.txt", .data = newReadme}});
    auto engine = readyEngine({});
    // The item is added by hand after Connect, past the usual way of filling the list.
    engine->checkList().addArchive("../r.zip", 1, ItemCheck::Ticked);
    install(*engine);
    EXPECT_EQ(dialogs.texts(), QStringList{"Install the 1 checked files?"});
    // The row keeps its "*" and does not turn to "error": the item is passed over in the same way
    // as a missing archive.
    EXPECT_EQ(mark(*engine, "readme.txt"), u"*");
    expectOldFilesKept();
}

// Unlike a missing archive, a file that exists but cannot be opened as a zip ends the whole run
// with an exception, so b.zip is not reached although it is sound.
TEST_F(InstallFaultTest, ArchiveThatCannotBeOpenedEndsInstallThere) {
    serve({line("readme.txt", "a.zip", newReadme), line("guide.txt", "b.zip", newGuide)});
    WriteFile(programFolder + "a.zip", "this is no zip archive");
    archive("b.zip", {{.name = "guide.txt", .data = newGuide}});
    auto engine = readyEngine({"a.zip", "b.zip"});
    // The component's error leaves the engine; a face shows it (the window in an error box).
    dialogs.answerNext(DialogButton::Yes);
    // The exception is caught by hand so that its message can be checked for the archive's name;
    // ADD_FAILURE covers the case where install() returns normally.
    try {
        engine->install();
        ADD_FAILURE() << "no error";
    } catch (const Exception& error) {
        EXPECT_TRUE(error.message().contains("a.zip")) << error.message().toStdString();
    }
    // The engine shows no box for this error itself. Showing one here as well would report it
    // twice.
    EXPECT_EQ(boxesAfterConfirmation(), QStringList());
    EXPECT_EQ(mark(*engine, "readme.txt"), u"*");
    EXPECT_EQ(mark(*engine, "guide.txt"), u"*") << "later archives are not extracted";
    expectOldFilesKept();
    EXPECT_FALSE(engine->done()) << "no consistency check";
    // Both archive items remain because the list is turned into the installed list at the end of a
    // run, which was not reached.
    EXPECT_EQ(checkItems(*engine).size(), 2);
    EXPECT_FALSE(engine->state().ZipOperationOK);
}

// The archives before the one that cannot be opened stay installed, as their rows and the
// face are told; none after it is read.
TEST_F(InstallFaultTest, AnArchiveThatCannotBeOpenedLeavesTheEarlierArchivesFilesInPlace) {
    // The unreadable archive stands between two good ones, so one run shows both what stays done
    // before it and what is left undone after it.
    serve({line("guide.txt", "a.zip", newGuide), line("readme.txt", "b.zip", newReadme),
           line("notes.txt", "c.zip", "new notes\n")});
    archive("a.zip", {{.name = "guide.txt", .data = newGuide}});
    WriteFile(programFolder + "b.zip", "this is no zip archive");
    archive("c.zip", {{.name = "notes.txt", .data = "new notes\n"}});
    auto engine = readyEngine({"a.zip", "b.zip", "c.zip"});
    dialogs.answerNext(DialogButton::Yes);
    EXPECT_THROW(engine->install(), Exception);
    EXPECT_EQ(ReadFile(docs() + "/guide.txt"), newGuide) << "the earlier archive's file is in";
    EXPECT_EQ(mark(*engine, "guide.txt"), u"new");
    EXPECT_EQ(ReadFile(docs() + "/readme.txt"), oldReadme);
    EXPECT_EQ(mark(*engine, "readme.txt"), u"*");
    EXPECT_FALSE(QFileInfo::exists(docs() + "/notes.txt"));
    EXPECT_EQ(mark(*engine, "notes.txt"), u"*") << "later archives are not extracted";
    // The face is told of guide.txt even though install() leaves by exception. Without that, a
    // window would still show the file as not installed.
    ASSERT_EQ(face->rows.size(), 1);
    EXPECT_EQ(face->rows[0].fileName, u"guide.txt");
    EXPECT_EQ(face->rows[0].mark, RowMark::New);
    // Hidden files are listed too, since a leftover staged part under a hidden name would
    // otherwise go unnoticed. notes.txt is absent as well.
    EXPECT_EQ(QDir(docs()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{"guide.txt", "readme.txt"}))
        << "no staged part is left";
    // The journal must be gone after the exception too, not just after a run that ends normally.
    EXPECT_FALSE(QFileInfo::exists(programFolder + ".corvana-install.journal"));
}

// Member failures: the warning with the member's name, the row "error", the old file kept.
TEST_F(InstallFaultTest, MemberFailuresKeepTheOldFile) {
    // Each case spoils one thing: the member's data, the size cell (20 for 19 bytes), the byte-sum
    // cell, or the member's name. A missing member is the one case without a box, yet its row
    // still ends as "error".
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
    // The cases can share one documents folder because no failure may change the old files; each
    // pass serves its own catalogue and overwrites r.zip.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        serve({c.readmeLine});
        WriteFile(programFolder + "r.zip", c.archive);
        auto engine = readyEngine({"r.zip"});
        install(*engine);
        const QStringList boxes = boxesAfterConfirmation();
        if (c.warning.isEmpty()) {
            EXPECT_EQ(boxes, QStringList());
        } else {
            ASSERT_EQ(boxes.size(), 1);
            // Only the beginning is compared, so the damaged member's warning may end with
            // whatever detail the extraction reports.
            EXPECT_TRUE(boxes[0].startsWith(c.warning)) << boxes[0].toStdString();
        }
        EXPECT_EQ(mark(*engine, "readme.txt"), u"error");
        expectOldFilesKept();
        EXPECT_FALSE(engine->state().ZipOperationOK);
        // The installed list is shown, but Close keeps its caption: a file did not go in.
        EXPECT_FALSE(engine->done());
        EXPECT_EQ(status(*engine), u"1 file was not installed");
        EXPECT_EQ(checkItems(*engine), QList<EngineItem>()) << "nothing entered the installed list";
        // The shutdown is run before the engine is destroyed. As the last extraction failed, it
        // starts no program and shows the address to install from instead.
        engine->runShutdownAction();  // what the end of a face does
        engine.reset();
        EXPECT_TRUE(system.starts.isEmpty());
        EXPECT_EQ(dialogs.texts().back(),
                  u"You may need to install from https://downloads.example/corvana");
    }
}

TEST_F(InstallFaultTest, FolderAtTheFilesPathGivesTheCannotExtractWarning) {
    // A folder under the file's own name cannot be replaced by a file, which makes the extraction
    // fail at the write rather than at the size or byte-sum check.
    ASSERT_TRUE(QDir().mkpath(docs() + "/about.txt"));
    serve({line("about.txt", "n.zip", newGuide), line("guide.txt", "n.zip", newGuide)});
    archive("n.zip",
            {{.name = "about.txt", .data = newGuide}, {.name = "guide.txt", .data = newGuide}});
    auto engine = readyEngine({"n.zip"});
    install(*engine);
    EXPECT_EQ(boxesAfterConfirmation(),
              QStringList{"warning: Cannot extract about.txt. Either you need Adminstrator rights "
                          "or there is a Corvana process still running."});
    EXPECT_EQ(mark(*engine, "about.txt"), u"error");
    // The folder in the way must survive the failed attempt.
    EXPECT_TRUE(QFileInfo(docs() + "/about.txt").isDir());
    // The archive goes on with its next marked file; the last one decides.
    EXPECT_EQ(mark(*engine, "guide.txt"), u"new");
    EXPECT_EQ(ReadFile(docs() + "/guide.txt"), newGuide);
    EXPECT_TRUE(engine->state().ZipOperationOK);
}

// A handler run inside the warning box changes later rows: each is read again at its turn, as
// a scan of the table row by row reads it.
TEST_F(InstallFaultTest, RowsChangedWhileAWarningIsOpenAreTakenAsTheyAreAtTheirTurn) {
    ASSERT_TRUE(QDir().mkpath(docs() + "/about.txt"));
    // readme.txt belongs to x.zip, which is neither written nor ticked, so it can go in only if
    // its row is moved to n.zip during the run. n.zip already carries a member for it.
    serve({line("about.txt", "n.zip", newGuide), line("guide.txt", "n.zip", newGuide),
           line("readme.txt", "x.zip", newReadme)});
    archive("n.zip", {{.name = "about.txt", .data = newGuide},
                      {.name = "guide.txt", .data = newGuide},
                      {.name = "readme.txt", .data = newReadme}});
    auto engine = readyEngine({"n.zip"});
    UpdateTable& table = engine->table();
    // Looks the row up by file name at each call, so it stays right if rows move; -1 means that no
    // row has the name.
    const auto rowOf = [&table](const QString& fileName) {
        for (int row = 1; row < table.gridRowCount(); ++row) {
            if (UpdateCellText(table, ColFileName, row) == fileName) {
                return row;
            }
        }
        return -1;
    };
    // The changed rows must stand after about.txt, whose warning triggers the change. If either
    // came earlier, its turn would be over and the test would prove nothing.
    ASSERT_LT(rowOf("about.txt"), rowOf("guide.txt"));
    ASSERT_LT(rowOf("guide.txt"), rowOf("readme.txt"));
    ASSERT_EQ(mark(*engine, "readme.txt"), u"*");
    dialogs.whileOpen([&] {
        // The handler runs for other boxes too, the confirmation among them. The text check holds
        // the change back until the extraction is under way.
        if (dialogs.shown().back().text.startsWith("Cannot extract")) {
            table.setMark(rowOf("guide.txt"), RowMark::Ok);
            CatalogueRow moved = table.row(rowOf("readme.txt"));
            // The new archive name differs from n.zip in letter case, so the row is picked up only
            // if archive names are compared without regard to case.
            moved.archive = "N.ZIP";
            table.setRow(rowOf("readme.txt"), moved);
        }
    });
    install(*engine);
    // The handler holds references to this test's locals, so it is taken out before they go away.
    dialogs.whileOpen({});
    ASSERT_EQ(boxesAfterConfirmation().size(), 1);
    EXPECT_EQ(mark(*engine, "about.txt"), u"error");
    EXPECT_EQ(mark(*engine, "guide.txt"), u"OK") << "taken out of the marked rows";
    EXPECT_EQ(ReadFile(docs() + "/guide.txt"), oldGuide);
    EXPECT_EQ(mark(*engine, "readme.txt"), u"new") << "moved into the archive being installed";
    EXPECT_EQ(ReadFile(docs() + "/readme.txt"), newReadme);
}

// An Install run inside another's warning box ends extractions of its own; the row whose member
// failed keeps its own outcome when the box closes, not the nested run's.
TEST_F(InstallFaultTest, AnInstallInsideAWarningBoxLeavesTheFailedRowAnError) {
    ASSERT_TRUE(QDir().mkpath(docs() + "/about.txt"));
    serve({line("about.txt", "n.zip", newGuide), line("guide.txt", "n.zip", newGuide)});
    archive("n.zip",
            {{.name = "about.txt", .data = newGuide}, {.name = "guide.txt", .data = newGuide}});
    auto engine = readyEngine({"n.zip"});
    bool nested = false;
    dialogs.whileOpen([&] {
        // The nested run can meet the same folder and open the same warning. Without the flag that
        // box would start yet another install, and so on without end.
        if (!nested && dialogs.shown().back().text.startsWith("Cannot extract")) {
            nested = true;
            engine->install();
        }
    });
    install(*engine);
    dialogs.whileOpen({});
    ASSERT_TRUE(nested);
    // The outer run must write about.txt's own failure to the row after the box closes. Taking the
    // most recent extraction's result instead would pick up guide.txt's success from the nested
    // run.
    EXPECT_EQ(mark(*engine, "about.txt"), u"error") << "its member failed";
    EXPECT_TRUE(QFileInfo(docs() + "/about.txt").isDir());
    EXPECT_EQ(mark(*engine, "guide.txt"), u"new");
    EXPECT_EQ(ReadFile(docs() + "/guide.txt"), newGuide);
    // guide.txt went in during the nested run, so the outer run has no marked file left after
    // about.txt. The outer extraction therefore ends last, and with a failure.
    EXPECT_FALSE(engine->state().ZipOperationOK) << "the extraction that ended last failed";
}

// A "temp" that is not a folder of the program folder (a file, or a link to elsewhere) is never
// followed: the checker's row gets "error" with a warning naming it; the others go in.
TEST_F(InstallFaultTest, TempThatIsNoFolderOfTheProgramFolderIsAnErrorNamingIt) {
    TemporaryFolder elsewhere;
    // Both cases give a "temp" that exists but must not be used: one cannot hold files at all, the
    // other would send the new copy outside the program folder.
    const struct {
        const char* label;
        std::function<void()> make;
    } cases[] = {
        {"a file", [&] { WriteFile(programFolder + "temp", "a file where the folder should be"); }},
        {"a link", [&] { QFile::link(elsewhere.path(), programFolder + "temp"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Clears what the previous case made. For a link this removes the link and not the folder
        // it points to; on the first pass there may be nothing to remove.
        QFile::remove(programFolder + "temp");
        c.make();
        // The previous pass installed the new readme. Without the old text back in place the row
        // would match the catalogue and not be marked again.
        WriteFile(docs() + "/readme.txt", "old\n");
        dialogs.clear();
        serve({line("Corvana_version_check6", "u.zip", "new checker"),
               line("readme.txt", "u.zip", newReadme)});
        archive("u.zip", {{.name = "Corvana_version_check6", .data = "new checker"},
                          {.name = "readme.txt", .data = newReadme}});
        auto engine = readyEngine({"u.zip"});
        install(*engine);
        EXPECT_EQ(boxesAfterConfirmation(),
                  QStringList{"warning: " + QDir::toNativeSeparators(programFolder + "temp") +
                              " is not a folder of the program folder: the checker's new copy is "
                              "not put there"});
        EXPECT_EQ(mark(*engine, "Corvana_version_check6"), u"error");
        // The readme comes from the same archive after the failed checker, so one refused member
        // does not stop the rest.
        EXPECT_EQ(mark(*engine, "readme.txt"), u"new");
        // The folder behind the link must stay empty, hidden files included, which shows that
        // nothing was written through the link, not even a staged part.
        EXPECT_EQ(QDir(elsewhere.path())
                      .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList());
    }
    // The link was the last case, so it is still there: the install neither removed it nor put a
    // real folder in its place.
    EXPECT_EQ(QFileInfo(programFolder + "temp").symLinkTarget(), elsewhere.path());
}

}  // namespace
}  // namespace corvana::testing
