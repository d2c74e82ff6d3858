// The download list's look-up by archive name: letter case ignored, first entry, after clear.
#include "program/download/download_list.h"

#include <gtest/gtest.h>

namespace corvana {
namespace {

TEST(TDownloadList, IndexOfIgnoresLetterCaseAndFollowsClear) {
    TDownloadList list;
    list.append("Tools.ZIP", nullptr);
    list.append("docs.zip", nullptr);
    list.append("TOOLS.zip", nullptr);  // the builder never adds a name twice; the first counts
    EXPECT_EQ(list.indexOf("tools.zip"), 0);
    EXPECT_EQ(list.indexOf("DOCS.ZIP"), 1);
    EXPECT_EQ(list.indexOf("docs"), -1);
    list.clear();
    EXPECT_TRUE(list.isEmpty());
    EXPECT_EQ(list.indexOf("tools.zip"), -1);
    list.append("docs.zip", nullptr);
    EXPECT_EQ(list.indexOf("Docs.Zip"), 0);
}

}  // namespace
}  // namespace corvana
