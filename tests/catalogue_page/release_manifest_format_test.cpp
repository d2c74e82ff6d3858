// The release manifest's contract: what the maker's tool writes reads back, and every other form
// is refused with its line.
#include "catalogue_page/release_manifest_format.h"

#include <gtest/gtest.h>

namespace corvana {
namespace {

// A SHA-256 digest is 32 raw bytes in memory and 64 lower-case hex digits in the manifest. kHex is
// built from kDigest, so it must stay below it.
const QByteArray kDigest(32, '\xab');
const QByteArray kHex = kDigest.toHex();

// Covers names with a space, a backslash and a letter outside ASCII, a size of 0 and one beyond 32
// bits. The rollout stays unset.
ReleaseManifest Sample() {
    ReleaseManifest manifest;
    manifest.serial = 1766654000;
    manifest.expires = QDateTime(QDate(2027, 12, 25), QTime(9, 13, 7), Qt::UTC);
    manifest.page = {QStringLiteral("corvana_versions.htm"), 650, kDigest};
    manifest.archives = {{QStringLiteral("docs.zip"), 224, kDigest},
                         {QStringLiteral("tools 2.zip"), 0, QByteArray(32, '\0')}};
    manifest.files = {{QStringLiteral("read me.txt"), 4, kDigest},
                      {QStringLiteral("caf\u00e9\\x.bin"), 18446744073709, kDigest}};
    return manifest;
}

TEST(ReleaseManifestFormat, WritesTheDocumentedLines) {
    const QByteArray bytes = WriteReleaseManifest(Sample());
    // The name comes last on its line, so it can hold spaces without quotes. Digests are written
    // as hex and names as UTF-8, where the accented e takes the two bytes c3 a9.
    EXPECT_EQ(bytes,
              "corvana-release 1\n"
              "serial 1766654000\n"
              "expires 2027-12-25T09:13:07Z\n"
              "page 650 " +
                  kHex +
                  " corvana_versions.htm\n"
                  "archive 224 " +
                  kHex +
                  " docs.zip\n"
                  "archive 0 " +
                  QByteArray(64, '0') +
                  " tools 2.zip\n"
                  "file 4 " +
                  kHex +
                  " read me.txt\n"
                  "file 18446744073709 " +
                  kHex + " caf\xc3\xa9\\x.bin\n");
}

TEST(ReleaseManifestFormat, ReadsBackAndLooksItemsUpByExactName) {
    QString problem;
    const std::optional<ReleaseManifest> read =
        ParseReleaseManifest(WriteReleaseManifest(Sample()), problem);
    ASSERT_TRUE(read) << problem.toStdString();
    EXPECT_EQ(read->serial, 1766654000);
    EXPECT_EQ(read->expires, Sample().expires);
    EXPECT_EQ(read->page.size, 650u);
    EXPECT_EQ(read->page.sha256, kDigest);
    ASSERT_EQ(read->archives.size(), 2);
    ASSERT_EQ(read->files.size(), 2);
    const ReleaseItem* file = read->file(QStringLiteral("caf\u00e9\\x.bin"));
    // A look-up gives null for a name that is not listed, hence the check before the size is read.
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->size, 18446744073709u);
    EXPECT_EQ(read->archive(QStringLiteral("tools 2.zip"))->size, 0u);
    // Look-ups heed case, and archives and files are searched apart: docs.zip is listed, but not
    // as a file.
    EXPECT_EQ(read->archive(QStringLiteral("DOCS.ZIP")), nullptr);
    EXPECT_EQ(read->file(QStringLiteral("docs.zip")), nullptr);
    // A copy keeps its look-ups.
    const ReleaseManifest copy = *read;
    EXPECT_NE(copy.file(QStringLiteral("read me.txt")), nullptr);
}

TEST(ReleaseManifestFormat, ARolloutLineStandsBeforeThePageAndReadsBack) {
    ReleaseManifest manifest = Sample();
    EXPECT_FALSE(WriteReleaseManifest(manifest).contains("rollout"));  // for everyone at once
    manifest.rollout = ReleaseRollout{QDateTime(QDate(2027, 1, 4), QTime(8, 0, 5), Qt::UTC), 7};
    const QByteArray bytes = WriteReleaseManifest(manifest);
    // The place between the expires line and the page line is fixed; a rollout after the page is
    // among the refusals below. Month, day and hour are padded to two digits, while the day count
    // 7 is not.
    EXPECT_TRUE(
        bytes.contains("expires 2027-12-25T09:13:07Z\nrollout 2027-01-04T08:00:05Z 7\npage "));
    QString problem;
    const std::optional<ReleaseManifest> read = ParseReleaseManifest(bytes, problem);
    ASSERT_TRUE(read) << problem.toStdString();
    EXPECT_EQ(read->rollout, manifest.rollout);
    EXPECT_EQ(read->files.size(), 2);
    // A manifest without a rollout line reads back with no value rather than with some default.
    EXPECT_FALSE(ParseReleaseManifest(WriteReleaseManifest(Sample()), problem)->rollout);
}

TEST(ReleaseManifestFormat, OtherFormsAreRefusedWithTheirLine) {
    const QByteArray head = "corvana-release 1\nserial 5\nexpires 2027-01-31T00:00:00Z\n";
    const QByteArray page = "page 1 " + kHex + " corvana_versions.htm\n";
    const struct {
        const char* what;
        QByteArray bytes;
        const char* problem;
    } cases[] = {
        {"empty", "", "line 1: the manifest ends before its page line"},
        {"another version", "corvana-release 2\nserial 5\nexpires 2027-01-31T00:00:00Z\n" + page,
         "line 1:"},
        {"no serial", "corvana-release 1\nexpires 2027-01-31T00:00:00Z\n" + page + page, "line 2:"},
        {"a signed serial", "corvana-release 1\nserial -5\nexpires 2027-01-31T00:00:00Z\n" + page,
         "line 2:"},
        {"a serial beyond 2^63",
         "corvana-release 1\nserial 9223372036854775808\nexpires "
         "2027-01-31T00:00:00Z\n" +
             page,
         "line 2:"},
        {"a leading zero", "corvana-release 1\nserial 05\nexpires 2027-01-31T00:00:00Z\n" + page,
         "line 2:"},
        {"a local time", "corvana-release 1\nserial 5\nexpires 2027-01-31T00:00:00\n" + page,
         "line 3:"},
        {"an impossible date", "corvana-release 1\nserial 5\nexpires 2027-02-30T00:00:00Z\n" + page,
         "line 3:"},
        {"no page line", head + "archive 1 " + kHex + " a.zip\n", "line 4:"},
        {"two spaces", head + "page 1  " + kHex + " corvana_versions.htm\n", "line 4:"},
        {"upper-case hex", head + "page 1 " + kHex.toUpper() + " corvana_versions.htm\n",
         "line 4:"},
        {"a short digest", head + "page 1 " + kHex.chopped(2) + " corvana_versions.htm\n",
         "line 4:"},
        {"no name", head + "page 1 " + kHex + " \n", "line 4:"},
        {"a size beyond 2^63", head + "page 9223372036854775808 " + kHex + " p\n", "line 4:"},
        {"a carriage return", head + "page 1 " + kHex + " corvana_versions.htm\r\n", "line 4:"},
        {"no last line end", head + "page 1 " + kHex + " corvana_versions.htm", "line 4:"},
        {"not UTF-8", head + page + "file 1 " + kHex + " caf\xe9\n", "line 5:"},
        {"an archive after a file",
         head + page + "file 1 " + kHex + " a.txt\narchive 1 " + kHex + " a.zip\n", "line 6:"},
        {"an archive twice",
         head + page + "archive 1 " + kHex + " a.zip\narchive 2 " + kHex + " A.ZIP\n",
         "line 6: \"A.ZIP\" is listed twice (first on line 5)"},
        {"an unknown line", head + page + "signature x\n", "line 5:"},
        {"a rollout of no days", head + "rollout 2027-01-01T00:00:00Z 0\n" + page, "line 4:"},
        {"a rollout past its most days", head + "rollout 2027-01-01T00:00:00Z 3651\n" + page,
         "line 4:"},
        {"a rollout in local time", head + "rollout 2027-01-01T00:00:00 3\n" + page, "line 4:"},
        {"a rollout without days", head + "rollout 2027-01-01T00:00:00Z\n" + page, "line 4:"},
        {"a rollout without a page", head + "rollout 2027-01-01T00:00:00Z 3\n",
         "line 5: the manifest ends before its page line"},
        {"a rollout after the page", head + page + "rollout 2027-01-01T00:00:00Z 3\n", "line 5:"},
        {"a second rollout",
         head + "rollout 2027-01-01T00:00:00Z 3\nrollout 2027-01-01T00:00:00Z 3\n" + page,
         "line 5:"},
        {"a blank line", head + page + "\n", "line 5:"},
        {"larger than 1 MiB", head + page + QByteArray(kReleaseManifestLimit, 'x') + '\n',
         "larger than 1 MiB"},
    };
    for (const auto& c : cases) {
        // A new string for each case, so a message left by the one before cannot satisfy this one.
        QString problem;
        EXPECT_FALSE(ParseReleaseManifest(c.bytes, problem)) << c.what;
        EXPECT_TRUE(problem.startsWith(QLatin1StringView(c.problem)))
            << c.what << ": " << problem.toStdString();
    }
}

TEST(ReleaseManifestFormat, ReadsAManifestOfItsLargestSize) {
    // Many short lines up to the cap: read whole, each name found.
    ReleaseManifest manifest = Sample();
    // The sample's own items go, so the files are f0.bin to f8999.bin and each size equals the
    // number in its name.
    manifest.archives.clear();
    manifest.files.clear();
    for (int i = 0; manifest.files.size() < 9000; ++i) {
        manifest.files.append(
            {QStringLiteral("f%1.bin").arg(i), static_cast<std::uint64_t>(i), kDigest});
    }
    const QByteArray bytes = WriteReleaseManifest(manifest);
    // Past the limit the parser would refuse the text and the look-up would not be tried. The
    // longest file line takes 85 bytes, so 9000 of them need at most 765000, which leaves room
    // inside 1 MiB.
    ASSERT_LE(bytes.size(), kReleaseManifestLimit);
    QString problem;
    const std::optional<ReleaseManifest> read = ParseReleaseManifest(bytes, problem);
    ASSERT_TRUE(read) << problem.toStdString();
    EXPECT_EQ(read->files.size(), 9000);
    // The last name must lead to its own item, as no other file has the size 8999.
    EXPECT_EQ(read->file(QStringLiteral("f8999.bin"))->size, 8999u);
}

}  // namespace
}  // namespace corvana
