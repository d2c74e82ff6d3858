/*
 * Checks how size and checksum texts become numbers and how a file row keeps both forms. One
 * function reads a whole text as a signed 64-bit number or gives none. A row keeps each cell as
 * shown, next to the numbers read from it, and the last test builds such a row from table cells in
 * HTML.
 */
#include "catalogue_page/catalogue_numbers.h"

#include "catalogue_page/URL_functions_simple.h"

#include <gtest/gtest.h>

#include <limits>

namespace corvana {
namespace {

// Nothing is skipped or clamped: a blank, a comma or a digit outside ASCII makes the whole text no
// number, and so does a value one past the maximum.
TEST(CatalogueSizeValue, ASignAndAsciiDigitsWithin64Bits) {
    const struct {
        QString text;
        std::optional<std::int64_t> value;
    } cases[] = {
        {"0", 0},
        {"9876543", 9876543},
        {"+12", 12},
        {"-10", -10},
        {"0000000000000000000000000007", 7},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"9223372036854775808", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"1,234", std::nullopt},
        {" 12", std::nullopt},
        {QString::fromUtf8("\u0661\u0662"), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CatalogueSizeValue(c.text), c.value) << c.text.toStdString();
    }
}

// The parser reads a row's numbers once, from the cells the grid shows.
TEST(CatalogueFileRow, NumbersAreReadFromTheSizeDigitsAndTheChecksum) {
    // The row picks out the digits first: "1 234 bytes" gives 1234, and "-5" loses its sign and
    // gives 5. A digit outside ASCII is not dropped like a comma; it leaves no number. Checksums
    // are unsigned hexadecimal: sixteen digits fit, seventeen do not.
    const struct {
        const char* size;
        const char* checksum;
        std::optional<std::int64_t> sizeValue;
        std::optional<std::uint64_t> checksumValue;
    } cases[] = {
        {"9,876,543", "3A5F21C", 9876543, 0x3A5F21C},
        {"1 234 bytes", "1f00ab", 1234, 0x1F00AB},
        {"", "", std::nullopt, std::nullopt},
        {"n/a", "x12", std::nullopt, std::nullopt},
        {"1\u0662", "FFFFFFFFFFFFFFFF", std::nullopt, 0xFFFFFFFFFFFFFFFFULL},
        {"-5", "10000000000000000", 5, std::nullopt},
    };
    for (const auto& c : cases) {
        const QString size = QString::fromUtf8(c.size);
        const QString checksum = QString::fromUtf8(c.checksum);
        const CatalogueFileRow row({u"a.dll", u"a.zip", u"d", u"1.0.0.0", size, checksum});
        EXPECT_EQ(row.size(), size);
        EXPECT_EQ(row.checksum(), checksum);
        EXPECT_EQ(row.sizeValue(), c.sizeValue) << c.size;
        EXPECT_EQ(row.checksumValue(), c.checksumValue) << c.checksum;
        EXPECT_EQ(row.listingText(),
                  u"a.dll\ta.zip\td\t1.0.0.0\t"_qs + size + u'\t' + checksum + u'\t');
    }
}

TEST(CatalogueFileRow, CellsOfAParsedRow) {
    CatalogueFileRows rows;
    // Size and checksum are the sixth and seventh cells; the x before them shows up in no value
    // checked here. Markup inside a cell is removed.
    ASSERT_TRUE(ReadFileRow(
        u"<td>sub\\f.exe</td><td>a.zip</td><td><b>main</b> tool</td><td>6.0.0.1</td><td>x</td>"
        u"<td>1,024</td><td>1F</td><td>later</td>"_qs,
        rows));
    ASSERT_EQ(rows.size(), 1);
    const CatalogueFileRow& row = rows.front();
    EXPECT_EQ(row.fileName(), u"sub\\f.exe");
    EXPECT_EQ(row.archive(), u"a.zip");
    EXPECT_EQ(row.description(), u"main tool");
    EXPECT_EQ(row.version(), u"6.0.0.1");
    EXPECT_EQ(row.size(), u"1,024");
    EXPECT_EQ(row.checksum(), u"1F");
    EXPECT_EQ(row.sizeValue(), 1024);
    EXPECT_EQ(row.checksumValue(), 0x1Fu);
}

}  // namespace
}  // namespace corvana
