// The room a step needs against what its folders' file systems have free.
#include "program/free_space_check.h"

#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <limits>

namespace corvana::testing {
namespace {

// Both directions of rounding and the change of unit are pinned at their edges: 1,048,575 bytes
// rounded down still read 1023 KB, one byte more reads 1 MB, and 1,048,577 bytes rounded up read 2
// MB.
TEST(FreeSpaceCheck, AmountsReadInKilobytesOrMegabytes) {
    const struct {
        std::int64_t bytes;
        bool roundUp;
        const char* text;
    } cases[] = {
        {0, false, "0 KB"},
        {1023, false, "0 KB"},
        {1, true, "1 KB"},
        {1024 * 1024 - 1, false, "1023 KB"},
        {1024 * 1024, false, "1 MB"},
        {1024 * 1024 + 1, true, "2 MB"},
        {22 * 1024 * 1024 + 5, false, "22 MB"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SpaceAmountText(c.bytes, c.roundUp), QString::fromLatin1(c.text)) << c.bytes;
    }
}

TEST(FreeSpaceCheck, WhatFitsPassesAndCatalogueSizesBeyondAnyDiskDoNotWrapAround) {
    const TemporaryFolder folder;
    EXPECT_EQ(FindSpaceShortfall({{folder.path(), 1}}), std::nullopt);
    EXPECT_EQ(FindSpaceShortfall({}), std::nullopt);
    const std::int64_t most = std::numeric_limits<std::int64_t>::max();
    // Were these three amounts added with 64-bit wrap-around, they would come to 3 bytes, which
    // fit, and no shortfall would be reported.
    const std::optional<SpaceShortfall> shortfall =
        FindSpaceShortfall({{folder.path(), most}, {folder.path(), most}, {folder.path(), 5}});
    ASSERT_TRUE(shortfall.has_value());
    EXPECT_EQ(shortfall->folder, folder.path());
    EXPECT_GT(shortfall->missingBytes, 0);
    EXPECT_GE(shortfall->freeBytes, 0);
}

TEST(FreeSpaceCheck, AFolderStillToBeMadeTakesItsRoomFromTheOneAboveIt) {
    const TemporaryFolder folder;
    // One byte must pass and the largest amount must fail: a check that simply ignored a folder
    // that does not exist would get the first right and the second wrong.
    EXPECT_EQ(FindSpaceShortfall({{folder.filePath("not/yet/made"), 1}}), std::nullopt);
    EXPECT_TRUE(FindSpaceShortfall(
                    {{folder.filePath("not/yet/made"), std::numeric_limits<std::int64_t>::max()}})
                    .has_value());
}

}  // namespace
}  // namespace corvana::testing
