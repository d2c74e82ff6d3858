// The update table's look-up of a row by file name: the first exact match, also after the
// table changed under it.
#include "program/update_table.h"

#include <gtest/gtest.h>

namespace corvana {
namespace {

TEST(UpdateTable, FirstRowNamedIsTheFirstExactMatchBelowTheHeader) {
    UpdateTable table;
    table.setGridSize(3, 6);
    table.setCell(1, 0, "a.txt");  // the header row never counts
    table.setCell(1, 2, "a.txt");
    table.setCell(1, 3, "b.txt");
    table.setCell(1, 4, "a.txt");
    const struct {
        const char* name;
        int row;
    } cases[] = {{"a.txt", 2}, {"b.txt", 3}, {"A.TXT", -1}, {"a.txt ", -1}, {"", 1}};
    for (const auto& c : cases) {
        EXPECT_EQ(table.firstRowNamed(c.name), c.row) << c.name;
    }
}

TEST(UpdateTable, FirstRowNamedFollowsChangesOfNamesAndSize) {
    UpdateTable table;
    table.setGridSize(3, 4);
    table.setCell(1, 2, "a.txt");
    ASSERT_EQ(table.firstRowNamed("a.txt"), 2);
    table.setCell(0, 1, "a.txt");  // another column: no name
    table.setCell(2, 1, "a.txt");
    EXPECT_EQ(table.firstRowNamed("a.txt"), 2);
    table.setCell(1, 1, "a.txt");
    EXPECT_EQ(table.firstRowNamed("a.txt"), 1);
    table.setCell(1, 1, "c.txt");
    EXPECT_EQ(table.firstRowNamed("a.txt"), 2);
    EXPECT_EQ(table.firstRowNamed("c.txt"), 1);
    table.setGridSize(3, 2);
    EXPECT_EQ(table.firstRowNamed("a.txt"), -1);
    table.setGridSize(3, 3);
    EXPECT_EQ(table.firstRowNamed(""), 2);  // the new row is empty
    table.setGridSize(0, 3);
    EXPECT_EQ(table.firstRowNamed("c.txt"), -1);
}

}  // namespace
}  // namespace corvana
