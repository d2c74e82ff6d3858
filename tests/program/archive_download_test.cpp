/*
 * Checks the byte limit derived from an archive's catalogue size and the URL built from a base
 * address and a file name.
 */
#include "program/download/archive_download.h"

#include <gtest/gtest.h>

namespace corvana {
namespace {

constexpr std::int64_t MiB = std::int64_t{1} << 20;
constexpr std::int64_t GiB4 = std::int64_t{4} << 30;

TEST(DownloadBodyCapTest, TwiceTheCatalogueSizePlusOneMebibyteAtMostFourGibibytes) {
    struct Case {
        std::int64_t size, cap;
    };
    // Zero and negative sizes get the full limit. Half the limit doubles to 4 GiB and the extra
    // MiB is cut off; 1 MiB less gives 4 GiB - 2 MiB + 1 MiB. INT64_MAX cannot be doubled in 64
    // bits, so it must reach the limit without overflowing.
    for (const Case& c :
         {Case{0, GiB4}, Case{-1024, GiB4}, Case{1024, 2048 + MiB}, Case{100 * MiB, 201 * MiB},
          Case{GiB4 / 2, GiB4}, Case{GiB4 / 2 - MiB, GiB4 - MiB}, Case{GiB4, GiB4},
          Case{INT64_MAX, GiB4}}) {
        EXPECT_EQ(DownloadBodyCap(c.size), c.cap) << c.size;
    }
}

TEST(ArchiveUrlTest, TheNameIsOnePathSegmentUnderTheDownloadBase) {
    const QString base = QStringLiteral("http://127.0.0.1:8080/downloads/version6/");
    EXPECT_EQ(ArchiveUrl(base, QStringLiteral("Tools_6.0.zip")),
              u"http://127.0.0.1:8080/downloads/version6/Tools_6.0.zip");
    // The percent sign is itself encoded, so "%41" in a name becomes "%2541" and is not read back
    // as the letter A.
    EXPECT_EQ(ArchiveUrl(base, QStringLiteral("a b%41?#.zip")),
              u"http://127.0.0.1:8080/downloads/version6/a%20b%2541%3F%23.zip");
}

}  // namespace
}  // namespace corvana
