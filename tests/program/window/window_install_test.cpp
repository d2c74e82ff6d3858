#include "install_fixture.h"

#include "support/pe_fixtures.h"
#include "support/temporary_folder.h"

#include <QDir>
#include <QFileInfo>
#include <QProgressBar>

namespace corvana::testing {
namespace {

// An installation with an outdated main program, an outdated read-me and the user's own
// settings, and the two archives that bring their new copies.
class InstallRoadTest : public InstallTest {
protected:
    void SetUp() override {
        InstallTest::SetUp();
        WriteFile(programFolder + "corvana6.exe", oldMain);
        QFile(programFolder + "corvana6.exe")
            .setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        WriteFile(docs() + "/readme.txt", "old readme\n");
        WriteFile(docs() + "/settings.ini", "[mine]\n");
        serve({line("corvana6.exe", "main.zip", newMain), line("readme.txt", "docs.zip", newReadme),
               line("settings.ini", "Docs.ZIP", "[theirs]\n")});
        archive("main.zip", {{.name = "corvana6.exe", .data = newMain, .executable = true}});
        archive("docs.zip", {{.name = "readme.txt", .data = newReadme, .method = ZipMethod::Stored},
                             {.name = "settings.ini", .data = "[theirs]\n"}});
    }

    const QByteArray oldMain = "#!/bin/sh\necho 250\n";
    const QByteArray newMain = "#!/bin/sh\necho 252\n";
    const QByteArray newReadme = "Corvana Tools 6\nBuild 252\n";
};

TEST_F(InstallRoadTest, ConfirmedInstallReplacesMarkedFilesKeepsIniAndReadsDone) {
    auto window = readyWindow({"docs.zip", "main.zip"});
    ASSERT_EQ(mark(*window, "corvana6.exe"), u"*");
    ASSERT_EQ(mark(*window, "settings.ini"), u"*");
    install(*window);

    ASSERT_FALSE(dialogs.shown().isEmpty());
    const ScriptedDialogs::Shown& confirmation = dialogs.shown().front();
    EXPECT_EQ(confirmation.text, u"Install the 2 checked files?");
    EXPECT_EQ(confirmation.type, DialogType::Confirmation);
    EXPECT_EQ(confirmation.buttons, DialogButton::Yes | DialogButton::Cancel);
    EXPECT_EQ(boxesAfterConfirmation(), QStringList());

    EXPECT_EQ(ReadFile(programFolder + "corvana6.exe"), newMain);
    EXPECT_TRUE(QFileInfo(programFolder + "corvana6.exe").isExecutable()) << "its mode stays";
    EXPECT_EQ(ReadFile(docs() + "/readme.txt"), newReadme);
    EXPECT_EQ(ReadFile(docs() + "/settings.ini"), "[mine]\n") << "an existing .ini stays";
    for (const char* name : {"corvana6.exe", "readme.txt", "settings.ini"}) {
        EXPECT_EQ(mark(*window, name), u"new") << name;
    }
    // One name per archive, its last extracted file, sorted.
    EXPECT_EQ(checkItems(*window),
              (QList<CheckItem>{{"corvana6.exe installed", 0, Qt::Unchecked},
                                {"settings.ini installed", 0, Qt::Unchecked}}));
    EXPECT_FALSE(the<QAbstractButton>(*window, "ButtonInstall").isEnabled());
    EXPECT_EQ(caption(*window, "ButtonClose"), u"Done!");
    EXPECT_TRUE(the<QAbstractButton>(*window, "ButtonClose").font().bold());
    EXPECT_EQ(the<QProgressBar>(*window, "ProgressBarMain").maximum(), 2);
    EXPECT_EQ(the<QProgressBar>(*window, "ProgressBarMain").value(), 2);
    EXPECT_TRUE(window->state().ZipOperationOK);
    EXPECT_EQ(QDir(programFolder).entryList({"*.part"}, QDir::Files | QDir::Hidden), QStringList());

    // "Done!" closes without asking; the shutdown starts the installed main program.
    dialogs.clear();
    click(*window, "ButtonClose");
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(dialogs.shown().size(), 0);
    window.reset();
    ASSERT_EQ(system.starts.size(), 1);
    EXPECT_EQ(system.starts[0].file, programFolder + "corvana6.exe");
    EXPECT_EQ(system.starts[0].workingFolder, programFolder);
    EXPECT_EQ(system.starts[0].parameters, QString());
    EXPECT_FALSE(system.starts[0].hidden);
    EXPECT_EQ(dialogs.shown().size(), 0);
}

TEST_F(InstallRoadTest, AnswerOtherThanYesInstallsNothing) {
    for (const DialogButton answer : {DialogButton::Cancel, DialogButton::None}) {
        auto window = readyWindow({"docs.zip", "main.zip"});
        install(*window, answer);
        EXPECT_EQ(dialogs.shown().size(), 1);
        EXPECT_EQ(ReadFile(programFolder + "corvana6.exe"), oldMain);
        EXPECT_EQ(ReadFile(docs() + "/readme.txt"), "old readme\n");
        EXPECT_EQ(mark(*window, "readme.txt"), u"*");
        EXPECT_EQ(the<QProgressBar>(*window, "ProgressBarMain").maximum(), 2);
        EXPECT_EQ(the<QProgressBar>(*window, "ProgressBarMain").value(), 0);
        EXPECT_EQ(caption(*window, "ButtonClose"), u"Close");
        EXPECT_TRUE(the<QAbstractButton>(*window, "ButtonInstall").isEnabled());
        window.reset();
        EXPECT_TRUE(system.starts.isEmpty());
        EXPECT_EQ(dialogs.texts().back(),
                  u"You may need to install from https://downloads.example/corvana");
    }
}

TEST_F(InstallRoadTest, NothingTickedStillChecksAndReadsDoneButStartsNothing) {
    auto window = readyWindow({});
    install(*window);
    EXPECT_EQ(dialogs.texts(), QStringList{"Install the 0 checked files?"});
    EXPECT_EQ(checkItems(*window), QList<CheckItem>());
    EXPECT_EQ(caption(*window, "ButtonClose"), u"Done!");
    EXPECT_EQ(mark(*window, "readme.txt"), u"*");
    window.reset();
    EXPECT_TRUE(system.starts.isEmpty()) << "no extraction was made";
}

TEST_F(InstallRoadTest, OnlyTickedArchivesAreInstalled) {
    auto window = readyWindow({"main.zip"});
    install(*window);
    EXPECT_EQ(dialogs.texts().front(), u"Install the 1 checked files?");
    EXPECT_EQ(ReadFile(programFolder + "corvana6.exe"), newMain);
    EXPECT_EQ(ReadFile(docs() + "/readme.txt"), "old readme\n");
    EXPECT_EQ(mark(*window, "readme.txt"), u"*");
    EXPECT_EQ(checkItems(*window),
              QList<CheckItem>({{"corvana6.exe installed", 0, Qt::Unchecked}}));
}

// The checker's own file, its Windows build, and a member under a folder.
TEST_F(InstallTest, TheCheckersNewCopyGoesToTempItsWindowsBuildBesideItAndFoldersAreDropped) {
    const QByteArray checker = "new checker";
    const QByteArray windowsBuild = "new Windows build";
    const QByteArray shapes = "circle square triangle\n";
    WriteFile(docs() + "/shapes.dat", "circle square\n");
    serve({line("corvana_version_check6", "tools.zip", checker),
           line("Corvana_version_check6.exe", "tools.zip", windowsBuild),
           line("shapes.dat", "tools.zip", shapes)});
    archive("tools.zip", {{.name = "CORVANA_VERSION_CHECK6", .data = checker},
                          {.name = "Corvana_version_check6.exe", .data = windowsBuild},
                          {.name = "sub/shapes.dat", .data = shapes}});
    const QByteArray running = ReadFile(system.programFile);

    auto window = readyWindow({"tools.zip"});
    install(*window);

    // Under the running file's own name, whatever the row's or the member's letter case.
    EXPECT_EQ(ReadFile(programFolder + "temp/Corvana_version_check6"), checker);
    EXPECT_EQ(QDir(programFolder + "temp").entryList(QDir::Files | QDir::Hidden),
              QStringList{"Corvana_version_check6"});
    EXPECT_EQ(ReadFile(system.programFile), running) << "the running checker stays";
    EXPECT_EQ(mark(*window, "corvana_version_check6"), u"new");
    EXPECT_EQ(ReadFile(programFolder + "Corvana_version_check6.exe"), windowsBuild);
    EXPECT_EQ(mark(*window, "Corvana_version_check6.exe"), u"new");
    EXPECT_EQ(ReadFile(docs() + "/shapes.dat"), shapes);
    EXPECT_FALSE(QFileInfo::exists(docs() + "/sub"));
    EXPECT_EQ(mark(*window, "shapes.dat"), u"new");
    EXPECT_EQ(boxesAfterConfirmation(), QStringList());
    EXPECT_EQ(caption(*window, "ButtonClose"), u"Done!");
    EXPECT_FALSE(QFileInfo::exists(programFolder + ".corvana-install.journal"));
}

// Modules with versions, made by the mingw-w64 toolchain.
class InstallVersionsTest : public InstallTest {
protected:
    QByteArray module(const VersionQuad& version) {
        QString error;
        const QString path =
            BuildResourceModule(modules.path(), QStringLiteral("m%1.dll").arg(++built),
                                PeArch::Pe32, VersionInfoScript(version, version), &error);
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
    WriteFile(programFolder + "corvana6.exe", main);
    serve({line("corvana6.exe", "m.zip", main, "6.0.0.252"), line("a.dll", "m.zip", a, "6.0.0.249"),
           line("b.dll", "m.zip", b, "6.0.0.250"), line("old.dll", "m.zip", foreign, "5.1.0.0")});
    archive("m.zip", {{.name = "a.dll", .data = a},
                      {.name = "b.dll", .data = b},
                      {.name = "old.dll", .data = foreign}});

    auto window = readyWindow({"m.zip"});
    install(*window);
    EXPECT_EQ(
        boxesAfterConfirmation(),
        QStringList{
            "plain: corvana6.exe = version 6.0.0.252 but a.dll(6.0.0.249)  b.dll = 6.0.0.250"});
    EXPECT_EQ(mark(*window, "a.dll"), u"new");
    EXPECT_EQ(checkItems(*window), QList<CheckItem>({{"m.zip", 1, Qt::Checked}}));
    EXPECT_TRUE(the<QAbstractButton>(*window, "ButtonInstall").isEnabled());
    EXPECT_EQ(caption(*window, "ButtonClose"), u"Close");
    window.reset();
    EXPECT_EQ(system.starts.size(), 1) << "the last extraction succeeded";
}

TEST_F(InstallVersionsTest, OneDisagreeingModuleOrAgreeingModules) {
    const QByteArray main = module({6, 0, 0, 252});
    const QByteArray tools = module({6, 0, 0, 250});
    WriteFile(programFolder + "corvana6.exe", main);
    serve({line("tools.dll", "t.zip", tools, "6.0.0.250"),
           line("same.dll", "s.zip", main, "6.0.0.252")});
    archive("t.zip", {{.name = "tools.dll", .data = tools}});
    archive("s.zip", {{.name = "same.dll", .data = main}});

    auto window = readyWindow({"s.zip"});
    install(*window);
    EXPECT_EQ(boxesAfterConfirmation(), QStringList());
    EXPECT_EQ(caption(*window, "ButtonClose"), u"Done!");

    window.reset();
    window = readyWindow({"t.zip"});
    install(*window);
    EXPECT_EQ(boxesAfterConfirmation(),
              QStringList{"plain: corvana6.exe = version 6.0.0.252 but tools.dll = 6.0.0.250"});
    EXPECT_EQ(caption(*window, "ButtonClose"), u"Close");
}

}  // namespace
}  // namespace corvana::testing
