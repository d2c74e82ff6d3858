// The .deb as Debian's tools see it: lintian's verdict, the copyright file and the changelog,
// and a real install and purge, which removes the checker's own files from its program folder
// and never the suite's. They need the package build that CORVANA_PACKAGE_BUILD names; the
// install runs only as root, on a machine where the package and /opt/corvana6 are absent.
#include "package_build.h"
#include "support/process_run.h"
#include "support/test_files.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <unistd.h>

namespace corvana {
namespace {

using namespace Qt::StringLiterals;
using testing::OnlyFile;
using testing::PackageBuild;
using testing::ProcessRun;
using testing::RunProcess;

constexpr auto PackageName = "corvana-version-check6"_L1;
constexpr auto ProgramFolder = "/opt/corvana6/"_L1;

// What the checker itself writes into its program folder, relative to it.
const QStringList CheckersOwnFiles{
    u"Corvana_version_check6.lock"_s,
    u"Corvana_version_check6.log"_s,
    u"corvana_release_serial.txt"_s,
    u"downloaded_media_files.txt"_s,
    u".corvana-install.journal"_s,
    u".corvana-partial-corvana_main.zip.part"_s,
    u".corvana-partial-corvana_main.zip.rec"_s,
    u".corvana-a1b2c3.part"_s,
    u".corvana-d4e5f6.k7m8n9.staged"_s,
    u"plugins/.corvana-x0y1z2.part"_s,
    u"temp/Corvana_version_check6"_s,
    u"temp/Corvana_version_check6.old"_s,
};

// The suite's files, among them names that only resemble the checker's.
const QStringList SuiteFiles{
    u"corvana6.exe"_s,        u"corvana6.ini"_s,        u"plugins/tool.dll"_s,
    u"settings_folder.txt"_s, u"corvana-partial.txt"_s, u".corvana-toolong1.part"_s,
    u"temp/notes.txt"_s,
};

ProcessRun Dpkg(const QStringList& arguments) {
    return RunProcess(u"dpkg"_s, arguments);
}

bool PackageIsInstalled() {
    const ProcessRun status =
        RunProcess(u"dpkg-query"_s, {u"-W"_s, u"-f=${Status}"_s, PackageName});
    return status.exitCode == 0 && status.outText().contains(u"installed"_s) &&
           !status.outText().contains(u"not-installed"_s);
}

class DebPackage : public ::testing::Test {
protected:
    void SetUp() override {
        if (PackageBuild().isEmpty()) {
            GTEST_SKIP() << "CORVANA_PACKAGE_BUILD names no package build";
        }
        deb = OnlyFile(PackageBuild(), u"*.deb"_s);
    }

    QString deb;
};

// Clean for lintian but for the tags its overrides file accepts, each with its reason.
TEST_F(DebPackage, LintianFindsNoErrorOrWarning) {
    const ProcessRun run = RunProcess(u"lintian"_s, {u"--fail-on"_s, u"error,warning"_s, deb});
    EXPECT_EQ(run.exitCode, 0) << run.outText().toStdString() << run.errText().toStdString();
    for (const QString& line : run.outText().split(u'\n', Qt::SkipEmptyParts)) {
        EXPECT_FALSE(line.startsWith(u"E:"_s) || line.startsWith(u"W:"_s)) << line.toStdString();
    }
}

TEST_F(DebPackage, CarriesAMachineReadableCopyrightAndItsChangelog) {
    const QString root = PackageBuild() + u"/deb-contents"_s;
    QDir(root).removeRecursively();
    ASSERT_EQ(RunProcess(u"dpkg-deb"_s, {u"-x"_s, deb, root}).exitCode, 0);
    const QString doc = root + u"/usr/share/doc/"_s + PackageName + u'/';
    const QString copyright = QString::fromUtf8(testing::ReadFile(doc + u"copyright"_s));
    EXPECT_TRUE(copyright.startsWith(
        u"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"_s))
        << copyright.toStdString();
    EXPECT_TRUE(copyright.contains(u"\nFiles: *\nCopyright: "_s)) << copyright.toStdString();

    const ProcessRun changelog = RunProcess(u"gzip"_s, {u"-dc"_s, doc + u"changelog.Debian.gz"_s});
    ASSERT_EQ(changelog.exitCode, 0) << changelog.errText().toStdString();
    const ProcessRun version = RunProcess(u"dpkg-deb"_s, {u"--field"_s, deb, u"Version"_s});
    EXPECT_TRUE(changelog.outText().startsWith(PackageName + u" ("_s + version.outText().trimmed() +
                                               u") "_s))
        << changelog.outText().toStdString();
    QDir(root).removeRecursively();
}

// Installs the .deb for real; a test installs it again as it needs.
class DebInstallation : public DebPackage {
protected:
    void SetUp() override {
        DebPackage::SetUp();
        if (IsSkipped()) {
            return;
        }
        if (::geteuid() != 0) {
            GTEST_SKIP() << "installing a package needs root";
        }
        if (PackageIsInstalled() || QFileInfo::exists(ProgramFolder)) {
            GTEST_SKIP() << "the package or /opt/corvana6 is already on this machine";
        }
        weInstall = true;
        install();
    }
    void TearDown() override {
        if (weInstall) {
            Dpkg({u"--purge"_s, PackageName});
            QDir(ProgramFolder).removeRecursively();
        }
    }
    void install() const {
        const ProcessRun installed = Dpkg({u"--install"_s, deb});
        ASSERT_EQ(installed.exitCode, 0) << installed.errText().toStdString();
    }
    static void purge() {
        const ProcessRun purged = Dpkg({u"--purge"_s, PackageName});
        ASSERT_EQ(purged.exitCode, 0) << purged.errText().toStdString();
        EXPECT_FALSE(PackageIsInstalled());
    }
    static void writeAll(const QStringList& files) {
        for (const QString& file : files) {
            const QString path = ProgramFolder + file;
            ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
            testing::WriteFile(path, file.toUtf8());
        }
    }
    static QStringList present(const QStringList& files) {
        QStringList found;
        for (const QString& file : files) {
            if (QFileInfo(ProgramFolder + file).isFile()) {
                found.append(file);
            }
        }
        return found;
    }

    bool weInstall = false;
};

// One test: dpkg takes one package operation at a time.
TEST_F(DebInstallation, PurgingRemovesTheCheckersOwnFilesAndNeverTheSuites) {
    writeAll(CheckersOwnFiles);
    writeAll(SuiteFiles);
    const ProcessRun removed = Dpkg({u"--remove"_s, PackageName});
    ASSERT_EQ(removed.exitCode, 0) << removed.errText().toStdString();
    EXPECT_FALSE(QFileInfo::exists(ProgramFolder + u"Corvana_version_check6"_s));
    EXPECT_EQ(present(CheckersOwnFiles), CheckersOwnFiles) << "removing is not purging";
    purge();
    EXPECT_EQ(present(CheckersOwnFiles), QStringList());
    EXPECT_EQ(present(SuiteFiles), SuiteFiles);

    // A program folder that holds nothing but the checker's files goes with them.
    QDir(ProgramFolder).removeRecursively();
    install();
    QStringList topLevel = CheckersOwnFiles;
    topLevel.removeIf([](const QString& file) { return file.startsWith(u"plugins/"_s); });
    writeAll(topLevel);
    purge();
    EXPECT_FALSE(QFileInfo::exists(ProgramFolder))
        << QDir(ProgramFolder)
               .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
               .join(u' ')
               .toStdString();
}

}  // namespace
}  // namespace corvana
