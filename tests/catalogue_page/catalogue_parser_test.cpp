/*
 * Checks the catalogue parser on hand-written markup, from whole pages down to the helpers that
 * clean text, strip tags, pick digits and read one row. A page goes through ParseCatalogue, which
 * returns the file rows and appends archive sizes to a list passed in; ListingTexts and Entries
 * turn both into plain values that compare exactly. Page supplies the two markers and the header
 * rows, so a case built on it needs only its own rows. Odd and broken markup has fixed results
 * too.
 */
#include "catalogue_page/URL_functions_simple.h"

#include "core/errors.h"
#include "reference/parse_outcome.h"
#include "support/test_files.h"

#include <gtest/gtest.h>

namespace corvana {
namespace {

using literal::ListingTexts;

// Fields joined as the parser writes them: each one followed by a tab.
QString Row(const QStringList& fields) {
    QString row;
    for (const QString& field : fields) {
        // An empty field still adds its tab, so a row with an empty last field differs from one
        // that lacks the field.
        row += field + u'\t';
    }
    return row;
}

// A value copy of one list entry. The defaulted comparison lets EXPECT_EQ compare whole vectors,
// so order and repeated names count.
struct ZipSize {
    QString name;
    qint64 size;
    bool operator==(const ZipSize&) const = default;
};

std::vector<ZipSize> Entries(const ZipSizeList& list) {
    std::vector<ZipSize> entries;
    for (qsizetype i = 0; i < list.count(); ++i) {
        entries.push_back({list.at(i).name, list.at(i).size->data});
    }
    return entries;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of ZipSize;
// without it a failed comparison would print the entries as raw bytes.
void PrintTo(const ZipSize& z, std::ostream* os) {
    *os << "(" << z.name.toStdString() << ", " << z.size << ")";
}

TEST(ParseCatalogue, ReadsTheWorkedExample) {
    ZipSizeList zipSizes;
    const auto rows =
        ParseCatalogue(QString::fromUtf8(testing::TestData("worked_example.htm")), zipSizes);
    ASSERT_TRUE(rows.has_value());
    EXPECT_EQ(ListingTexts(*rows),
              QStringList({
                  Row({u"corvana6.exe"_qs, u"tools.zip"_qs, u"main  program"_qs, u"6.0.0.252"_qs,
                       u"9,876,543"_qs, u"3A5F21C"_qs}),
                  Row({u"manual.chm"_qs, u"docs.zip"_qs, u"userguide"_qs, QString(),
                       u"1,234,567"_qs, u"1f00ab"_qs}),
              }));
    EXPECT_EQ(Entries(zipSizes),
              (std::vector<ZipSize>{{u"tools.zip"_qs, 12345}, {u"docs.zip"_qs, 812}}));
    // Names are looked up without regard to case, and an unknown one gives null, so the pointer is
    // checked before it is read.
    ASSERT_NE(zipSizes.find(u"DOCS.ZIP"_qs), nullptr);
    EXPECT_EQ(zipSizes.find(u"DOCS.ZIP"_qs)->data, 812);
    EXPECT_EQ(zipSizes.find(u"other.zip"_qs), nullptr);
}

// A page around a zip table body and a file table body, each after its header row.
QString Page(const QString& zipRows, const QString& fileRows) {
    // The parser passes over the header row of each table; read as a data row it would end the
    // table, since it has no td cell.
    return u"<h2>zipped files</h2><table><tr><th>a</th></tr>"_qs + zipRows +
           u"</table>(descending date order)...<table><tr><th>f</th></tr>"_qs + fileRows +
           u"</table>"_qs;
}

const QString SevenCells =
    u"<tr><td>f.exe</td><td>a.zip</td><td>d</td><td>1.0.0.0</td><td>5</td><td>10</td><td>ab</td></tr>"_qs;
// Seven cells give six fields: the fifth cell, "5", is not kept.
const QString SevenCellsRow =
    Row({u"f.exe"_qs, u"a.zip"_qs, u"d"_qs, u"1.0.0.0"_qs, u"10"_qs, u"ab"_qs});

// No value in rows means the page is refused for lack of a marker; an empty list means both
// markers were found but no file row was.
struct PageCase {
    const char* what;
    QString page;
    std::optional<QStringList> rows;
    std::vector<ZipSize> zipSizes;
};

// Markers are sought in the cleaned text, the second after the first. A line break inside one is
// dropped, which leaves "(descendingdate order)" and no match, while a doubled space shrinks to
// one and matches.
class ParseCataloguePages : public ::testing::TestWithParam<PageCase> {};

// ListingTexts passes a missing result on as no value, so refused pages are compared in the same
// way as the others.
TEST_P(ParseCataloguePages, GivesThePagesResults) {
    const PageCase& c = GetParam();
    ZipSizeList zipSizes;
    EXPECT_EQ(ListingTexts(ParseCatalogue(c.page, zipSizes)), c.rows) << c.what;
    EXPECT_EQ(Entries(zipSizes), c.zipSizes) << c.what;
}

// A td counts as a cell only in lower case and, once the text is cleaned, without attributes. With
// bgcolor in lower case the first td is lost, the cells are "", 1 and 4, and the entry is an empty
// name with size 4. With "BGCOLOR=#>" the ">" right after the "#" does not end the removal, which
// runs on to the next ">" and takes a.zip with it. What is left is a td holding another td with x,
// so the cells are x, 3 and 4.
const PageCase PageCases[] = {
    {"no zip table marker",
     u"<table><tr><th>a</th></tr><tr><td>a.zip</td><td></td><td>1</td></tr></table>(descending date order)..."_qs,
     std::nullopt,
     {}},
    {"file table marker only before the zip table marker",
     u"(descending date order)...zipped files<tr><th></th></tr><tr><td>a.zip</td><td></td><td>1</td></tr>"_qs,
     std::nullopt,
     {}},
    {"zip table marker at the very start",
     u"zipped files<tr><th></th></tr><tr><td>a.zip</td><td></td><td>7</td></tr>(descending date order)..."_qs,
     QStringList(),
     {{u"a.zip"_qs, 7}}},
    {"file table marker split by a line break",
     u"zipped files<tr><th></th></tr><tr><td>a.zip</td><td></td><td>7</td></tr>(descending\ndate order)..."_qs,
     std::nullopt,
     {}},
    {"file table marker with doubled spaces",
     u"zipped files<tr><th></th></tr><tr><td>a.zip</td><td></td><td>7</td></tr>(descending  date order)..."_qs,
     QStringList(),
     {{u"a.zip"_qs, 7}}},
    {"upper-case TD ends the table",
     Page(
         u"<tr><TD>a.zip</TD><TD></TD><TD>1</TD></tr><tr><td>b.zip</td><td></td><td>2</td></tr>"_qs,
         {}),
     QStringList(),
     {}},
    {"lower-case colour attribute is not a cell",
     Page(u"<tr><td bgcolor=#FFFFCC>a.zip</td><td></td><td>1</td><td>4</td></tr>"_qs, {}),
     QStringList(),
     {{QString(), 4}}},
    {"quoted colour is not a cell",
     Page(u"<tr><td BGCOLOR=\"#FFFFCC\">a.zip</td><td></td><td>1</td><td>4</td></tr>"_qs, {}),
     QStringList(),
     {{QString(), 4}}},
    {"colour attribute directly followed by >",
     Page(u"<tr><td BGCOLOR=#>a.zip</td><td>x</td><td>3</td><td>4</td></tr>"_qs, {}),
     QStringList(),
     {{u"x"_qs, 4}}},
    {"&nbsp without ; takes the next character",
     Page(
         {},
         u"<tr><td>a&nbspb</td><td>a.zip</td><td>d</td><td></td><td></td><td>1</td><td>c</td></tr>"_qs),
     QStringList({Row({u"a"_qs, u"a.zip"_qs, u"d"_qs, QString(), u"1"_qs, u"c"_qs})}),
     {}},
    {"zip sizes: 1.5 MB, n/a, largest",
     Page(u"<tr><td>a.zip</td><td></td><td>1.5 "
          u"MB</td></tr><tr><td>b.zip</td><td></td><td>n/a</td></tr>"
          u"<tr><td>c.zip</td><td></td><td>2147483647</td><td>9</td></tr>"_qs,
          {}),
     QStringList(),
     {{u"a.zip"_qs, 15}, {u"b.zip"_qs, 0}, {u"c.zip"_qs, 2147483647}}},
    {"zip sizes: foreign digits do not count",
     Page(u"<tr><td>a.zip</td><td></td><td>\u0663 4</td></tr>"_qs, {}),
     QStringList(),
     {{u"a.zip"_qs, 4}}},
    {"archive named twice",
     Page(
         u"<tr><td>a.zip</td><td></td><td>1</td></tr><tr><td>a.zip</td><td></td><td>2</td></tr>"_qs,
         {}),
     QStringList(),
     {{u"a.zip"_qs, 1}, {u"a.zip"_qs, 2}}},
    {"zip row with two cells appends nothing",
     Page(u"<tr><td>a.zip</td><td></td></tr><tr><td>b.zip</td><td></td><td>2</td></tr>"_qs, {}),
     QStringList(),
     {{u"b.zip"_qs, 2}}},
    {"file row with nine cells keeps seven",
     Page(
         {},
         u"<tr><td>f.exe</td><td>a.zip</td><td>d</td><td>1.0.0.0</td><td>5</td><td>10</td><td>ab</td><td>8</td><td>9</td></tr>"_qs),
     QStringList({SevenCellsRow}),
     {}},
    {"file row with six cells yields nothing",
     Page({}, u"<tr><td>f.exe</td><td>a.zip</td><td>d</td><td></td><td></td><td>10</td></tr>"_qs +
                  SevenCells),
     QStringList({SevenCellsRow}),
     {}},
    {"cell spaces kept, line break joins, other entities stay",
     Page(
         {},
         u"<tr><td> x </td><td>a\nb</td><td>&amp;</td><td></td><td></td><td>1</td><td>c</td></tr>"_qs),
     QStringList({Row({u" x "_qs, u"ab"_qs, u"&amp;"_qs, QString(), u"1"_qs, u"c"_qs})}),
     {}},
    {"spaces halved once",
     Page(
         {},
         u"<tr><td>a   b    c</td><td>z</td><td></td><td></td><td></td><td>1</td><td>c</td></tr>"_qs),
     QStringList({Row({u"a  b  c"_qs, u"z"_qs, QString(), QString(), u"1"_qs, u"c"_qs})}),
     {}},
    {"th row between blocks ends the file table",
     Page({}, SevenCells + u"<tr><th>x</th></tr>"_qs + SevenCells),
     QStringList({SevenCellsRow}),
     {}},
    {"rows of a later table are file rows",
     Page({}, SevenCells) +
         u"<table><tr><td>1</td><td>2</td><td>3</td><td>4</td><td>5</td><td>6</td><td>7</td></tr></table>"_qs,
     QStringList({SevenCellsRow, Row({u"1"_qs, u"2"_qs, u"3"_qs, u"4"_qs, u"6"_qs, u"7"_qs})}),
     {}},
    {"text between rows is ignored",
     Page({}, u"junk <b>x</b>"_qs + SevenCells + u" more junk "_qs + SevenCells),
     QStringList({SevenCellsRow, SevenCellsRow}),
     {}},
    {"tr without /tr reads nothing more",
     Page({}, SevenCells +
                  u"<tr><td>1</td><td>2</td><td>3</td><td>4</td><td>5</td><td>6</td><td>7</td>"_qs),
     QStringList({SevenCellsRow}),
     {}},
    {"td without /td ends the row, earlier cells count",
     Page(
         {},
         u"<tr><td>f.exe</td><td>a.zip</td><td>d</td><td>1.0.0.0</td><td>5</td><td>10</td><td>ab</td><td>broken</tr>"_qs +
             u"<tr><td>f.exe</td><td>a.zip</td><td>broken</tr>"_qs + SevenCells),
     QStringList({SevenCellsRow, SevenCellsRow}),
     {}},
    {"unmatched < keeps the rest of the cell",
     Page(
         {},
         u"<tr><td>a<b</td><td>x<y>z</td><td>x<a<b>y></td><td></td><td></td><td>1</td><td>c</td></tr>"_qs),
     QStringList({Row({u"a<b"_qs, u"xz"_qs, u"xy>"_qs, QString(), u"1"_qs, u"c"_qs})}),
     {}},
    {"empty file table", Page({}, {}), QStringList(), {}},
};

// A row without a td ends its table, while one with too few cells is passed over and reading goes
// on. An unclosed td ends only its row: the row with seven whole cells before the broken one
// counts, the row with two gives nothing, and the row after both is still read. Zip rows need
// three cells and take the size from the digits of the third, so "1.5 MB" gives 15 and "n/a" gives
// 0.
INSTANTIATE_TEST_SUITE_P(EdgeCases, ParseCataloguePages, ::testing::ValuesIn(PageCases));

TEST(ParseCatalogue, ZipSizeBeyondInt32ThrowsAndAppendsNothing) {
    // The digits 2147483648 are one past the largest signed 32-bit value. The valid a.zip row
    // comes first, and its entry must not be left behind when the later row throws.
    const QString page = Page(
        u"<tr><td>a.zip</td><td></td><td>5</td></tr><tr><td>b.zip</td><td></td><td>2,147,483,648K</td></tr>"_qs,
        SevenCells);
    ZipSizeList zipSizes;
    // An entry from before the call must survive the throw, which tells an untouched list from a
    // cleared one.
    zipSizes.append(u"kept.zip"_qs, 1);
    EXPECT_THROW(ParseCatalogue(page, zipSizes), EConvertError);
    EXPECT_EQ(Entries(zipSizes), (std::vector<ZipSize>{{u"kept.zip"_qs, 1}}));
}

TEST(ParseCatalogue, LeadingZerosDoNotOverflow) {
    ZipSizeList zipSizes;
    // The limit is on the value, not on the number of digits: these 24 digits still make
    // 2147483647, the largest size accepted.
    ParseCatalogue(
        Page(u"<tr><td>a.zip</td><td></td><td>000000000000002147483647</td></tr>"_qs, {}),
        zipSizes);
    EXPECT_EQ(Entries(zipSizes), (std::vector<ZipSize>{{u"a.zip"_qs, 2147483647}}));
}

struct TextCase {
    const char* what;
    QString input;
    QString expected;
};

class CleanCatalogueTextCases : public ::testing::TestWithParam<TextCase> {};

TEST_P(CleanCatalogueTextCases, Cleans) {
    EXPECT_EQ(CleanCatalogueText(GetParam().input), GetParam().expected) << GetParam().what;
}

// Pairs of spaces shrink to one in a single pass, so three and four spaces both leave two. The
// colour filter runs before the one for "&nbsp" and is not run again, so an attribute that forms
// only when "&nbsp;" goes stays in the text. Within one filter the search does see joined text:
// "&nb&nbsp;sp;x" becomes "&nbsp;x" and then "x". A removal also trims characters up to code 32
// from both ends; the no-break space, code 160, stays.
INSTANTIATE_TEST_SUITE_P(
    Steps, CleanCatalogueTextCases,
    ::testing::Values(
        TextCase{"controls dropped", u"a\tb\r\nc\x01"_qs, u"abc"_qs},
        TextCase{"no removal, no trim", u"  a  "_qs, u" a "_qs},
        TextCase{"three and four spaces become two", u"a   b    c"_qs, u"a  b  c"_qs},
        TextCase{"colour attribute", u"<td BGCOLOR=#FFFFCC>x"_qs, u"<td>x"_qs},
        TextCase{"colour without >", u"<td BGCOLOR=#FFF"_qs, u"<td"_qs},
        TextCase{"removal trims the whole text", u"  &nbsp;x &nbsp; "_qs, u"x"_qs},
        TextCase{"trim exposes only code 32 and below", u"&nbsp;\u00A0x"_qs, u"\u00A0x"_qs},
        TextCase{"removal joins a new filter", u"&nb&nbsp;sp;x"_qs, u"x"_qs},
        TextCase{"kind 1 takes any next character", u"<STRONG<STRONG>>a"_qs, u"STRONG>>a"_qs},
        TextCase{"a later filter's removal may reveal an earlier one", u"a BGCOL&nbsp;OR=#1>"_qs,
                 u"a BGCOLOR=#1>"_qs},
        TextCase{"filter at the very end", u"x&nbsp"_qs, u"x"_qs},
        TextCase{"two colour attributes", u" BGCOLOR=#1> BGCOLOR=#2>"_qs, u">>"_qs}));

class StripTagsCases : public ::testing::TestWithParam<TextCase> {};

TEST_P(StripTagsCases, Strips) {
    EXPECT_EQ(StripTags(GetParam().input), GetParam().expected) << GetParam().what;
}

// A tag runs from a "<" to the next ">", whatever lies between, so in the nested case the second
// "<" goes with the first and the last ">" stays as text. A "<" with no ">" after it stays, with
// what follows it.
INSTANTIATE_TEST_SUITE_P(Steps, StripTagsCases,
                         ::testing::Values(TextCase{"plain", u"a b"_qs, u"a b"_qs},
                                           TextCase{"tags", u"<b>a</b> <i>b</i>"_qs, u"a b"_qs},
                                           TextCase{"nested <", u"x<a<b>y>"_qs, u"xy>"_qs},
                                           TextCase{"lone >", u"a>b"_qs, u"a>b"_qs},
                                           TextCase{"unmatched <", u"a<b>c<d"_qs, u"ac<d"_qs},
                                           TextCase{"empty", QString(), QString()}));

TEST(AsciiDigitsOnly, KeepsOnlyAsciiDigits) {
    // The Arabic-Indic three and the full-width one are digits to Unicode but must be dropped,
    // which leaves 123459.
    EXPECT_EQ(AsciiDigitsOnly(u"12,345K \u0663\uFF11 9"_qs), u"123459"_qs);
    EXPECT_EQ(AsciiDigitsOnly(u"n/a"_qs), QString());
}

TEST(ReadRow, FalseWithoutCells) {
    ZipSizeList zipSizes;
    CatalogueFileRows rows;
    // The result tells whether a td was found at all; false is what ends a table.
    EXPECT_FALSE(ReadZipSizeRow(u"<th>a</th>"_qs, zipSizes));
    EXPECT_FALSE(ReadFileRow(u"<TD>a</TD>"_qs, rows));
    // An unclosed cell or too short a row still returns true, so the table goes on, yet adds
    // nothing, as the two checks at the end show.
    EXPECT_TRUE(ReadZipSizeRow(u"<td>a"_qs, zipSizes));
    EXPECT_TRUE(ReadFileRow(u"<td>a</td>"_qs, rows));
    EXPECT_EQ(zipSizes.count(), 0);
    EXPECT_TRUE(rows.isEmpty());
}

}  // namespace
}  // namespace corvana
