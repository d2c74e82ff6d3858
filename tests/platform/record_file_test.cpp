// Reading a small record file: only a regular file is read, and nothing else is ever opened in a
// way that could block.
#include "platform/file_system.h"

#include "support/non_regular_files.h"
#include "support/temporary_folder.h"
#include "support/test_files.h"

#include <QFile>

#include <gtest/gtest.h>

namespace corvana {
namespace {

using State = fs::RecordFile::State;
using testing::TemporaryFolder;

TEST(RecordFile, ARegularFileIsReadWholeUpToItsLimit) {
    const TemporaryFolder folder;
    const QByteArray path = QFile::encodeName(folder.write("record", "serial 7\n"));
    const fs::RecordFile record = fs::ReadRecordFile(path, 9);
    EXPECT_EQ(record.state, State::Read);
    EXPECT_EQ(record.bytes, "serial 7\n");

    const fs::RecordFile cut = fs::ReadRecordFile(path, 8);
    EXPECT_EQ(cut.state, State::TooLarge);
    EXPECT_EQ(cut.bytes, "serial 7") << "the first limit bytes";

    EXPECT_EQ(fs::ReadRecordFile(QFile::encodeName(folder.filePath("missing")), 9).state,
              State::Missing);
    EXPECT_EQ(fs::ReadRecordFile(QFile::encodeName(folder.filePath("record/below")), 9).state,
              State::Missing);
}

TEST(RecordFile, AnythingButARegularFileIsNotReadAndNeverBlocks) {
    const TemporaryFolder folder;
    for (const testing::NonRegularFile& kind : testing::NonRegularFiles()) {
        SCOPED_TRACE(kind.label);
        const QString path = folder.filePath(QString::fromLatin1(kind.label));
        if (!kind.place(path)) {
            continue;  // a device node needs root
        }
        const fs::RecordFile record = fs::ReadRecordFile(QFile::encodeName(path), 64);
        EXPECT_EQ(record.state, State::NotRegular);
        EXPECT_TRUE(record.bytes.isEmpty());
        fs::SystemError error;
        EXPECT_EQ(fs::OpenRegularFile(QFile::encodeName(path), error), fs::kNoHandle);
        EXPECT_TRUE(error.notRegular());
        EXPECT_EQ(error.message(), "not a regular file");
    }
}

}  // namespace
}  // namespace corvana
