/*
 * Runs a small table of bodies through ArchiveContentCheck, fed in pieces, and compares the byte
 * count and the verdict with what a release manifest line allows.
 */
#include "program/download/archive_content_check.h"

#include <gtest/gtest.h>

namespace corvana {
namespace {

TEST(ArchiveContentCheck, TheBodyMustBeTheReleasesArchiveByteForByte) {
    const QByteArray archive = "PK archive bytes";
    QByteArray swapped = archive;
    std::swap(swapped[3], swapped[4]);  // the same size and byte sum
    const ReleaseItem line{QStringLiteral("tools.zip"), static_cast<std::uint64_t>(archive.size()),
                           Sha256::Of(archive)};
    // An empty verdict means the body is accepted. Where the size is wrong the verdict names the
    // size alone, although the digest would differ too; SHA-256 is named where the size matches.
    const struct {
        const char* what;
        QByteArray body;
        std::optional<ReleaseItem> line;
        QString verdict;
    } cases[] = {
        {"the archive", archive, line, {}},
        {"two bytes swapped", swapped, line,
         "the archive differs from the release manifest: SHA-256 differs"},
        {"one byte more", archive + "x", line,
         "the archive differs from the release manifest: size 17, not 16"},
        {"nothing", {}, line, "the archive differs from the release manifest: size 0, not 16"},
        {"no line", archive, std::nullopt, "tools.zip is not in the release manifest"},
    };
    for (const auto& c : cases) {
        ArchiveContentCheck check(QStringLiteral("tools.zip"), c.line);
        // Fed piece by piece, as the body arrives.
        for (qsizetype at = 0; at < c.body.size(); at += 5) {
            // The 16-byte body goes in as 5, 5, 5 and 1 bytes. The empty body never enters the
            // loop, so its verdict must come out without a single add().
            check.add(
                QByteArrayView(c.body).sliced(at, std::min<qsizetype>(5, c.body.size() - at)));
        }
        EXPECT_EQ(check.added(), static_cast<std::uint64_t>(c.body.size())) << c.what;
        EXPECT_EQ(check.verdict(), c.verdict) << c.what;
    }
}

}  // namespace
}  // namespace corvana
