#include "program/pending_updates.h"

#include "program/catalogue_row.h"
#include "support/temporary_folder.h"
#include "support/test_files.h"

#include <QDir>

#include <gtest/gtest.h>

namespace corvana {
namespace {

using testing::TemporaryFolder;
using testing::WriteFile;

struct Row {
    RowMark mark;
    const char* name;
    const char* size;
    const char* checksum;
};

void Fill(UpdateTable& table, const QList<Row>& rows) {
    QList<CatalogueRow> filled;
    for (const Row& row : rows) {
        filled.append({.fileName = row.name,
                       .uncompressedSize = row.size,
                       .checksum = row.checksum,
                       .mark = row.mark});
    }
    table.reset();
    table.setRows(filled);
}

TEST(PendingUpdates, EveryMarkedRowButTheCheckersOwnWhileItsCheckedCopyWaits) {
    TemporaryFolder program;
    TemporaryFolder documents;
    const QString programFolder = program.path() + u'/';
    const QString checker = programFolder + "Corvana_version_check6";
    UpdateTable table;
    // "new!" is 4 bytes with the byte sum 0x6E + 0x65 + 0x77 + 0x21 = 0x16B.
    Fill(table, {{RowMark::Ok, "current.dll", "1", "1"},
                 {RowMark::Update, "tools.dll", "4", "16B"},
                 {RowMark::Update, "Corvana_version_check6", "4", "16B"},
                 {RowMark::New, "done.txt", "4", "16B"}});
    EXPECT_EQ(UpdaterCopyPath("Corvana_version_check6", documents.path(), programFolder),
              programFolder + "temp/Corvana_version_check6");

    // No copy waits: the checker's row is still to come.
    EXPECT_EQ(PendingUpdates(table, documents.path(), programFolder, checker),
              (QStringList{"tools.dll", "Corvana_version_check6"}));
    // A copy other than its row says.
    ASSERT_TRUE(QDir().mkpath(programFolder + "temp"));
    WriteFile(programFolder + "temp/Corvana_version_check6", "old!");
    EXPECT_EQ(PendingUpdates(table, documents.path(), programFolder, checker),
              (QStringList{"tools.dll", "Corvana_version_check6"}));
    // The checked copy waits for the next start.
    WriteFile(programFolder + "temp/Corvana_version_check6", "new!");
    EXPECT_EQ(PendingUpdates(table, documents.path(), programFolder, checker),
              QStringList{"tools.dll"});
    // Another program's row of that file is no copy of the running checker.
    EXPECT_EQ(PendingUpdates(table, documents.path(), programFolder, programFolder + "other"),
              (QStringList{"tools.dll", "Corvana_version_check6"}));
}

}  // namespace
}  // namespace corvana
