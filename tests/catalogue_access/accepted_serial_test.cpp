/*
 * Checks that the last accepted serial is kept as one line of text in a folder, and that a missing
 * or malformed record reads as no serial at all. Each test works in its own temporary folder.
 */
#include "catalogue_access/accepted_serial.h"

#include "support/temporary_folder.h"

#include <QDir>

#include <gtest/gtest.h>

namespace corvana {
namespace {

using testing::TemporaryFolder;

const QString kRecord = QString::fromUtf16(AcceptedSerialFileName);

TEST(AcceptedSerial, MissingRecordCountsAsNone) {
    const TemporaryFolder folder;
    EXPECT_EQ(ReadAcceptedSerial(folder.path()), std::nullopt);
}

TEST(AcceptedSerial, RecordedSerialReadsBackAndReplacesTheOldOne) {
    const TemporaryFolder folder;
    RecordAcceptedSerial(folder.path(), 1767225600);
    EXPECT_EQ(ReadAcceptedSerial(folder.path()), 1767225600);
    // The same folder with a trailing slash must lead to the same record, so this call replaces
    // the first serial.
    RecordAcceptedSerial(folder.path() + QLatin1Char('/'), 1767225601);
    EXPECT_EQ(ReadAcceptedSerial(folder.path()), 1767225601);
    EXPECT_EQ(folder.read(kRecord), QByteArray("serial 1767225601\n"));
    // Nothing but the record is left behind.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{kRecord});
}

TEST(AcceptedSerial, DamagedRecordCountsAsNone) {
    const QByteArray damaged[] = {
        "",
        "serial \n",
        "serial 12",  // cut before its line end
        "serial -5\n",
        "serial 12x\n",
        "Serial 12\n",
        "serial 99999999999999999999\n",  // past 64 bits
        "serial 1\nserial 2\n",
        QByteArray(100, '1'),
    };
    for (const QByteArray& bytes : damaged) {
        const TemporaryFolder folder;
        // The bytes are written directly, since RecordAcceptedSerial cannot be made to produce
        // these forms.
        folder.write(kRecord, bytes);
        EXPECT_EQ(ReadAcceptedSerial(folder.path()), std::nullopt) << bytes.constData();
    }
}

TEST(AcceptedSerial, RecordInAFolderThatTakesNoFileThrows) {
    const TemporaryFolder folder;
    // The subfolder was never created, so the write fails, and the caller must learn of it through
    // an exception.
    EXPECT_ANY_THROW(RecordAcceptedSerial(folder.filePath(QStringLiteral("missing")), 7));
}

}  // namespace
}  // namespace corvana
