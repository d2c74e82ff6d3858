/*
 * Checks the small path helpers with fixed inputs and results: adding and dropping a trailing "/",
 * taking the file name off a path, and lowering ASCII letters.
 */
#include "core/paths.h"
#include "text/text_case.h"

#include <gtest/gtest.h>

namespace corvana {
namespace {

struct DelimiterCase {
    const char* folder;
    const char* with;
    const char* without;
};

TEST(TrailingDelimiter, AddedOnceAndDroppedToTheRoot) {
    // Adding leaves "/a/b//" alone, while dropping removes both slashes but never the root's only
    // one. A backslash does not count as a delimiter here, so "C:\x\" still gains a "/".
    const DelimiterCase cases[] = {
        {"/a/b", "/a/b/", "/a/b"},
        {"/a/b/", "/a/b/", "/a/b"},
        {"/a/b//", "/a/b//", "/a/b"},
        {"/", "/", "/"},
        {"", "/", ""},
        {"C:\\x\\", "C:\\x\\/", "C:\\x\\"},
    };
    for (const DelimiterCase& c : cases) {
        EXPECT_EQ(WithTrailingDelimiter(QString::fromUtf8(c.folder)), QString::fromUtf8(c.with))
            << c.folder;
        EXPECT_EQ(WithoutTrailingDelimiter(QString::fromUtf8(c.folder)),
                  QString::fromUtf8(c.without))
            << c.folder;
    }
}

TEST(FileNamePart, AfterTheLastSlashOfEitherKind) {
    EXPECT_EQ(FileNamePart("a\\b/c.dll"), u"c.dll");
    EXPECT_EQ(FileNamePart("sub\\x.dat"), u"x.dat");
    EXPECT_EQ(FileNamePart("plain"), u"plain");
    // A path that ends in a slash has an empty file name.
    EXPECT_EQ(FileNamePart("folder/"), u"");
}

TEST(AsciiLower, LowersOnlyAToZ) {
    // The escaped bytes are "Ä" and "Ö" in UTF-8, which must come through unchanged.
    EXPECT_EQ(AsciiLower(QString::fromUtf8("Setup.EXE \xc3\x84\xc3\x96 I")),
              QString::fromUtf8("setup.exe \xc3\x84\xc3\x96 i"));
    EXPECT_EQ(AsciiLower(QString()), QString());
}

}  // namespace
}  // namespace corvana
