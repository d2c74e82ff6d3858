/*
 * Lowers the soft open-file limit to 256 in an inner scope, calls the raising function there, and
 * expects the soft limit to equal the hard limit that was read beforehand.
 */
#include "platform/open_file_limit.h"

#include "support/soft_open_file_limit.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

namespace corvana {
namespace {

using testing::SoftOpenFileLimit;

TEST(OpenFileLimitTest, RaisesTheSoftLimitToTheHardOne) {
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    {
        const SoftOpenFileLimit lowered(256);
        ASSERT_TRUE(lowered.set());
        ASSERT_TRUE(RaiseOpenFileLimit());
        rlimit raised{};
        ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &raised), 0);
        EXPECT_EQ(raised.rlim_cur, before.rlim_max);
    }
}

}  // namespace
}  // namespace corvana
