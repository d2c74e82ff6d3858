// The page writer against the parser: whatever passes the cell check is read back unchanged.
#include "catalogue_page/catalogue_page_writer.h"
#include "catalogue_page/URL_functions_simple.h"
#include "catalogue_page/catalogue_encoding.h"
#include "reference/parse_outcome.h"

#include <gtest/gtest.h>

namespace corvana {
namespace {

TEST(CataloguePageWriter, ParserReadsBackEveryCellThatPassesTheCheck) {
    // The second size is one byte past 1234 KB, 1263617 bytes, so it must come back as 1235, while
    // 0 must stay 0.
    const QList<PageArchive> archives = {{"tools.zip", 0}, {"docs & more.zip", 1024 * 1234 + 1}};
    // Between them the cells hold a lone ">", an entity that must stay undecoded, a backslash,
    // spaces at both ends, empty cells and letters outside ASCII.
    const QList<PageFile> files = {
        {"corvana6.exe", "tools.zip", "main > side &amp; more", "6.0.0.252", "2026-12-22", 9876543,
         0x3A5F21C},
        {"manual\\gu\u00efde.chm", "docs & more.zip", " leading and trailing ", "", "", 0, 0},
        {"\u6587\u4ef6.txt", "docs & more.zip", "", "", "2026-01-01", 1023, 0xFFFFFFFFFFULL},
    };
    // The round trip holds only for cells the check passes, so a sample it refuses stops the test
    // here instead of showing up later as a parser difference.
    for (const PageFile& file : files) {
        for (const QString& text : {file.name, file.archive, file.description}) {
            ASSERT_EQ(PageCellProblem(text), QString()) << text.toStdString();
        }
    }
    ZipSizeList zipSizes;
    const std::optional<CatalogueFileRows> rows =
        ParseCatalogue(DecodeCatalogueBody(WriteCataloguePage(archives, files), {}), zipSizes);
    ASSERT_TRUE(rows);
    ASSERT_EQ(zipSizes.count(), 2);
    EXPECT_EQ(zipSizes.at(0).name, "tools.zip");
    EXPECT_EQ(zipSizes.at(0).size->data, 0);
    EXPECT_EQ(zipSizes.at(1).name, "docs & more.zip");
    EXPECT_EQ(zipSizes.at(1).size->data, 1235);  // rounded up
    // The date is written but not kept by the parser: the third row goes from its empty version
    // straight to 1,023. Sizes come back with thousands separators, the last number as upper-case
    // hex.
    EXPECT_EQ(literal::ListingTexts(*rows),
              QStringList({
                  "corvana6.exe\ttools.zip\tmain > side &amp; more\t6.0.0.252\t9,876,543\t"
                  "3A5F21C\t",
                  "manual\\gu\u00efde.chm\tdocs & more.zip\t leading and trailing \t\t0\t0\t",
                  "\u6587\u4ef6.txt\tdocs & more.zip\t\t\t1,023\tFFFFFFFFFF\t",
              }));
}

struct CellCase {
    const char* text;
    const char* problem;
};

TEST(CataloguePageWriter, CellCheckNamesWhatThePageCannotCarry) {
    // An empty problem means the cell may be written. Where two rules could apply, the case fixes
    // which is named: a tab is not called a control character, and the closing STRONG tag is
    // refused for its "<". The DEL literal is split because the hex escape would otherwise take
    // the b as a further digit.
    const CellCase cases[] = {
        {"a<b", "a \"<\""},
        {"a\tb", "a tab"},
        {"a\nb", "a control character"},
        {"a\x7f"
         "b",
         ""},  // DEL is above the parser's control range
        {"a  b", "two spaces in a row"},
        {"a b c", ""},
        {"x&nbsp;y", "\"&nbsp\""},
        {"x BGCOLOR=#fff", "\" BGCOLOR=#\""},
        {"the zipped files", "a marker of the page"},
        {"(descending date order)...", "a marker of the page"},
        {"</STRONG>", "a \"<\""},
        {"", ""},
    };
    for (const CellCase& cell : cases) {
        EXPECT_EQ(PageCellProblem(QString::fromUtf8(cell.text)), QString::fromUtf8(cell.problem))
            << cell.text;
    }
}

TEST(CataloguePageWriter, KilobytesRoundUp) {
    EXPECT_EQ(KilobytesRoundedUp(0), 0u);
    EXPECT_EQ(KilobytesRoundedUp(1), 1u);
    EXPECT_EQ(KilobytesRoundedUp(1024), 1u);
    EXPECT_EQ(KilobytesRoundedUp(1025), 2u);
    // 5 GiB is 5368709120 bytes, beyond 32 bits, and must give 5242880 without being cut.
    EXPECT_EQ(KilobytesRoundedUp(std::uint64_t{5} << 30), std::uint64_t{5} << 20);
}

}  // namespace
}  // namespace corvana
