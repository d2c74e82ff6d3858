// The maker's tool, run as a process on real files.
#include "catalogue_tool.h"
#include "support/fingerprint_fixture.h"
#include "support/process_run.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace corvana {
namespace {

using testing::PeArch;

// Starts the tool's fingerprint command as a child process and compares its exit code, standard
// output and standard error with expected text. RunFingerprint is the one way in and hands the
// outcome back as a ToolResult. The fixture's tests write their input into dir, which is also the
// working folder of the process, so plain relative names work as arguments. The usage test needs
// no input files and runs without the fixture.
struct ToolResult {
    int exitCode = -1;
    QString out;
    QString err;
};

ToolResult RunFingerprint(const QStringList& files, const QString& workingFolder) {
    const testing::ProcessRun run = testing::RunProcess(
        corvana::testing::CatalogueToolPath(), QStringList{"fingerprint"} + files, workingFolder);
    return {run.exitCode, run.outText(), run.errText()};
}

using FingerprintCommand = testing::FingerprintFixture;

const QString kAbcSha256 =
    QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

TEST_F(FingerprintCommand, PrintsNameVersionSizeAndChecksum) {
    ASSERT_FALSE(module("corvana6.exe", PeArch::Pe32, {6, 0, 0, 252}, {7, 1, 2, 3}).isEmpty());
    QFile module(dir.filePath("corvana6.exe"));
    ASSERT_TRUE(module.open(QIODevice::ReadOnly));
    const QByteArray moduleBytes = module.readAll();
    std::uint64_t moduleSum = 0;
    for (const char c : moduleBytes) {
        // The cast keeps bytes from 0x80 up positive where char is signed. "abc" gives 97 + 98 +
        // 99 = 294, which is 126 in hex; 4096 bytes of 0xFF give FF000.
        moduleSum += static_cast<unsigned char>(c);
    }
    dir.write("readme.txt", "abc");
    dir.write("empty.dat", "");
    ASSERT_TRUE(QDir(dir.path()).mkpath("manual"));
    dir.write("manual/guide.chm", QByteArray(4096, '\xFF'));

    // readme.txt goes in twice, by relative and by absolute path: the first column repeats the
    // argument as it was given.
    const ToolResult result = RunFingerprint(
        {"corvana6.exe", "readme.txt", "empty.dat", "manual/guide.chm", dir.filePath("readme.txt")},
        dir.path());

    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_EQ(result.err, QString());
    // The last column is the SHA-256 (here of "abc", of nothing, of 4096 bytes 0xFF).
    const QStringList expected = {
        QStringLiteral("corvana6.exe\t6.0.0.252\t%1\t%2\t%3")
            .arg(moduleBytes.size())
            .arg(QString::number(moduleSum, 16).toUpper())
            .arg(QCryptographicHash::hash(moduleBytes, QCryptographicHash::Sha256).toHex()),
        "readme.txt\t\t3\t126\tba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
        "empty.dat\t\t0\t0\te3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
        "manual/guide.chm\t\t4096\tFF000\t"
        "f47a8ec3e9aff2318d896942282ad4fe37d6391c82914f54a5da8a37de1300c6",
        dir.filePath("readme.txt") + "\t\t3\t126\t" + kAbcSha256,
    };
    EXPECT_EQ(result.out, expected.join('\n') + '\n');
}

TEST_F(FingerprintCommand, ReportsBadFilesAndGoesOn) {
    dir.write("readme.txt", "abc");
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
    // The good file stands between two bad ones, so its row shows that the tool went on after the
    // first error, and the message for "folder" that it went on to the end.
    const ToolResult result = RunFingerprint({"missing.exe", "readme.txt", "folder"}, dir.path());

    EXPECT_NE(result.exitCode, 0);
    EXPECT_EQ(result.out, "readme.txt\t\t3\t126\t" + kAbcSha256 + "\n");
    EXPECT_TRUE(result.err.contains("missing.exe: no such file")) << result.err.toStdString();
    EXPECT_TRUE(result.err.contains("folder: not a regular file")) << result.err.toStdString();
}

TEST_F(FingerprintCommand, UnreadableFileIsAnError) {
    dir.write("readme.txt", "abc");
    // A user such as root reads a file whatever its mode, and then there is no error to test.
    if (unreadableFile("locked.dll", "abc").isEmpty()) {
        GTEST_SKIP() << "running with rights that read a mode-000 file";
    }
    const ToolResult result = RunFingerprint({"locked.dll", "readme.txt"}, dir.path());

    EXPECT_NE(result.exitCode, 0);
    EXPECT_EQ(result.out, "readme.txt\t\t3\t126\t" + kAbcSha256 + "\n");
    EXPECT_TRUE(result.err.contains("locked.dll: Permission denied")) << result.err.toStdString();
}

TEST(FingerprintCommandUsage, WithoutFilesShowsUsage) {
    const ToolResult result = RunFingerprint({}, QDir::tempPath());
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_TRUE(result.err.contains("usage")) << result.err.toStdString();
}

}  // namespace
}  // namespace corvana
