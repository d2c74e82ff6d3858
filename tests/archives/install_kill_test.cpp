// A kill at any step of an install transaction, then the start's recovery: the installation is
// whole as before or whole as after, never a mix.
#include "archives/install_recovery.h"
#include "support/process_run.h"
#include "support/temporary_folder.h"
#include "support/test_files.h"
#include "support/zip_fixtures.h"

#include <QDir>
#include <QDirIterator>
#include <QMap>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace corvana {
namespace {

using testing::ReadFile;
using testing::RunProcess;
using testing::TemporaryFolder;
using testing::WriteFile;
using testing::WriteZip;
using testing::ZipMember;
using testing::ZipMethod;

using Tree = QMap<QString, QByteArray>;

// Every file below root (hidden ones too: journals and part files), by relative path.
Tree Snapshot(const QString& root) {
    Tree tree;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        tree.insert(QDir(root).relativeFilePath(path), ReadFile(path));
    }
    return tree;
}

// A program folder and a documents folder, each with files the archive replaces, and a new
// file; the archive outside both.
class InstallKillTest : public ::testing::Test {
protected:
    void SetUp() override {
        archive_ = archiveFolder_.filePath("release.zip");
        WriteZip(archive_, {{.name = "a.dll", .data = "new a.dll contents"},
                            {.name = "sub/b.txt", .data = "new b", .method = ZipMethod::Stored},
                            {.name = "c.dat", .data = QByteArray(300'000, 'c')},
                            {.name = "d.new", .data = "a file that was not there"}});
    }

    // A fresh installation under a new root; its path.
    QString freshInstallation() {
        roots_.push_back(std::make_unique<TemporaryFolder>());
        const TemporaryFolder& root = *roots_.back();
        QDir(root.path()).mkpath("program");
        QDir(root.path()).mkpath("docs");
        root.write("program/a.dll", "old a.dll");
        root.write("program/b.txt", "old b");
        root.write("program/keep.ini", "untouched");
        root.write("docs/c.dat", "old c");
        return root.path();
    }

    testing::ProcessRun run(const QString& root, int killAt) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (killAt > 0) {
            environment.insert("CORVANA_KILL_AT_STEP", QString::number(killAt));
        }
        const QString program = root + "/program";
        return RunProcess(QStringLiteral(INSTALL_KILL_DRIVER),
                          {program, archive_, "a.dll=" + program, "b.txt=" + program,
                           "d.new=" + program, "c.dat=" + root + "/docs"},
                          {}, environment);
    }

    TemporaryFolder archiveFolder_;
    QString archive_;
    std::vector<std::unique_ptr<TemporaryFolder>> roots_;
};

TEST_F(InstallKillTest, EveryStepLeavesTheInstallationWholeBeforeOrWholeAfter) {
    const QString reference = freshInstallation();
    const Tree before = Snapshot(reference);
    const testing::ProcessRun whole = run(reference, 0);
    ASSERT_EQ(whole.exitCode, 0) << whole.errText().toStdString();
    const int steps = whole.outText().trimmed().section(' ', 1).toInt();
    ASSERT_GT(steps, 10);
    const Tree after = Snapshot(reference);
    EXPECT_EQ(after.value("program/a.dll"), "new a.dll contents");
    EXPECT_EQ(after.value("program/b.txt"), "new b");
    EXPECT_EQ(after.value("docs/c.dat"), QByteArray(300'000, 'c'));
    EXPECT_EQ(after.size(), before.size() + 1) << "d.new only; no journal, no part left";

    int asBefore = 0;
    int asAfter = 0;
    for (int step = 1; step <= steps; ++step) {
        const QString root = freshInstallation();
        const testing::ProcessRun killed = run(root, step);
        EXPECT_EQ(killed.exitCode, -1) << "step " << step << " was not reached";
        RecoverInstallation(root + "/program", {root + "/docs"});
        const Tree now = Snapshot(root);
        if (now == before) {
            ++asBefore;
        } else if (now == after) {
            ++asAfter;
        } else {
            ADD_FAILURE() << "a mix after a kill at step " << step << ": "
                          << QStringList(now.keys()).join(", ").toStdString();
        }
        // A second start finds nothing more to do.
        RecoverInstallation(root + "/program", {root + "/docs"});
        EXPECT_EQ(Snapshot(root), now) << "step " << step;
    }
    // The kill points reach both sides of the journal's flush.
    EXPECT_GT(asBefore, 0);
    EXPECT_GT(asAfter, 0);
}

}  // namespace
}  // namespace corvana
