// corvana-catalogue parse, run as the maker runs it.

#include "catalogue_tool.h"
#include "support/process_run.h"
#include "support/temporary_folder.h"

#include <QFile>

#include <gtest/gtest.h>

namespace corvana {
namespace {

using Result = testing::ProcessRun;
using testing::TemporaryFolder;

// Runs the tool's parse command on pages written to temporary folders and compares exit code,
// standard output and standard error with what is expected. A table of pages covers the listing
// and the ways a page can fail; separate tests cover the arguments and the warnings about names
// listed twice. The page constant is shared by the listing case and the header test, so a change
// to it changes the expected listing too.
Result RunTool(const QStringList& arguments) {
    return testing::RunProcess(corvana::testing::CatalogueToolPath(), arguments);
}

// The byte E9 followed by '<' cannot be UTF-8, which forces the other reading. The cells also
// exercise the clean-up: "12,345K" is listed as 12345, a cell with an attribute is read like a
// plain one, the three spaces in "main   program" come out as two, and the tags and &nbsp; in the
// last description vanish. File sizes keep their commas.
const QByteArray Catalogue =
    "<h2>Version 6 zipped files</h2>\r\n<table><tr><th>archive</th></tr>\r\n"
    "<tr><td>tools.zip</td><td></td><td>12,345K</td></tr>\r\n"
    "<tr><td BGCOLOR=#FFFFCC>docs.zip</td><td></td><td>812K</td></tr></table>\r\n"
    "<p>All files (descending date order)...</p><table><tr><th>file</th></tr>\r\n"
    "<tr><td>corvana6.exe</td><td>tools.zip</td><td>main   program</td><td>6.0.0.252</td>"
    "<td></td><td>9,876,543</td><td>3A5F21C</td></tr>\r\n"
    "<tr><td>manual.chm</td><td>docs.zip</td><td><STRONG>caf\xE9</STRONG>&nbsp;guide</td>"
    "<td></td><td></td><td>1,234,567</td><td>1f00ab</td></tr></table>";

struct ParseCase {
    const char* what;
    // Null and empty differ here: an empty page is still written, as a file of no bytes, while
    // QByteArray() leaves the path without a file.
    QByteArray page;  // written to the page file; null: no file at all
    int exitCode;
    QByteArray out;
    // Looked for anywhere in standard error, whereas the output above must match byte for byte.
    QByteArray errContains;
};

class ParseCommand : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseCommand, PrintsTheListing) {
    const ParseCase& c = GetParam();
    TemporaryFolder dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(u"corvana_versions.htm"_qs);
    // The file object ends with this block, which closes and flushes it before the tool opens the
    // page.
    if (!c.page.isNull()) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(c.page), c.page.size());
    }
    const Result result = RunTool({u"parse"_qs, path});
    EXPECT_EQ(result.exitCode, c.exitCode) << c.what;
    EXPECT_EQ(result.out, c.out) << c.what;
    EXPECT_TRUE(result.err.contains(c.errContains)) << c.what << ": " << result.err.toStdString();
}

// The cases tell the exit codes apart: 0 for a listing, 1 for a page that was read but gives no
// usable catalogue, 3 for a page that cannot be read. The first row after a marker is a heading
// and is not listed, hence the bare <tr></tr> in the short pages. 2147483648 is one more than the
// largest signed 32-bit number, 2147483647.
INSTANTIATE_TEST_SUITE_P(
    Pages, ParseCommand,
    ::testing::Values(
        // The page is not UTF-8, so it reads as Windows-1252; the listing is UTF-8.
        ParseCase{"catalogue", Catalogue, 0,
                  "zip\ttools.zip\t12345\n"
                  "zip\tdocs.zip\t812\n"
                  "file\tcorvana6.exe\ttools.zip\tmain  program\t6.0.0.252\t9,876,543\t3A5F21C\t\n"
                  "file\tmanual.chm\tdocs.zip\tcaf\xC3\xA9guide\t\t1,234,567\t1f00ab\t\n",
                  ""},
        ParseCase{"only zip sizes",
                  "zipped files<tr></tr><tr><td>a.zip</td><td></td><td>7</td></tr>"
                  "(descending date order)...",
                  0, "zip\ta.zip\t7\n", ""},
        ParseCase{"no markers", "<html>nothing here</html>", 1, "", "no catalogue"},
        ParseCase{"markers but empty tables", "zipped files (descending date order)...", 1, "",
                  "no catalogue"},
        ParseCase{"empty file", "", 1, "", "no catalogue"},
        ParseCase{"zip size too large",
                  "zipped files<tr></tr><tr><td>a.zip</td><td></td><td>2147483648</td></tr>"
                  "(descending date order)...",
                  1, "", "zip size too large"},
        ParseCase{"missing file", QByteArray(), 3, "", "cannot read"}));

TEST(ParseCommandArguments, UsageWithoutPage) {
    const Result result = RunTool({u"parse"_qs});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_TRUE(result.err.contains("usage: corvana-catalogue parse [--header] PAGE"));
}

TEST(ParseCommandArguments, HeaderNamesTheColumnsFirst) {
    TemporaryFolder dir;
    const QString page = dir.write("corvana_versions.htm", Catalogue);
    // The run without the option is the reference: the header must come on top of the same listing
    // and change nothing in it.
    const Result plain = RunTool({u"parse"_qs, page});
    // The option is taken both before and after the page.
    for (const QStringList& arguments :
         {QStringList{"parse", "--header", page}, QStringList{"parse", page, "--header"}}) {
        const Result result = RunTool(arguments);
        EXPECT_EQ(result.exitCode, 0);
        // One heading serves both kinds of row, so the third column has two meanings: the archive
        // for a file, the size in K for a zip. The tab at the end matches the one that file rows
        // end with.
        EXPECT_EQ(result.out,
                  "kind\tname\tarchive (zip: size in K)\tdescription\tversion\tsize\t"
                  "byte sum\t\n" +
                      plain.out);
    }
}

TEST(ParseCommandArguments, DirectoryIsNotAPage) {
    TemporaryFolder dir;
    const Result result = RunTool({u"parse"_qs, dir.path()});
    // The same code as for a missing file, not the one for a page without a catalogue.
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_TRUE(result.err.contains("cannot read")) << result.err.toStdString();
}

TEST(ParseCommandWarnings, EveryFileNameListedTwiceOnce) {
    const QByteArray row =
        "<tr><td>%1</td><td>a.zip</td><td></td><td></td><td></td><td>1</td>"
        "<td>1</td></tr>";
    QByteArray rows;
    // a.txt comes three times and c.txt twice, yet each gives one warning. b.txt and B.TXT differ
    // in case and give none.
    for (const char* name : {"a.txt", "b.txt", "a.txt", "B.TXT", "a.txt", "c.txt", "c.txt"}) {
        // replace() changes the array it is called on, so it works on a copy and the pattern keeps
        // its %1 for the next name.
        rows += QByteArray(row).replace("%1", name);
    }
    TemporaryFolder dir;
    const QString page = dir.write("page.htm",
                                   "zipped files<tr></tr><tr><td>a.zip</td><td></td><td>1</td></tr>"
                                   "(descending date order)...<tr></tr>" +
                                       rows);
    const Result result = RunTool({"parse", page});
    EXPECT_EQ(result.exitCode, 0);
    // The zip line is printed first, so every file line has a line break before it and all seven
    // rows are counted, repeated ones included.
    EXPECT_EQ(result.out.count("\nfile\t"), 7);
    // Exact names, as the checker compares them when it marks rows.
    EXPECT_EQ(result.errText(),
              "corvana-catalogue: " + page +
                  ": file a.txt is listed twice; the checker marks only its first row\n" +
                  "corvana-catalogue: " + page +
                  ": file c.txt is listed twice; the checker marks only its first row\n")
        << result.errText().toStdString();
}

}  // namespace
}  // namespace corvana
