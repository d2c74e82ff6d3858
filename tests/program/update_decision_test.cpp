/*
 * Checks how a catalogue row is judged against a local file: first the helpers that weigh
 * versions, read checksum texts, name the files to keep and print byte sums, then the decision
 * itself. The fixture writes real files into a temporary folder and its log appends to a list, so
 * a test can compare the decision and the logged line separately. Tests that run several cases on
 * one fixture clear that list before each case.
 */
#include "program/connect/update_decision.h"
#include "core/errors.h"

#include "support/temporary_folder.h"

#include <QDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace corvana {
namespace {

using testing::TemporaryFolder;

// The expected weight is a signed 32-bit number, so a large first part can make it negative.
struct WeightCase {
    const char* version;
    std::int32_t weight;
};

TEST(VersionWeight, WeighsPartsWithFloatWeightsAndWraps) {
    const WeightCase cases[] = {
        {"", 0},
        {"6", 600000000},
        {"6.1", 601000000},
        {"6.0.0.252", 600025200},
        {"6.0.2.52", 600025200},
        {"6.0.0.252.7", 600025207},
        {"6.0.0.252.7.9", 600025207},
        {"22.0.0.0", -2094967296},
        {"6.0.0. 252 ", 600025200},  // the last part is trimmed
        {"6.0.0.252a", 600000000},   // a malformed last part counts as 0
        {"6.0.0.beta", 600000000},
        {"6.0.0.", 600000000},
        {"-1", -100000000},
        {"6.0.0.99999999999", 600000000},  // beyond 32 bits: the lenient conversion fails
    };
    for (const WeightCase& c : cases) {
        EXPECT_EQ(VersionWeight(QString::fromUtf8(c.version)), c.weight) << c.version;
    }
}

// Only the last part is converted leniently. An empty, spaced, non-numeric or too large part
// before it throws, although the same text in last place would be trimmed or count as 0.
TEST(VersionWeight, MalformedEarlierPartThrows) {
    for (const char* version : {"6..0", "x.1", " 6.0", "6 .0", ".1", "99999999999.0"}) {
        EXPECT_THROW(VersionWeight(QString::fromUtf8(version)), EConvertError) << version;
    }
}

// An empty value means that the text is no checksum at all, which differs from a checksum of 0.
struct ChecksumCase {
    const char* text;
    std::optional<std::uint64_t> value;
};

TEST(CatalogueChecksumValue, ReadsHexDigitsThatFitIn64Bits) {
    // Sixteen F digits are the largest value; a 1 followed by sixteen zeros needs a 65th bit and
    // is refused. Nothing is trimmed, and neither a prefix nor a sign is accepted.
    const ChecksumCase cases[] = {
        {"3A5F21C", 0x3A5F21C},
        {"3a5f21c", 0x3A5F21C},
        {"0", 0},
        {"FFFFFFFFFFFFFFFF", 0xFFFFFFFFFFFFFFFFull},
        {"00000000000000000001", 1},  // leading zeros do not count against the 64 bits
        {"10000000000000000", std::nullopt},
        {"", std::nullopt},
        {" 3A5F21C", std::nullopt},
        {"3A5F21C ", std::nullopt},
        {"$3A5F21C", std::nullopt},
        {"0x3A", std::nullopt},
        {"-1", std::nullopt},
        {"3G", std::nullopt},
    };
    for (const ChecksumCase& c : cases) {
        EXPECT_EQ(CatalogueChecksumValue(QString::fromUtf8(c.text)), c.value) << c.text;
    }
}

// The ini rule looks at the extension in any case and with any folder, so a file just called "ini"
// is replaceable. The library is kept only when the whole text is its bare name; a folder in front
// makes it replaceable here, while FileNeedsUpdate recognises it behind a folder too.
TEST(IsReplaceable, KeepsIniFilesAndTheBareOccasionalLibrary) {
    const struct {
        const char* name;
        bool replaceable;
    } cases[] = {
        {"settings.INI", false},
        {"/opt/corvana/settings.ini", false},
        {"cv6occasional.dll", false},
        {"CV6Occasional.DLL", false},
        {"C:\\x\\cv6occasional.dll", true},
        {"/opt/corvana/cv6occasional.dll", true},
        {"corvana_version_check6.exe", true},
        {"readme", true},
        {"ini", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsReplaceable(QString::fromUtf8(c.name)), c.replaceable) << c.name;
    }
}

// A local file with the given bytes in a temporary folder; decisions log into lines.
class FileNeedsUpdateTest : public ::testing::Test {
protected:
    QString writeFile(const QString& name, const QByteArray& bytes) {
        return dir_.write(name, bytes);
    }
    // Only builds the path; nothing is created, so tests use it for files that must be missing.
    QString path(const QString& name) const { return dir_.filePath(name); }

    QStringList lines;
    // The sink holds a pointer to this fixture and writes into lines, which is declared first and
    // so outlives the log.
    RunLog log = RunLog::ToSink([this](const QString& line) { lines.append(line); });

private:
    TemporaryFolder dir_;
};

// Ten bytes "abc" + 7 x 0xFF: byte sum 0x81F, size 10.
const QByteArray TenBytes = QByteArray("abc") + QByteArray(7, '\xFF');

// The decision and the log line are expected separately because they can disagree: the line
// reports the checksum comparison alone, so an "OK" line may belong to a file that needs an
// update.
struct DecisionCase {
    const char* label;
    const char* current;
    const char* yours;
    const char* size;
    const char* checksum;
    bool needsUpdate;
    const char* logLine;  // %1 = the local path
};

TEST_F(FileNeedsUpdateTest, DecisionTableOnAnExistingFile) {
    const QString file = writeFile("tool.exe", TenBytes);
    // The bytes sum to 97 + 98 + 99 + 7 * 255 = 2079 = 0x81F. With that checksum matched, a
    // difference in weight in either direction asks for an update, even when the local file is
    // newer; a missing version weighs 0. Different texts of equal weight do not, but a size other
    // than 10 does.
    const DecisionCase cases[] = {
        {"all equal", "6.0.0.252", "6.0.0.252", "10", "81F", false,
         "  OK %1 6.0.0.252 6.0.0.252 10 81F = 00000000081F"},
        {"lower-case checksum, no versions", "", "", "10", "81f", false,
         "  OK %1   10 81f = 00000000081F"},
        {"leading zeros", "", "", "10", "000081F", false, "  OK %1   10 000081F = 00000000081F"},
        {"checksum differs", "6.0.0.252", "6.0.0.252", "10", "820", true,
         "***** %1 6.0.0.252 6.0.0.252 10 820 --DIFFERENT CHECKSUMS-- 00000000081F"},
        {"checksum with a leading space", "", "", "10", " 81F", true,
         "***** %1   10  81F --DIFFERENT CHECKSUMS-- 00000000081F"},
        {"checksum empty", "", "", "10", "", true,
         "***** %1   10  --DIFFERENT CHECKSUMS-- 00000000081F"},
        {"weights differ", "6.0.0.252", "6.0.0.250", "10", "81F", true,
         "  OK %1 6.0.0.252 6.0.0.250 10 81F = 00000000081F"},
        {"local file newer", "6.0.0.250", "6.0.0.252", "10", "81F", true,
         "  OK %1 6.0.0.250 6.0.0.252 10 81F = 00000000081F"},
        {"your version missing", "6.0.0.252", "", "10", "81F", true,
         "  OK %1 6.0.0.252  10 81F = 00000000081F"},
        {"equal weights, other texts", "6.0.0.252", "6.0.2.52", "10", "81F", false,
         "  OK %1 6.0.0.252 6.0.2.52 10 81F = 00000000081F"},
        {"size differs", "", "", "11", "81F", true, "  OK %1   11 81F = 00000000081F"},
        {"negative size", "", "", "-10", "81F", true, "  OK %1   -10 81F = 00000000081F"},
    };
    for (const DecisionCase& c : cases) {
        lines.clear();
        EXPECT_EQ(FileNeedsUpdate(file, c.current, c.yours, c.size, c.checksum, log), c.needsUpdate)
            << c.label;
        // Comparing the whole list also proves that each decision writes exactly one line.
        EXPECT_EQ(lines, QStringList{QString::fromUtf8(c.logLine).arg(file)}) << c.label;
    }
}

// Twelve digits are a minimum width: shorter sums are padded with zeros, and the fourteen digits
// of the last value are not cut.
TEST_F(FileNeedsUpdateTest, ByteSumTextGrowsPastTwelveDigits) {
    EXPECT_EQ(ByteSumText(0), "000000000000");
    EXPECT_EQ(ByteSumText(0xABCDEF), "000000ABCDEF");
    EXPECT_EQ(ByteSumText(0x1234567890ABCDull), "1234567890ABCD");
}

// Missing and empty files both have the byte sum 0. Against 1F00AB that reads as "not found";
// against a checksum of 0 the sums match and the line says OK, yet the missing file still needs an
// update.
TEST_F(FileNeedsUpdateTest, MissingAndEmptyFiles) {
    const QString empty = writeFile("empty.txt", "");
    const struct {
        QString path;
        const char* checksum;
        QString logLine;
    } cases[] = {
        {path("gone.txt"), "1F00AB", path("gone.txt") + " not found"},
        {path("gone.txt"), "0", "  OK " + path("gone.txt") + "   5 0 = 000000000000"},
        {empty, "1F00AB", empty + " not found"},
    };
    for (const auto& c : cases) {
        lines.clear();
        EXPECT_TRUE(FileNeedsUpdate(c.path, "", "", "5", c.checksum, log)) << c.checksum;
        EXPECT_EQ(lines, QStringList{c.logLine});
    }
}

TEST_F(FileNeedsUpdateTest, AFolderIsNotAFile) {
    // Without the folder the path would simply be missing, and the test would show nothing about
    // folders.
    ASSERT_TRUE(QDir(path("")).mkdir("sub.exe"));
    // The empty size would throw for an existing file whose checksum matches, so a plain true
    // shows that the folder is handled like a missing file.
    EXPECT_TRUE(FileNeedsUpdate(path("sub.exe"), "", "", "", "0", log));
    EXPECT_EQ(lines.size(), 1);
}

TEST_F(FileNeedsUpdateTest, OccasionalLibraryIsNeverComparedNorLogged) {
    for (const char* n : {"CV6OCCASIONAL.DLL", "cv6occasional.dll"}) {
        const QString name = QString::fromUtf8(n);
        const QString file = writeFile(name, "abc");
        // Even a malformed size raises nothing: nothing is computed.
        EXPECT_FALSE(FileNeedsUpdate(file, "x.y", "", "", "", log));
        // The library is left alone even where it does not exist, so a missing copy is not asked
        // for either.
        EXPECT_FALSE(FileNeedsUpdate(path("missing/") + name, "", "", "", "", log));
    }
    // A backslash separates folders here as well, although it is an ordinary character in Linux
    // file names.
    EXPECT_FALSE(FileNeedsUpdate(path("sub\\cv6occasional.dll"), "", "", "", "", log));
    EXPECT_TRUE(lines.isEmpty());
}

TEST_F(FileNeedsUpdateTest, ConversionErrorsReachTheCallerOnlyForAnExistingFile) {
    const QString file = writeFile("tool.exe", TenBytes);
    // Malformed earlier part of a version, even though the checksum already differs.
    EXPECT_THROW(FileNeedsUpdate(file, "6..0.1", "6.0.0.1", "3", "0", log), EConvertError);
    // Equal weights, then an empty or too large size.
    EXPECT_THROW(FileNeedsUpdate(file, "", "", "", "81F", log), EConvertError);
    // 2147483648 is one more than the largest signed 32-bit number.
    EXPECT_THROW(FileNeedsUpdate(file, "", "", "2147483648", "81F", log), EConvertError);
    // The line is written before the error.
    EXPECT_EQ(lines.size(), 3);
    // A missing file decides before any conversion.
    EXPECT_TRUE(FileNeedsUpdate(path("gone.exe"), "6..0.1", "", "", "0", log));
}

TEST_F(FileNeedsUpdateTest, WorkedExample) {
    // 9876000 bytes with the byte sum 0x3A5F000 = 61206528 = 9876000 * 6 + 1950528.
    const QByteArray bytes = QByteArray(1950528, '\x07') + QByteArray(9876000 - 1950528, '\x06');
    // Each byte counts 6, and 1950528 of them count one more, which brings the sum to exactly
    // 0x3A5F000. The catalogue's 3A5F21C differs from it, so the line reports the checksums even
    // though versions and size differ too.
    const QString file = writeFile("corvana6.exe", bytes);
    EXPECT_TRUE(FileNeedsUpdate(file, "6.0.0.252", "6.0.0.250", "9876543", "3A5F21C", log));
    EXPECT_EQ(lines, QStringList{"***** " + file +
                                 " 6.0.0.252 6.0.0.250 9876543 3A5F21C --DIFFERENT CHECKSUMS-- "
                                 "000003A5F000"});
}

// A default RunLog writes nowhere; the same file must still be accepted with 81F and refused with
// 820.
TEST_F(FileNeedsUpdateTest, LoggingOffChangesNoDecision) {
    const QString file = writeFile("tool.exe", TenBytes);
    EXPECT_FALSE(FileNeedsUpdate(file, "", "", "10", "81F", RunLog()));
    EXPECT_TRUE(FileNeedsUpdate(file, "", "", "10", "820", RunLog()));
}

}  // namespace
}  // namespace corvana
