// The update table's look-up of a row by file name: the first exact match, also after the
// table changed under it; and the texts of its cells as the grid shows them.
#include "program/connect/update_table.h"

#include <gtest/gtest.h>

namespace corvana {
namespace {

// Rows that have only a file name; all other fields keep their defaults.
QList<CatalogueRow> Named(std::initializer_list<const char*> names) {
    QList<CatalogueRow> rows;
    for (const char* name : names) {
        rows.append({.fileName = QString::fromUtf8(name)});
    }
    return rows;
}

TEST(UpdateTable, FirstRowNamedIsTheFirstExactMatchBelowTheHeader) {
    UpdateTable table;
    table.reset();  // the header row's "filename" never counts
    // Row numbers are those of the grid, where the header is row 0, so the five names take rows 1
    // to 5. The look-up for a.txt gives 2 and not 4, and an empty name finds row 1. Case and
    // trailing spaces count.
    table.setRows(Named({"", "a.txt", "b.txt", "a.txt", ""}));
    const struct {
        const char* name;
        int row;
    } cases[] = {{"a.txt", 2},   {"b.txt", 3}, {"A.TXT", -1},
                 {"a.txt ", -1}, {"", 1},      {"filename", -1}};
    for (const auto& c : cases) {
        EXPECT_EQ(table.firstRowNamed(c.name), c.row) << c.name;
    }
}

// Looks up names between the changes, so that an answer remembered from before a change would be
// caught. Naming row 1 a.txt moves the first match from 2 to 1, and renaming it to c.txt moves it
// back to 2.
TEST(UpdateTable, FirstRowNamedFollowsChangesOfNamesAndSize) {
    UpdateTable table;
    table.setRows(Named({"", "a.txt", ""}));
    ASSERT_EQ(table.firstRowNamed("a.txt"), 2);
    CatalogueRow other{.archive = "a.txt", .description = "a.txt"};  // other fields: no name
    table.setRow(1, other);
    EXPECT_EQ(table.firstRowNamed("a.txt"), 2);
    table.setRow(1, {.fileName = "a.txt"});
    EXPECT_EQ(table.firstRowNamed("a.txt"), 1);
    table.setRow(1, {.fileName = "c.txt"});
    EXPECT_EQ(table.firstRowNamed("a.txt"), 2);
    EXPECT_EQ(table.firstRowNamed("c.txt"), 1);
    table.setMark(1, RowMark::Error);  // marks leave names alone
    EXPECT_EQ(table.firstRowNamed("c.txt"), 1);
    // Replacing all rows must also forget names that are gone.
    table.setRows(Named({"c.txt"}));
    EXPECT_EQ(table.firstRowNamed("a.txt"), -1);
    table.reset();
    EXPECT_EQ(table.firstRowNamed(""), 1);  // the new rows are empty
    EXPECT_EQ(table.firstRowNamed("c.txt"), -1);
}

// Cells are addressed by column, then row: (1, 0) is the header above the file names, which stays
// empty until the first reset.
TEST(UpdateTable, StartsAsTheDesignGridAndResetsToNineColumnsAndTwentyRows) {
    UpdateTable table;
    EXPECT_EQ(table.gridColumnCount(), 10);
    EXPECT_EQ(table.gridRowCount(), 10);
    EXPECT_EQ(UpdateCellText(table, 1, 0), "");
    table.reset();
    EXPECT_EQ(table.gridColumnCount(), 9);
    EXPECT_EQ(table.gridRowCount(), 20);
    EXPECT_EQ(UpdateCellText(table, 1, 0), "filename");
    table.setRows({});  // no rows, no change
    EXPECT_EQ(table.gridRowCount(), 20);
}

TEST(UpdateCellText, MakesTheGridsTexts) {
    CatalogueRow row{.fileName = "a.dll",
                     .archive = "a.zip",
                     .description = "about a",
                     .currentVersion = "6.0.0.2",
                     .yourVersion = "6.0.0.1",
                     .zipSizeK = 1234,
                     .uncompressedSize = "99",
                     .checksum = "00ff"};
    // One text per column, in column order; the first is empty because the row has no mark yet.
    const QStringList expected{"",        "a.dll", "a.zip", "about a", "6.0.0.2",
                               "6.0.0.1", "1234K", "99",    "00ff"};
    for (int column = 0; column < UpdateColumnCount; ++column) {
        EXPECT_EQ(UpdateCellText(row, column), expected[column]) << column;
    }
    // An absent size leaves the cell blank, whereas a size of 0 is a known value and shows as 0K.
    row.zipSizeK = std::nullopt;
    EXPECT_EQ(UpdateCellText(row, ColZipSize), "");
    row.zipSizeK = 0;
    EXPECT_EQ(UpdateCellText(row, ColZipSize), "0K");
    const struct {
        RowMark mark;
        const char* text;
    } marks[] = {{RowMark::None, ""},   {RowMark::Ok, "OK"},     {RowMark::Update, "*"},
                 {RowMark::New, "new"}, {RowMark::Skip, "skip"}, {RowMark::Error, "error"}};
    for (const auto& m : marks) {
        row.mark = m.mark;
        EXPECT_EQ(UpdateCellText(row, ColMark), m.text);
    }
}

}  // namespace
}  // namespace corvana
