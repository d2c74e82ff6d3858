/*
 * Checks how the rows of a catalogue page become the update table and how they are then marked
 * against the files on disk. FillUpdateTable takes rows split into cells and adds archive sizes
 * and the versions of installed files; MarkUpdateRows compares named rows with their files and
 * sets the marks; LoadAndCompareCatalogue goes the whole way from the page's HTML. Row 0 of the
 * table is the header, so file rows start at 1. The files compared are made in temporary folders,
 * and RecordingSizer takes the place of the view.
 */
#include "program/connect/catalogue_table.h"
#include "catalogue_page/URL_functions_simple.h"
#include "core/errors.h"
#include "support/pe_fixtures.h"
#include "support/temporary_folder.h"
#include "support/test_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace corvana {
namespace {

// Records what the table logic asks of a view.
class RecordingSizer : public ColumnSizer {
public:
    // Column -1 stands for the reset, a number no real column has, so one list keeps both kinds of
    // call in order.
    void resetMarkColumn() override { calls.push_back({-1, QStringLiteral("reset")}); }
    void widen(int column, const QString& text) override { calls.push_back({column, text}); }
    std::vector<std::pair<int, QString>> calls;
};

using testing::TemporaryFolder;
using testing::TestData;
using testing::WriteFile;

// File rows of tab-terminated cells, as the maker's tool lists them: the text after the last
// tab is no cell, missing cells are empty, cells past the sixth are dropped.
CatalogueFileRows FileRows(const QStringList& texts) {
    CatalogueFileRows rows;
    for (const QString& text : texts) {
        std::array<QStringView, CatalogueFileRow::CellCount> cells{};
        QStringView rest(text);
        for (QStringView& cell : cells) {
            // A cell ends only at a tab: a text with two tabs gives two cells, then the third
            // search finds none and the other four stay empty.
            const qsizetype tab = rest.indexOf(u'\t');
            if (tab < 0) {
                break;
            }
            cell = rest.first(tab);
            rest = rest.sliced(tab + 1);
        }
        rows.append(CatalogueFileRow(cells));
    }
    return rows;
}

QStringList Row(const UpdateTable& table, int row) {
    QStringList cells;
    for (int column = 0; column < table.gridColumnCount(); ++column) {
        cells << UpdateCellText(table, column, row);
    }
    return cells;
}

TEST(ResetUpdateTable, NineColumnsTwentyEmptyRowsAndHeaders) {
    UpdateTable table;
    // More rows than the reset leaves, with text at list index 4. That is table row 5, as row 0 is
    // the header, and row 5 is checked to be empty below.
    QList<CatalogueRow> leftOver(39);
    leftOver[4].fileName = "left over";
    table.setRows(leftOver);
    ResetUpdateTable(table);
    EXPECT_EQ(table.gridColumnCount(), 9);
    EXPECT_EQ(table.gridRowCount(), 20);
    EXPECT_EQ(Row(table, 0), (QStringList{"", "filename", "in", "description", "current", "yours",
                                          "zip size", "uncompressed size", "checksum"}));
    EXPECT_EQ(Row(table, 5), QStringList(9, QString()));
}

// Separators and points are dropped, not interpreted, so 1.5 gives 15. Digits of other scripts
// stay as they are instead of turning into 0 to 9.
TEST(DigitsOnly, KeepsDecimalDigitsOfAnyScript) {
    const struct {
        QString text;
        QString digits;
    } cases[] = {
        {"9,876,543", "9876543"},
        {"1.5 MB", "15"},
        {"n/a", ""},
        {"", ""},
        {QString::fromUtf8("\u0661\u0662x3"), QString::fromUtf8("\u0661\u06623")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DigitsOnly(c.text), c.digits) << c.text.toStdString();
    }
}

TEST(LocalPathOf, AddsTheDelimiterAndTurnsBackslashes) {
    EXPECT_EQ(LocalPathOf("/opt/c", "a.txt"), "/opt/c/a.txt");
    EXPECT_EQ(LocalPathOf("/opt/c/", "help\\guide.chm"), "/opt/c/help/guide.chm");
}

// Sorting by character code would put B.txt and C.txt before a.txt. The locale is named so that
// the order does not depend on the machine's settings.
TEST(SortCatalogueRows, IgnoresLetterCase) {
    QStringList rows{"B.txt\tx\t", "a.txt\tx\t", "C.txt\tx\t", "b.dll\tx\t"};
    SortCatalogueRows(rows, QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(rows, (QStringList{"a.txt\tx\t", "b.dll\tx\t", "B.txt\tx\t", "C.txt\tx\t"}));
}

class FillUpdateTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetUpdateTable(table);
        // Sizes are looked up without regard to case, so tools.zip in a row finds this entry and
        // shows 12345K, not the 1 of the next.
        zipSizes.append("Tools.ZIP", 12345);
        zipSizes.append("tools.zip", 1);  // a second entry of one name: the first counts
        zipSizes.append("docs.zip", 812);
    }
    TemporaryFolder program;
    UpdateTable table;
    ZipSizeList zipSizes;
    RecordingSizer sizer;
};

// Row 2 has no tab and so no cells at all, row 3 loses what follows its sixth cell, and none.zip,
// an archive without a known size, leaves its size column blank. The single sizer call is the
// reset of the mark column; widening is left to MarkUpdateRows.
TEST_F(FillUpdateTableTest, SplitsFieldsIntoColumns) {
    const QStringList rows{
        "corvana6.exe\ttools.zip\tmain  program\t6.0.0.252\t9,876,543\t3A5F21C\t",
        "no tab at all",
        "manual.chm\tnone.zip\tguide\t\t1 234\t1f00ab\tseven\teight\tnine\t",
        "short.txt\tdocs.zip\tafter the last tab",
    };
    FillUpdateTable(table, FileRows(rows), zipSizes, program.path(), &sizer);
    EXPECT_EQ(table.gridRowCount(), 5);
    EXPECT_EQ(Row(table, 1), (QStringList{"", "corvana6.exe", "tools.zip", "main  program",
                                          "6.0.0.252", "", "12345K", "9876543", "3A5F21C"}));
    EXPECT_EQ(Row(table, 2), QStringList(9, QString()));
    EXPECT_EQ(Row(table, 3),
              (QStringList{"", "manual.chm", "none.zip", "guide", "", "", "", "1234", "1f00ab"}));
    // A row always has its size cell now, so its archive's zip size is shown.
    EXPECT_EQ(Row(table, 4),
              (QStringList{"", "short.txt", "docs.zip", "", "", "", "812K", "", ""}));
    ASSERT_EQ(sizer.calls.size(), 1u);
    EXPECT_EQ(sizer.calls[0].first, -1);
}

// With an empty list the rows from the reset stay as they are, and even the mark column is not
// reset.
TEST_F(FillUpdateTableTest, NoRowsChangesNothing) {
    FillUpdateTable(table, {}, zipSizes, program.path(), &sizer);
    EXPECT_EQ(table.gridRowCount(), 20);
    EXPECT_TRUE(sizer.calls.empty());
}

TEST_F(FillUpdateTableTest, YoursComesFromVersionedFilesInTheProgramFolderOnly) {
    QString error;
    // The two versions differ, so the result shows which one is read: the first, 6.0.0.252.
    const QString script = testing::VersionInfoScript({6, 0, 0, 252}, {9, 9, 9, 9});
    ASSERT_FALSE(testing::BuildResourceModule(program.path(), "tool.exe", testing::PeArch::Pe32,
                                              script, &error)
                     .isEmpty())
        << error.toStdString();
    TemporaryFolder elsewhere;
    ASSERT_FALSE(testing::BuildResourceModule(elsewhere.path(), "other.dll", testing::PeArch::Pe32,
                                              script, &error)
                     .isEmpty())
        << error.toStdString();
    ASSERT_TRUE(QDir(program.path()).mkdir("sub"));
    ASSERT_TRUE(QFile::copy(program.filePath("tool.exe"), program.filePath("sub/tool.bpl")));
    ASSERT_TRUE(QFile::copy(program.filePath("tool.exe"), program.filePath("tool.res")));
    ASSERT_TRUE(QDir(program.path()).mkdir("folder.exe"));
    WriteFile(program.filePath("plain.dll"), "not a module");

    // Only the first and third row get a version. other.dll lies elsewhere, tool.res is the same
    // module under an extension that is not read, folder.exe is a folder and plain.dll is no
    // module.
    const QStringList rows{
        "tool.exe\tt.zip\t\t6.0.0.252\t1\t1\t", "other.dll\tt.zip\t\t6.0.0.252\t1\t1\t",
        "sub\\tool.bpl\tt.zip\t\t\t1\t1\t",     "tool.res\tt.zip\t\t\t1\t1\t",
        "folder.exe\tt.zip\t\t\t1\t1\t",        "plain.dll\tt.zip\t\t\t1\t1\t",
    };
    FillUpdateTable(table, FileRows(rows), zipSizes, program.path(), nullptr);
    const QStringList yours{"6.0.0.252", "", "6.0.0.252", "", "", ""};
    for (int row = 1; row <= 6; ++row) {
        EXPECT_EQ(UpdateCellText(table, ColYours, row), yours[row - 1])
            << rows[row - 1].toStdString();
    }
}

TEST_F(FillUpdateTableTest, YoursIsNeverReadOutsideTheProgramFolder) {
    QString error;
    const QString script = testing::VersionInfoScript({6, 0, 0, 252}, {9, 9, 9, 9});
    TemporaryFolder outside;
    for (const QString& folder : {program.path(), outside.path()}) {
        ASSERT_FALSE(
            testing::BuildResourceModule(folder, "tool.exe", testing::PeArch::Pe32, script, &error)
                .isEmpty())
            << error.toStdString();
    }
    // Names the outside folder by way of the parent, so with both temporary folders side by side
    // each form below leads to a real module with a version. Row 1 is the contrast that does show
    // it.
    const QString up = "../" + QFileInfo(outside.path()).fileName() + "/tool.exe";
    const QStringList rows{
        "tool.exe\tt.zip\t\t\t1\t1\t",
        up + "\tt.zip\t\t\t1\t1\t",
        QString(up).replace(u'/', u'\\') + "\tt.zip\t\t\t1\t1\t",
        outside.filePath("tool.exe") + "\tt.zip\t\t\t1\t1\t",
    };
    FillUpdateTable(table, FileRows(rows), zipSizes, program.path(), nullptr);
    EXPECT_EQ(UpdateCellText(table, ColYours, 1), "6.0.0.252");
    for (int row = 2; row <= 4; ++row) {
        EXPECT_EQ(UpdateCellText(table, ColYours, row), "") << rows[row - 1].toStdString();
    }
}

// Where several flags are set, failed comes before skipped and needsUpdate before installed;
// installed with skipped gives "skip", and no flag gives "OK". Rows 2 and 3 share a name, and only
// the first of them is marked.
TEST(SetRowMark, FlagsGiveMarksOnTheFirstExactMatch) {
    const struct {
        RowMarkFlags flags;
        const char* mark;
    } cases[] = {
        {{}, "OK"},
        {{.needsUpdate = true}, "*"},
        {{.installed = true}, "new"},
        {{.installed = true, .skipped = true}, "skip"},
        {{.failed = true}, "error"},
        {{.failed = true, .skipped = true}, "error"},
        {{.needsUpdate = true, .installed = true}, "*"},
    };
    UpdateTable table;
    ResetUpdateTable(table);
    table.setRow(2, {.fileName = "a.txt"});
    table.setRow(3, {.fileName = "a.txt"});
    for (const auto& c : cases) {
        SetRowMark(table, "a.txt", c.flags);
        EXPECT_EQ(UpdateCellText(table, ColMark, 2), c.mark);
        EXPECT_EQ(UpdateCellText(table, ColMark, 3), "");
    }
    // Neither name matches, the first because case counts here, so row 2 keeps the mark from the
    // last case above.
    SetRowMark(table, "A.TXT", {.failed = true});
    SetRowMark(table, "missing.txt", {.failed = true});
    EXPECT_EQ(UpdateCellText(table, ColMark, 2), "*");
    EXPECT_EQ(UpdateCellText(table, ColMark, 1), "");
}

// A table of file rows as FillUpdateTable leaves it: name, archive, current, size, checksum.
class MarkUpdateRowsTest : public ::testing::Test {
protected:
    void SetUp() override { ResetUpdateTable(table); }
    void setRow(int row, const QString& name, const QString& current, const QString& size,
                const QString& checksum) {
        table.setRow(row, {.fileName = name,
                           .archive = "a.zip",
                           .currentVersion = current,
                           .uncompressedSize = size,
                           .checksum = checksum});
    }
    TemporaryFolder docs;
    TemporaryFolder program;
    UpdateTable table;
    QStringList lines;
    // The sink writes to lines through the captured this, so lines is declared first and outlives
    // log.
    RunLog log = RunLog::ToSink([this](const QString& line) { lines.append(line); });
};

// A .chm or .txt file is sought in the documents folder and a name without extension in the
// program folder, so guide2.chm counts as missing although the program folder has it. Row 3 is not
// set and stays unmarked. cv6occasional.dll gets "OK" with no file and no log line, which leaves
// four lines, for rows 1, 2, 4 and 5.
TEST_F(MarkUpdateRowsTest, ComparesEachNamedRowInItsDestination) {
    // The checksum is the sum of the byte values, listed in hexadecimal: 97 + 98 + 99 = 294.
    WriteFile(docs.filePath("guide.chm"), "abc");      // 294 = 0x126
    WriteFile(program.filePath("guide2.chm"), "abc");  // not in the documents folder
    WriteFile(program.filePath("readme"), "abc");      // no extension: program folder
    ASSERT_TRUE(QDir(docs.path()).mkdir("help"));
    WriteFile(docs.filePath("help/a.txt"), "abc");
    setRow(1, "guide.chm", "", "3", "126");
    setRow(2, "guide2.chm", "", "3", "126");
    setRow(4, "readme", "", "3", "126");
    setRow(5, "help\\a.txt", "", "3", "126");
    setRow(6, "cv6occasional.dll", "", "", "");
    MarkUpdateRows(table, docs.path(), program.path() + "/", log, nullptr);
    const QStringList marks{"OK", "*", "", "OK", "OK", "OK"};
    for (int row = 1; row <= 6; ++row) {
        EXPECT_EQ(UpdateCellText(table, ColMark, row), marks[row - 1]) << row;
    }
    EXPECT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[1], docs.path() + "/guide2.chm not found");
    EXPECT_EQ(lines[3], "  OK " + docs.path() + "/help/a.txt   3 126 = 000000000126");
}

// Each row is compared by itself, but its mark goes to the first row of that name. Row 1 is thus
// set to "OK", then "*", then "OK" again; once row 3 differs too, the last decision is "*".
TEST_F(MarkUpdateRowsTest, DuplicateNamesMarkTheFirstRowWithTheLastDecision) {
    WriteFile(program.filePath("tool.res"), "abc");
    setRow(1, "tool.res", "", "3", "126");  // up to date
    setRow(2, "tool.res", "", "3", "999");  // differs
    setRow(3, "tool.res", "", "3", "126");
    MarkUpdateRows(table, docs.path(), program.path(), log, nullptr);
    EXPECT_EQ(UpdateCellText(table, ColMark, 1), "OK");
    EXPECT_EQ(UpdateCellText(table, ColMark, 2), "");
    EXPECT_EQ(UpdateCellText(table, ColMark, 3), "");
    setRow(3, "tool.res", "", "3", "999");
    MarkUpdateRows(table, docs.path(), program.path(), log, nullptr);
    EXPECT_EQ(UpdateCellText(table, ColMark, 1), "*");
}

// The "OK" is put in and measured before the file is compared, so column 0 is widened for "OK"
// although the row ends with "*". Column 3, the description, is left out.
TEST_F(MarkUpdateRowsTest, WidensEveryColumnButTheDescriptionAfterOk) {
    setRow(1, "x.res", "", "3", "0");
    CatalogueRow described = table.row(1);
    described.description = "a long description";
    table.setRow(1, described);
    RecordingSizer sizer;
    MarkUpdateRows(table, docs.path(), program.path(), log, &sizer);
    const std::vector<std::pair<int, QString>> expected{
        {0, "OK"}, {1, "x.res"}, {2, "a.zip"}, {4, ""}, {5, ""}, {6, ""}, {7, "3"}, {8, "0"}};
    EXPECT_EQ(sizer.calls, expected);
    EXPECT_EQ(UpdateCellText(table, ColMark, 1), "*");
}

// a.res is missing and gets its mark. For b.res the checksum matches, so its size is needed too,
// and the empty text does not convert: the exception leaves row 2 with the "OK" it was given at
// the start, and row 3 is not reached.
TEST_F(MarkUpdateRowsTest, AnErrorEndsTheMarkingAtItsRow) {
    WriteFile(program.filePath("b.res"), "abc");
    setRow(1, "a.res", "", "3", "0");
    setRow(2, "b.res", "", "", "126");  // exists, equal weights, empty size
    setRow(3, "c.res", "", "3", "0");
    EXPECT_THROW(MarkUpdateRows(table, docs.path(), program.path(), log, nullptr), EConvertError);
    EXPECT_EQ(UpdateCellText(table, ColMark, 1), "*");
    EXPECT_EQ(UpdateCellText(table, ColMark, 2), "OK");
    EXPECT_EQ(UpdateCellText(table, ColMark, 3), "");
}

// Names that leave their folder get "OK" like the excluded library, and nothing else: no file
// outside is read, no line logged, no "*".
TEST_F(MarkUpdateRowsTest, NamesOutsideTheFolderAreNeitherReadNorLogged) {
    TemporaryFolder outside;
    WriteFile(outside.filePath("secret.txt"), "abc");
    // The folder has to exist for a path through help/../ to lead anywhere.
    ASSERT_TRUE(QDir(docs.path()).mkdir("help"));
    const QString up = "../" + QFileInfo(outside.path()).fileName();
    const QStringList names{up + "/secret.txt",
                            QString(up + "/secret.txt").replace(u'/', u'\\'),
                            "help/../" + up + "/secret.txt",
                            outside.filePath("secret.txt"),
                            "C:\\secret.txt",
                            "help/",
                            "help\\"};
    for (int i = 0; i < names.size(); ++i) {
        setRow(i + 1, names[i], "", "3", "0");
    }
    // A name inside the folder as the contrast: its missing file gets "*" and the one log line.
    setRow(static_cast<int>(names.size()) + 1, "help/guide.txt", "", "3", "0");
    MarkUpdateRows(table, docs.path(), program.path(), log, nullptr);
    for (int row = 1; row <= names.size(); ++row) {
        EXPECT_EQ(UpdateCellText(table, ColMark, row), "OK") << names[row - 1].toStdString();
    }
    EXPECT_EQ(UpdateCellText(table, ColMark, names.size() + 1), "*");
    // The listed checksum 0 equals the zeros logged for the missing file, so the line begins with
    // "OK" while the mark is "*".
    EXPECT_EQ(lines, QStringList{"  OK " + docs.path() + "/help/guide.txt   3 0 = 000000000000"});
}

// The worked example with a first row for a file already in place, and one name in capitals:
// the table sorts by name, ignoring case.
QString ExamplePage() {
    // Each replacement does nothing if the text it looks for is not in the page. zeta.txt goes in
    // ahead of corvana6.exe and must come out last, and its archive DOCS.zip has to find the size
    // of docs.zip.
    QString page = QString::fromUtf8(TestData(QStringLiteral("worked_example.htm")));
    page.replace(QStringLiteral("<tr><td>corvana6.exe"),
                 QStringLiteral("<tr><td>zeta.txt</td><td>DOCS.zip</td><td>z</td><td></td><td></td>"
                                "<td>3</td><td>126</td></tr>\n<tr><td>corvana6.exe"));
    page.replace(QStringLiteral("<td>manual.chm"), QStringLiteral("<td>Manual.chm"));
    return page;
}

TEST(LoadAndCompareCatalogue, FillsSortsAndMarksTheExamplePage) {
    TemporaryFolder docs;
    TemporaryFolder program;
    // Three bytes with the sum 126 in hexadecimal, just as listed, in the documents folder: the
    // only row that gets "OK".
    WriteFile(docs.filePath("zeta.txt"), "abc");
    UpdateTable table;
    ResetUpdateTable(table);
    RecordingSizer sizer;
    ASSERT_TRUE(LoadAndCompareCatalogue(table, ExamplePage(), docs.path(), program.path(), RunLog(),
                                        QLocale(QLocale::English, QLocale::UnitedStates), &sizer));
    EXPECT_EQ(table.gridRowCount(), 4);
    EXPECT_EQ(Row(table, 1), (QStringList{"*", "corvana6.exe", "tools.zip", "main  program",
                                          "6.0.0.252", "", "12345K", "9876543", "3A5F21C"}));
    EXPECT_EQ(Row(table, 2), (QStringList{"*", "Manual.chm", "docs.zip", "userguide", "", "",
                                          "812K", "1234567", "1f00ab"}));
    EXPECT_EQ(Row(table, 3),
              (QStringList{"OK", "zeta.txt", "DOCS.zip", "z", "", "", "812K", "3", "126"}));
    EXPECT_EQ(sizer.calls.front().first, -1);
}

TEST(LoadAndCompareCatalogue, PagesWithoutFilesOrTables) {
    // Both tables are there but hold only header rows, which counts as read with nothing filled
    // in. The other two pages have no tables and count as not read. In all three cases the table
    // stays as the reset left it.
    const QString emptyFileTable =
        "zipped files<table><tr><th>a</th></tr></table> (descending date order)... <table>"
        "<tr><th>file</th></tr></table>";
    const struct {
        QString page;
        bool read;
    } cases[] = {
        {emptyFileTable, true},
        {"no tables here", false},
        {"(descending date order)... zipped files", false},
    };
    for (const auto& c : cases) {
        TemporaryFolder folder;
        UpdateTable table;
        ResetUpdateTable(table);
        RecordingSizer sizer;
        EXPECT_EQ(LoadAndCompareCatalogue(table, c.page, folder.path(), folder.path(), RunLog(),
                                          QLocale(), &sizer),
                  c.read);
        EXPECT_EQ(table.gridRowCount(), 20);
        EXPECT_TRUE(sizer.calls.empty());
        for (int row = 1; row < 20; ++row) {
            EXPECT_EQ(Row(table, row), QStringList(9, QString()));
        }
    }
}

}  // namespace
}  // namespace corvana
