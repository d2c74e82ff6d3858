/*
 * Pins down which names count as the running updater, which files count as program files, and what
 * is reported when listed modules differ in version from corvana6.exe. Each test of the fixture
 * has its own program folder and table, while the built modules are shared through function
 * statics. A test first puts files into the folder, then lists names in the table, and the
 * mismatch is worked out from both: a module counts only if it is listed and present.
 */
#include "program/install/installed_versions.h"

#include "program/connect/catalogue_table.h"
#include "support/pe_fixtures.h"
#include "support/temporary_folder.h"
#include "support/test_files.h"

#include <QDir>
#include <QFile>
#include <QMap>

#include <gtest/gtest.h>

namespace corvana {
namespace {

using testing::TemporaryFolder;
using testing::WriteFile;

// A program folder with the running updater in it, and version modules made by the mingw-w64
// toolchain: one build per version, copied under every name that needs it.
class InstalledVersionsTest : public ::testing::Test {
protected:
    // The updater is plain text without a version. A failed assertion here keeps the test body
    // from running at all.
    void SetUp() override {
        ASSERT_TRUE(program.isValid());
        updater = program.filePath("Corvana_version_check6");
        WriteFile(updater, "updater");
        ResetUpdateTable(table);
    }

    // Puts a module of the given version into the program folder under any name, building it only
    // the first time that version is asked for. A failed assertion leaves just this helper, so the
    // calling test goes on and may fail again further down.
    void module(const QString& name, const testing::VersionQuad& version) {
        const QString key = QStringLiteral("%1.%2.%3.%4")
                                .arg(version[0])
                                .arg(version[1])
                                .arg(version[2])
                                .arg(version[3]);
        if (!built().contains(key)) {
            QString error;
            const QString path = testing::BuildResourceModule(
                cache().path(), key + QStringLiteral(".dll"), testing::PeArch::Pe32,
                testing::VersionInfoScript(version, {9, 9, 9, 9}), &error);
            ASSERT_FALSE(path.isEmpty()) << error.toStdString();
            built().insert(key, path);
        }
        // QFile::copy does not overwrite, so an earlier file of that name has to go first, as when
        // a test turns a plain corvana6.exe into a real module.
        QFile::remove(program.filePath(name));
        ASSERT_TRUE(QFile::copy(built().value(key), program.filePath(name))) << name.toStdString();
    }

    // Lists the names in rows 1.. of the table, as Connect would.
    void list(const QStringList& names) {
        QList<CatalogueRow> rows;
        for (const QString& name : names) {
            rows.append({.fileName = name});
        }
        table.setRows(rows);
    }

    QString mismatch() const { return InstalledVersionsMismatch(table, program.path(), updater); }

    // Made on first use and kept until the process ends, because the paths in built() point into
    // this folder and outlive any single test.
    static TemporaryFolder& cache() {
        static TemporaryFolder dir;
        return dir;
    }
    static QMap<QString, QString>& built() {
        static QMap<QString, QString> paths;
        return paths;
    }

    TemporaryFolder program;
    QString updater;
    UpdateTable table;
};

TEST(IsUpdaterFileName, TheRunningNameExactlyInAnyCase) {
    const QString running = "/opt/corvana6/Corvana_version_check6";
    EXPECT_TRUE(IsUpdaterFileName("Corvana_version_check6", running));
    EXPECT_TRUE(IsUpdaterFileName("CORVANA_VERSION_CHECK6", running));
    EXPECT_TRUE(IsUpdaterFileName("bin\\corvana_version_check6", running));
    // The suite's Windows build is a plain file here.
    EXPECT_FALSE(IsUpdaterFileName("Corvana_version_check6.exe", running));
    EXPECT_FALSE(IsUpdaterFileName("Corvana_version_check6.dll", running));
    EXPECT_FALSE(IsUpdaterFileName("corvana6.exe", running));
    EXPECT_TRUE(IsUpdaterFileName("Corvana_version_check6.exe", "/w/Corvana_version_check6.EXE"));
}

// Looser than IsUpdaterFileName: .exe may be missing on either side. Any other extension or
// another digit in the name still tells the files apart.
TEST(IsCheckerFileName, TheRunningNameWithOrWithoutExeInAnyCase) {
    const QString running = "/opt/corvana/Corvana_version_check6";
    EXPECT_TRUE(IsCheckerFileName("Corvana_version_check6.exe", running));
    EXPECT_TRUE(IsCheckerFileName("corvana_version_check6.EXE", running));
    EXPECT_TRUE(IsCheckerFileName("CORVANA_VERSION_CHECK6", running));
    EXPECT_TRUE(IsCheckerFileName("bin\\Corvana_version_check6.exe", running));
    EXPECT_TRUE(IsCheckerFileName("Corvana_version_check6", "/w/Corvana_version_check6.exe"));
    EXPECT_FALSE(IsCheckerFileName("Corvana_version_check6.dll", running));
    EXPECT_FALSE(IsCheckerFileName("Corvana_version_check7.exe", running));
    EXPECT_FALSE(IsCheckerFileName("corvana6.exe", running));
}

TEST_F(InstalledVersionsTest, IsProgramFileByExtensionNotTheUpdaterAndBplsOfSix) {
    module("tools.dll", {6, 0, 0, 250});
    module("old.bpl", {6, 1, 0, 3});
    module("pack.bpl", {6, 0, 0, 252});
    module("Corvana_version_check6.exe", {6, 0, 0, 250});
    WriteFile(program.filePath("plain.EXE"), "no module");
    WriteFile(program.filePath("readme.txt"), "text");
    const struct {
        const char* name;
        bool program;
    } cases[] = {
        {"tools.dll", true},
        {"plain.EXE", true},
        {"pack.bpl", true},
        {"old.bpl", false},
        {"readme.txt", false},
        {"Corvana_version_check6.exe", false},
        {"Corvana_version_check6", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsProgramFile(program.filePath(c.name), updater), c.program) << c.name;
    }
}

TEST_F(InstalledVersionsTest, MismatchMessages) {
    const struct {
        const char* title;
        QList<std::pair<const char*, testing::VersionQuad>> modules;
        const char* message;
    } cases[] = {
        {"all agree", {{"tools.dll", {6, 0, 0, 252}}}, ""},
        {"one module",
         {{"tools.dll", {6, 0, 0, 250}}},
         "corvana6.exe = version 6.0.0.252 but tools.dll = 6.0.0.250"},
        // Each module with its own version.
        {"two modules",
         {{"a.dll", {6, 0, 0, 249}}, {"b.dll", {6, 0, 0, 250}}},
         "corvana6.exe = version 6.0.0.252 but a.dll(6.0.0.249)  b.dll = 6.0.0.250"},
        {"three modules",
         {{"a.dll", {6, 0, 0, 249}}, {"b.dll", {6, 0, 0, 250}}, {"c.exe", {6, 0, 0, 251}}},
         "corvana6.exe = version 6.0.0.252 but a.dll(6.0.0.249)  b.dll(6.0.0.250)  c.exe = "
         "6.0.0.251"},
        {"foreign major and minor", {{"old.dll", {5, 1, 0, 0}}, {"other.bpl", {6, 1, 0, 3}}}, ""},
        {"the updater is never compared", {{"Corvana_version_check6.exe", {6, 0, 0, 1}}}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // Clears out the previous case's modules. The updater's file goes with them, so it is
        // written again below.
        QDir(program.path()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(program.path()));
        WriteFile(updater, "updater");
        module("corvana6.exe", {6, 0, 0, 252});
        QStringList names{"corvana6.exe"};
        for (const auto& [name, version] : c.modules) {
            module(name, version);
            names << name;
        }
        // Neither of these two is in the folder: listed names without a file must not show up in
        // the message.
        names << "readme.txt"
              << "missing.dll";
        list(names);
        EXPECT_EQ(mismatch(), QString::fromUtf8(c.message));
    }
}

// The steps build on each other: corvana6.exe is first missing, then plain text, then a real
// module.
TEST_F(InstalledVersionsTest, NoMainVersionNoModuleVersionOrNoModulesPass) {
    module("tools.dll", {6, 0, 0, 250});
    WriteFile(program.filePath("plain.dll"), "no version resource");
    list({"tools.dll", "plain.dll"});
    EXPECT_EQ(mismatch(), QString()) << "corvana6.exe is missing";
    WriteFile(program.filePath("corvana6.exe"), "no version resource");
    EXPECT_EQ(mismatch(), QString()) << "corvana6.exe has no version";
    module("corvana6.exe", {6, 0, 0, 252});
    list({"plain.dll"});
    EXPECT_EQ(mismatch(), QString());
}

TEST_F(InstalledVersionsTest, NamesThatLeaveTheFolderAreNeverRead) {
    module("corvana6.exe", {6, 0, 0, 252});
    ASSERT_TRUE(QDir(program.path()).mkdir("inner"));
    module("outside.dll", {6, 0, 0, 1});
    const QString inner = program.filePath("inner");
    list({"../outside.dll", program.filePath("outside.dll"), "..\\outside.dll"});
    EXPECT_EQ(InstalledVersionsMismatch(table, program.path(), inner + "/Corvana_version_check6"),
              QString());
}

TEST_F(InstalledVersionsTest, ModulesInSubfoldersAreNamedByTheirFileName) {
    module("corvana6.exe", {6, 0, 0, 252});
    ASSERT_TRUE(QDir(program.path()).mkdir("plugins"));
    module("plugins/p.dll", {6, 0, 0, 7});
    // The backslash in the listed name has to lead to plugins/p.dll on disk. corvana6.exe is not
    // listed here and still gives the version to compare with.
    list({"plugins\\p.dll"});
    EXPECT_EQ(mismatch(), u"corvana6.exe = version 6.0.0.252 but p.dll = 6.0.0.7");
}

}  // namespace
}  // namespace corvana
