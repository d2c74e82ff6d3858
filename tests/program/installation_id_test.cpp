// The installation's random id: drawn once, kept beside the program, and drawn anew for a
// damaged file or anything that is not a regular file.
#include "program/fleet/installation_id.h"

#include "support/non_regular_files.h"
#include "support/temporary_folder.h"
#include "support/test_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace corvana::testing {
namespace {

// Lower case only: the case of 32 capital A's below relies on it to show that such an id was not
// taken over.
const QRegularExpression kId(QStringLiteral("^[0-9a-f]{32}$"));

QString IdPath(const TemporaryFolder& folder) {
    return folder.filePath(QString::fromUtf16(InstallationIdFileName));
}

TEST(InstallationId, DrawnOnceAndKept) {
    const TemporaryFolder program;
    const TemporaryFolder state;
    const QByteArray id = InstallationId(program.path(), [&] { return state.path(); });
    EXPECT_TRUE(kId.match(QString::fromLatin1(id)).hasMatch()) << id.data();
    EXPECT_EQ(ReadFile(IdPath(program)), id + '\n');
    // The second call must read the id back from the file, since a fresh draw would not equal the
    // first.
    EXPECT_EQ(InstallationId(program.path(), [&] { return state.path(); }), id);
    // Another installation draws its own.
    const TemporaryFolder other;
    EXPECT_NE(InstallationId(other.path(), [] { return QString(); }), id);
}

TEST(InstallationId, ADamagedIdIsDrawnAnew) {
    // A good file is 33 bytes, 32 digits and a newline. The last three cases are near it or far
    // beyond: 31 digits with a newline, 33 digits without one, and 4096 digits, which must not be
    // cut down to a valid id.
    for (const QByteArray& damaged :
         {QByteArray(""), QByteArray("not an id\n"), QByteArray(32, 'A') + '\n',
          QByteArray(31, 'a') + '\n', QByteArray(33, 'a'), QByteArray(4096, 'a')}) {
        const TemporaryFolder program;
        WriteFile(IdPath(program), damaged);
        const QByteArray id = InstallationId(program.path(), [] { return QString(); });
        EXPECT_TRUE(kId.match(QString::fromLatin1(id)).hasMatch()) << damaged.data();
        EXPECT_EQ(ReadFile(IdPath(program)), id + '\n') << damaged.data();
    }
}

TEST(InstallationId, WhatIsNotARegularFileIsReplacedWithoutBlocking) {
    // No time limit guards this loop: a call that waited on one of these entries would hang the
    // test instead of failing it.
    for (const NonRegularFile& kind : NonRegularFiles()) {
        const TemporaryFolder program;
        // A kind that cannot be placed here is passed over, not counted as a failure.
        if (!kind.place(IdPath(program))) {
            continue;
        }
        const QByteArray id = InstallationId(program.path(), [] { return QString(); });
        EXPECT_TRUE(kId.match(QString::fromLatin1(id)).hasMatch()) << kind.label;
        // Where a folder still holds the name there is no file to compare, so a well-formed id is
        // all that is asked.
        if (!QFileInfo(IdPath(program)).isDir()) {
            EXPECT_EQ(ReadFile(IdPath(program)), id + '\n') << kind.label;
        }
    }
}

TEST(InstallationId, BesideAnotherCheckerNothingIsWritten) {
    const TemporaryFolder program;
    const QByteArray id = InstallationId(
        program.path(), [] { return QString(); }, /*mayWrite=*/false);
    EXPECT_TRUE(kId.match(QString::fromLatin1(id)).hasMatch());
    EXPECT_FALSE(QFile::exists(IdPath(program)));
}

TEST(InstallationId, AUserWhoCannotWriteTheProgramFolderKeepsTheirOwn) {
    const TemporaryFolder program;
    const TemporaryFolder state;
    // Without the write permission no new file can be made in the program folder, which sends the
    // id to the state folder. Root is not held back by it, hence the skip below.
    QFile::setPermissions(program.path(), QFile::ReadOwner | QFile::ExeOwner);
    if (QFileInfo(program.path()).isWritable()) {
        GTEST_SKIP() << "root writes a folder that takes nothing new: run as another user";
    }
    const QByteArray id = InstallationId(program.path(), [&] { return state.path(); });
    EXPECT_TRUE(kId.match(QString::fromLatin1(id)).hasMatch());
    EXPECT_FALSE(QFile::exists(IdPath(program)));
    EXPECT_EQ(ReadFile(IdPath(state)), id + '\n');
    // The same id again shows that the state folder's file is read too, not just written.
    EXPECT_EQ(InstallationId(program.path(), [&] { return state.path(); }), id);
    QFile::setPermissions(program.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

}  // namespace
}  // namespace corvana::testing
