/*
 * Checks the run log: where its file lies, how a comparison is worded, and what happens to lines
 * when the log is on, off, unwritable or led to a sink. RunLogPathFor derives the path from the
 * program's, DecisionLine words the facts, and RunLog appends the line. FileNeedsUpdate is run
 * with logs that write nothing, to show that its decision does not depend on the log.
 */
#include "program/run_log.h"
#include "program/connect/update_decision.h"

#include "support/temporary_folder.h"
#include "support/test_files.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <unistd.h>

namespace corvana {
namespace {

using testing::ReadFile;
using testing::TemporaryFolder;

// Only the last extension of the file name counts: a.b.c becomes a.b.log, while the dot in the
// folder corvana.6 is left alone and "checker" just gains .log.
TEST(RunLogPathFor, ReplacesOrAppendsTheExtension) {
    const struct {
        const char* program;
        const char* log;
    } cases[] = {
        {"/opt/corvana/Corvana_version_check6", "/opt/corvana/Corvana_version_check6.log"},
        {"/opt/corvana/corvana_version_check6.exe", "/opt/corvana/corvana_version_check6.log"},
        {"/opt/corvana.6/checker", "/opt/corvana.6/checker.log"},
        {"/opt/a.b.c", "/opt/a.b.log"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RunLogPathFor(c.program), c.log) << c.program;
    }
}

TEST(DecisionLine, OneLineOfTheComparedFactsPerCase) {
    // The empty third field still takes its place in the line, hence the two spaces after the
    // version. The byte sum is printed as twelve hexadecimal digits, so 0x3A5F000 becomes
    // 000003A5F000.
    const ComparedFacts facts{"/opt/corvana6.exe", "6.0.0.252", "",
                              "9876543",           "3A5F21C",   0x3A5F000};
    EXPECT_EQ(DecisionLine(facts, true),
              "***** /opt/corvana6.exe 6.0.0.252  9876543 3A5F21C --DIFFERENT CHECKSUMS-- "
              "000003A5F000");
    EXPECT_EQ(DecisionLine(facts, false),
              "  OK /opt/corvana6.exe 6.0.0.252  9876543 3A5F21C = 000003A5F000");
    ComparedFacts missing = facts;
    // A byte sum of 0 turns the line for a difference into "not found". The line for agreement
    // keeps its form and prints twelve zeros.
    missing.byteSum = 0;
    EXPECT_EQ(DecisionLine(missing, true), "/opt/corvana6.exe not found");
    EXPECT_EQ(DecisionLine(missing, false),
              "  OK /opt/corvana6.exe 6.0.0.252  9876543 3A5F21C = 000000000000");
}

TEST(RunLog, AppendsLinesWithCrLf) {
    TemporaryFolder dir;
    const QString path = dir.filePath("checker.log");
    {
        // The file already holds a line, so a log that truncated it on opening would fail the
        // comparison below.
        QFile earlier(path);
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier run\r\n");
    }
    const RunLog log(true, path);
    log.LogLine("  OK /opt/x 1 2 3 4 = 000000000004");
    log.LogLine(QString::fromUtf8("/opt/ä€/x not found"));
    EXPECT_EQ(ReadFile(path), QByteArray("earlier run\r\n"
                                         "  OK /opt/x 1 2 3 4 = 000000000004\r\n") +
                                  QString::fromUtf8("/opt/ä€/x not found\r\n").toUtf8());
}

TEST(RunLog, CreatesTheFileWhenMissing) {
    TemporaryFolder dir;
    const QString path = dir.filePath("checker.log");
    RunLog(true, path).LogLine("line");
    EXPECT_EQ(ReadFile(path), "line\r\n");
}

TEST(RunLog, LoggingOffWritesNoFile) {
    TemporaryFolder dir;
    const QString path = dir.filePath("checker.log");
    QFile file(dir.filePath("x.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
    file.close();
    // Logging is off in two ways: by the flag although a path is given, and by the default
    // constructor without a path.
    for (const RunLog& log : {RunLog(false, path), RunLog()}) {
        log.LogLine("line");
        // The decision must still be made: "x" is 1 byte with the byte sum 0x78, which agrees with
        // the expected values, so no update is needed.
        EXPECT_FALSE(FileNeedsUpdate(dir.filePath("x.txt"), "", "", "1", "78", log));
    }
    EXPECT_FALSE(QFile::exists(path));
}

TEST(RunLog, UnwritableLogDropsLinesSilently) {
    TemporaryFolder dir;
    // A folder in the log's place, and a log path under a plain file: unwritable even for root.
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.log"));
    QFile plain(dir.filePath("plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    for (const QString& path : {dir.filePath("folder.log"), dir.filePath("plain/checker.log")}) {
        const RunLog log(true, path);
        log.LogLine("line");
        // The plain file is empty, so size 0 and sum 0 agree and no update is needed; the next
        // call expects size 1 and must ask for one. Both answers are wanted although the log
        // cannot be written.
        EXPECT_FALSE(FileNeedsUpdate(dir.filePath("plain"), "", "", "0", "0", log));
        EXPECT_TRUE(FileNeedsUpdate(dir.filePath("plain"), "", "", "1", "0", log));
    }
    // One log path runs through this file as if it were a folder; trying it must leave the file
    // empty.
    EXPECT_EQ(ReadFile(dir.filePath("plain")), QByteArray());
}

TEST(RunLog, ReadOnlyLogIsLeftAsItWas) {
    // Permission bits do not hold root back, so the write would succeed and the test would prove
    // nothing.
    if (geteuid() == 0) {
        GTEST_SKIP() << "root writes read-only files";
    }
    TemporaryFolder dir;
    const QString path = dir.filePath("checker.log");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("before\r\n");
    file.close();
    ASSERT_TRUE(file.setPermissions(QFileDevice::ReadOwner));
    RunLog(true, path).LogLine("line");
    EXPECT_EQ(ReadFile(path), "before\r\n");
}

TEST(RunLog, SinkReceivesEveryLine) {
    QStringList lines;
    // The sink keeps a reference to lines, so the list has to outlive the log. Lines reach it
    // bare, without the CR LF that the file gets.
    const RunLog log = RunLog::ToSink([&lines](const QString& line) { lines.append(line); });
    EXPECT_TRUE(log.logging());
    log.LogLine("a");
    log.LogLine("b");
    EXPECT_EQ(lines, (QStringList{"a", "b"}));
}

}  // namespace
}  // namespace corvana
