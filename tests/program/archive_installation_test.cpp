// The engine's Install without a window: real archives, real files, the version check.
#include "engine_fixture.h"
#include "install_scenes.h"

#include "program/program_folder_access.h"
#include "support/pe_fixtures.h"
#include "support/temporary_folder.h"

#include <QDir>
#include <QFileInfo>

namespace corvana::testing {
namespace {

// In this scene docs.zip carries readme.txt and settings.ini, and main.zip carries corvana6.exe.
// The outdated files are marked at Connect.
class InstallRoadTest : public OutdatedSuiteTest<InstallEngineTest> {};

// The guard at Install: an ".ini" that appeared after Connect marked it missing is the user's
// now and stays; the row ends as a declined overwrite does.
TEST_F(InstallRoadTest, AnIniThatAppearedAfterConnectIsKept) {
    // The file has to be missing while Connect compares, since an existing .ini is not marked and
    // Install would then never come to the guard.
    ASSERT_TRUE(QFile::remove(docs() + "/settings.ini"));
    auto engine = readyEngine({"docs.zip", "main.zip"});
    ASSERT_EQ(mark(*engine, "settings.ini"), u"*") << "missing at Connect: marked";
    WriteFile(docs() + "/settings.ini", "[written meanwhile]\n");
    // Keeping the user's file is not a failure: the outcome is Done, and the row reads "new"
    // although the bytes on disk are not the archive's.
    EXPECT_EQ(install(*engine).outcome, InstallResult::Outcome::Done);
    EXPECT_EQ(ReadFile(docs() + "/settings.ini"), "[written meanwhile]\n");
    EXPECT_EQ(mark(*engine, "settings.ini"), u"new");
    EXPECT_EQ(ReadFile(docs() + "/readme.txt"), newReadme) << "the archive's other file went in";
    // The hidden files are listed as well, so a staged copy of the .ini that was not used would
    // show up here.
    EXPECT_EQ(QDir(docs()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{"readme.txt", "settings.ini"}));
}

TEST_F(InstallRoadTest, ConfirmedInstallReplacesMarkedFilesKeepsIniAndReadsDone) {
    auto engine = readyEngine({"docs.zip", "main.zip"});
    ASSERT_EQ(mark(*engine, "corvana6.exe"), u"*");
    // Install would keep the existing .ini: it is not marked.
    ASSERT_EQ(mark(*engine, "settings.ini"), u"OK");
    install(*engine);

    expectTwoFilesConfirmedAndInPlace();
    for (const char* name : {"corvana6.exe", "readme.txt"}) {
        EXPECT_EQ(mark(*engine, name), u"new") << name;
    }
    EXPECT_EQ(mark(*engine, "settings.ini"), u"OK");
    // One name per archive, its last extracted file, sorted.
    EXPECT_EQ(checkItems(*engine),
              (QList<EngineItem>{{"corvana6.exe installed", 0, ItemCheck::Unchecked},
                                 {"readme.txt installed", 0, ItemCheck::Unchecked}}));
    // The face is told false outright; the field is an optional, so false differs from never
    // having been told.
    EXPECT_EQ(face->installAllowed, false);
    EXPECT_TRUE(engine->done());
    EXPECT_EQ(engine->progress().maximum(), 2);
    // The value meets the maximum once both ticked archives have been extracted.
    EXPECT_EQ(engine->progress().value(), 2);
    EXPECT_TRUE(engine->state().ZipOperationOK);

    EXPECT_TRUE(face->done);
    ASSERT_EQ(face->rows.size(), 2);
    for (const RowInstallOutcome& row : face->rows) {
        EXPECT_EQ(row.mark, RowMark::New) << row.fileName.toStdString();
    }
    // Archive by archive in the check list's order, each row with where its file went.
    EXPECT_EQ(face->rows[0].fileName, u"readme.txt");
    EXPECT_EQ(face->rows[0].destinationFolder, docs());
    EXPECT_EQ(face->rows[1].fileName, u"corvana6.exe");
    EXPECT_EQ(face->rows[1].archiveName, u"main.zip");
    // The destination folder is reported without a trailing slash while programFolder ends in one,
    // hence the slash added for the comparison.
    EXPECT_EQ(face->rows[1].destinationFolder + u'/', programFolder);

    // The shutdown starts the installed main program.
    dialogs.clear();
    // The decision can be asked for before the action is run, and asking starts nothing by itself:
    // one start is counted after the action and the engine's end together. The boxes were cleared
    // first so that the later count of 0 covers the shutdown alone.
    EXPECT_EQ(engine->shutdownDecision(), ShutdownDecision::StartMainProgram);
    engine->runShutdownAction();  // what the end of a face does
    engine.reset();
    // Exactly one start also shows that destroying the engine does not repeat the action.
    ASSERT_EQ(system.starts.size(), 1);
    EXPECT_EQ(system.starts[0].file, programFolder + "corvana6.exe");
    EXPECT_EQ(system.starts[0].workingFolder, programFolder);
    EXPECT_EQ(system.starts[0].parameters, QString());
    EXPECT_FALSE(system.starts[0].hidden);
    EXPECT_EQ(dialogs.shown().size(), 0);
}

TEST_F(InstallRoadTest, AnswerOtherThanYesInstallsNothing) {
    // Every answer that is not Yes counts as a refusal, None included. The second pass can reuse
    // the same files because the first must not have changed them.
    for (const DialogButton answer : {DialogButton::Cancel, DialogButton::None}) {
        auto engine = readyEngine({"docs.zip", "main.zip"});
        install(*engine, answer);
        // The confirmation is the only box; a refusal brings no further message.
        EXPECT_EQ(dialogs.shown().size(), 1);
        EXPECT_EQ(ReadFile(programFolder + "corvana6.exe"), oldMain);
        EXPECT_EQ(ReadFile(docs() + "/readme.txt"), "old readme\n");
        EXPECT_EQ(mark(*engine, "readme.txt"), u"*");
        // The maximum is set before the question is asked, so it stands at 2 after a refusal while
        // the value is still 0.
        EXPECT_EQ(engine->progress().maximum(), 2);
        EXPECT_EQ(engine->progress().value(), 0);
        EXPECT_FALSE(engine->done());
        // Passes when the face was told nothing or was told true. Only an explicit false, which
        // would take Install away after a mere refusal, fails.
        EXPECT_NE(face->installAllowed, std::optional<bool>(false));
        engine->runShutdownAction();  // what the end of a face does
        engine.reset();
        EXPECT_TRUE(system.starts.isEmpty());
        // Without a successful extraction the shutdown shows the address to install from and
        // starts nothing.
        EXPECT_EQ(dialogs.texts().back(),
                  u"You may need to install from https://downloads.example/corvana");
    }
}

TEST_F(InstallRoadTest, NothingTickedStillChecksAndReadsDoneButStartsNothing) {
    auto engine = readyEngine({});
    install(*engine);
    // The question is asked even for 0 files, and a Yes lets the run go through to its final
    // check.
    EXPECT_EQ(dialogs.texts(), QStringList{"Install the 0 checked files?"});
    EXPECT_EQ(checkItems(*engine), QList<EngineItem>());
    // Done does not mean that everything is up to date: it says that the run had no failed file
    // and no version disagreement. readme.txt is still marked.
    EXPECT_TRUE(engine->done());
    EXPECT_EQ(mark(*engine, "readme.txt"), u"*");
    engine->runShutdownAction();  // what the end of a face does
    engine.reset();
    EXPECT_TRUE(system.starts.isEmpty()) << "no extraction was made";
}

TEST_F(InstallRoadTest, OnlyTickedArchivesAreInstalled) {
    auto engine = readyEngine({"main.zip"});
    install(*engine);
    EXPECT_EQ(dialogs.texts().front(), u"Install the 1 checked files?");
    EXPECT_EQ(ReadFile(programFolder + "corvana6.exe"), newMain);
    // docs.zip holds a newer readme, but its item is not ticked, so the file and its mark stay as
    // they were.
    EXPECT_EQ(ReadFile(docs() + "/readme.txt"), "old readme\n");
    EXPECT_EQ(mark(*engine, "readme.txt"), u"*");
    EXPECT_EQ(checkItems(*engine),
              QList<EngineItem>({{"corvana6.exe installed", 0, ItemCheck::Unchecked}}));
}

// The checker's own file, its Windows build, and a member under a folder.
TEST_F(InstallEngineTest, TheCheckersNewCopyGoesToTempItsWindowsBuildBesideItAndFoldersAreDropped) {
    const QByteArray checker = "new checker";
    const QByteArray windowsBuild = "new Windows build";
    const QByteArray shapes = "circle square triangle\n";
    WriteFile(docs() + "/shapes.dat", "circle square\n");
    // The first row is all lower case and its member below all upper case, and neither matches the
    // running file's spelling. The copy in "temp" can thus take its name only from the running
    // file.
    serve({line("corvana_version_check6", "tools.zip", checker),
           line("Corvana_version_check6.exe", "tools.zip", windowsBuild),
           line("shapes.dat", "tools.zip", shapes)});
    archive("tools.zip", {{.name = "CORVANA_VERSION_CHECK6", .data = checker},
                          {.name = "Corvana_version_check6.exe", .data = windowsBuild},
                          {.name = "sub/shapes.dat", .data = shapes}});
    // Read before the install so that the running program can be compared byte for byte
    // afterwards.
    const QByteArray running = ReadFile(system.programFile);

    auto engine = readyEngine({"tools.zip"});
    install(*engine);

    // Under the running file's own name, whatever the row's or the member's letter case.
    EXPECT_EQ(ReadFile(programFolder + "temp/Corvana_version_check6"), checker);
    // The listing proves the exact spelling even on a file system that ignores case, where opening
    // the file would succeed under any spelling. It also shows that no part file is left.
    EXPECT_EQ(QDir(programFolder + "temp").entryList(QDir::Files | QDir::Hidden),
              QStringList{"Corvana_version_check6"});
    EXPECT_EQ(ReadFile(system.programFile), running) << "the running checker stays";
    EXPECT_EQ(mark(*engine, "corvana_version_check6"), u"new");
    // The Windows build is not the file that is running here, so it is written straight into the
    // program folder and not to "temp".
    EXPECT_EQ(ReadFile(programFolder + "Corvana_version_check6.exe"), windowsBuild);
    EXPECT_EQ(mark(*engine, "Corvana_version_check6.exe"), u"new");
    // The member sits under "sub/", but just its file-name part counts: the existing file is
    // replaced and no such folder is made.
    EXPECT_EQ(ReadFile(docs() + "/shapes.dat"), shapes);
    EXPECT_FALSE(QFileInfo::exists(docs() + "/sub"));
    EXPECT_EQ(mark(*engine, "shapes.dat"), u"new");
    EXPECT_EQ(boxesAfterConfirmation(), QStringList());
    EXPECT_TRUE(engine->done());
    EXPECT_FALSE(QFileInfo::exists(programFolder + ".corvana-install.journal"));
}

// Said once before the confirmation, and nothing staged: no raw box of a part file follows.
TEST_F(InstallEngineTest, AProgramFolderThisUserCannotWriteIsSaidBeforeAskingAndNothingIsTried) {
    const QByteArray fresh = "new readme\n";
    serve({line("corvana6.exe", "main.zip", fresh)});
    archive("main.zip", {{.name = "corvana6.exe", .data = fresh}});
    auto engine = readyEngine({"main.zip"});
    // Added after Connect, so the refusal is met at Install. Nothing changes the real folder's
    // permissions, so the missing file below shows that no write was tried, not that one failed.
    system.unwritableFolders.append(programFolder);

    // Called without queuing an answer, because no confirmation may follow the warning.
    const InstallResult result = engine->install();

    EXPECT_EQ(result.outcome, InstallResult::Outcome::Declined);
    // The complete list of boxes: one warning, naming the folder and its owner, and no question
    // after it.
    EXPECT_EQ(dialogs.described(),
              QStringList{"warning: " + ProgramFolderNotWritableText(
                                            programFolder, QFileInfo(programFolder).owner())});
    EXPECT_FALSE(QFileInfo::exists(programFolder + "corvana6.exe"));
    EXPECT_EQ(mark(*engine, "corvana6.exe"), u"*");
    // The status line gives the folder in native form and without the trailing slash that
    // programFolder carries.
    EXPECT_EQ(status(*engine),
              FolderNotWritableStatusText(QDir::toNativeSeparators(root.filePath("prog"))));
}

// Modules with versions, made by the mingw-w64 toolchain.
class InstallVersionsTest : public InstallEngineTest {
protected:
    // Builds a real DLL carrying the given version and returns its bytes, ready to be put into an
    // archive or written to disk.
    QByteArray module(const VersionQuad& version) {
        QString error;
        // The counter gives each module its own file name, m1.dll, m2.dll and so on, so a later
        // build does not overwrite an earlier one.
        const QString path =
            BuildResourceModule(modules.path(), QStringLiteral("m%1.dll").arg(++built),
                                PeArch::Pe32, VersionInfoScript(version, version), &error);
        // An EXPECT, since ASSERT macros cannot be used in a function that returns a value. After
        // a failed build the test goes on with whatever reading the empty path gives.
        EXPECT_FALSE(path.isEmpty()) << error.toStdString();
        return ReadFile(path);
    }
    TemporaryFolder modules;
    int built = 0;
};

TEST_F(InstallVersionsTest, ModulesDisagreeingWithTheMainProgramAreNamedWithTheirOwnVersions) {
    const QByteArray main = module({6, 0, 0, 252});
    const QByteArray a = module({6, 0, 0, 249});
    const QByteArray b = module({6, 0, 0, 250});
    const QByteArray foreign = module({5, 1, 0, 0});
    // The main program is already in place with the catalogue's bytes, so its row needs no install
    // and m.zip does not carry it. It is the version the others are measured against.
    WriteFile(programFolder + "corvana6.exe", main);
    serve({line("corvana6.exe", "m.zip", main, "6.0.0.252"), line("a.dll", "m.zip", a, "6.0.0.249"),
           line("b.dll", "m.zip", b, "6.0.0.250"), line("old.dll", "m.zip", foreign, "5.1.0.0")});
    archive("m.zip", {{.name = "a.dll", .data = a},
                      {.name = "b.dll", .data = b},
                      {.name = "old.dll", .data = foreign}});

    auto engine = readyEngine({"m.zip"});
    install(*engine);
    EXPECT_EQ(
        boxesAfterConfirmation(),
        QStringList{
            "plain: corvana6.exe = version 6.0.0.252 but a.dll(6.0.0.249)  b.dll = 6.0.0.250"});
    EXPECT_EQ(mark(*engine, "a.dll"), u"new");
    // The files are in and their rows read "new", but a disagreement keeps the archive's item
    // ticked and Install available, so the run can be repeated.
    EXPECT_EQ(checkItems(*engine), QList<EngineItem>({{"m.zip", 1, ItemCheck::Ticked}}));
    EXPECT_NE(face->installAllowed, std::optional<bool>(false));
    EXPECT_FALSE(engine->done());
    engine->runShutdownAction();  // what the end of a face does
    engine.reset();
    // The start depends on the last extraction and not on done(), so the main program is started
    // despite the disagreement.
    EXPECT_EQ(system.starts.size(), 1) << "the last extraction succeeded";
}

TEST_F(InstallVersionsTest, OneDisagreeingModuleOrAgreeingModules) {
    const QByteArray main = module({6, 0, 0, 252});
    const QByteArray tools = module({6, 0, 0, 250});
    WriteFile(programFolder + "corvana6.exe", main);
    // same.dll has the main program's own bytes and so its version, 252, while tools.dll is at
    // 250. Each has its own archive, so the two runs can bring them in one at a time.
    serve({line("tools.dll", "t.zip", tools, "6.0.0.250"),
           line("same.dll", "s.zip", main, "6.0.0.252")});
    archive("t.zip", {{.name = "tools.dll", .data = tools}});
    archive("s.zip", {{.name = "same.dll", .data = main}});

    // tools.dll is not on disk yet, so this run finds no module that disagrees.
    auto engine = readyEngine({"s.zip"});
    install(*engine);
    EXPECT_EQ(boxesAfterConfirmation(), QStringList());
    EXPECT_TRUE(engine->done());

    engine->runShutdownAction();  // what the end of a face does

    engine.reset();
    // A new engine connects over the files the first one left: same.dll is in place, and this run
    // adds the one module that disagrees.
    engine = readyEngine({"t.zip"});
    install(*engine);
    // With a single disagreeing module the text has no bracketed part, just the "=" form. same.dll
    // agrees and is not mentioned.
    EXPECT_EQ(boxesAfterConfirmation(),
              QStringList{"plain: corvana6.exe = version 6.0.0.252 but tools.dll = 6.0.0.250"});
    EXPECT_FALSE(engine->done());
}

}  // namespace
}  // namespace corvana::testing
