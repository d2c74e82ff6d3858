// The maker's tool, run as a process on a saved page and real folders.
#include "catalogue_tool.h"
#include "support/process_run.h"
#include "support/temporary_folder.h"
#include "support/test_files.h"

#include <QDir>

#include <gtest/gtest.h>

namespace corvana {
namespace {

using testing::TemporaryFolder;

// Runs the tool's plan command on a saved page and two real folders, one for the program and one
// for documents, and checks the printed marks, the download total, the log and the exit codes.
// SetUp writes a page with five file rows but puts just one of the files, readme.txt, on disk, so
// that the plan has both present and absent files to mark. Tests that need another page write over
// it or use a folder of their own. RunTool puts the word plan in front of the arguments and fixes
// the locale.
struct ToolResult {
    int exitCode = -1;
    QString out;
    QString err;
};

ToolResult RunTool(const QStringList& arguments) {
    // The caller's environment is kept and just these two entries are replaced. LC_ALL overrides
    // the other locale variables, so the machine's own settings cannot change the output compared
    // below.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("LC_ALL", "en_US.UTF-8");
    environment.insert("LANG", "en_US.UTF-8");
    const testing::ProcessRun run = testing::RunProcess(
        corvana::testing::CatalogueToolPath(), QStringList{"plan"} + arguments, {}, environment);
    return {run.exitCode, run.outText(), run.errText()};
}

using testing::WriteFile;

// Builds a page with both tables behind their marker texts; the caller supplies the rows of the
// second one. The archive sizes matter to the totals: 1,536K and 512K make 2,048K. The third
// archive has a name that leads out of its folder.
QByteArray Page(const QByteArray& fileRows) {
    return "<html><body><h2>Version 6 zipped files</h2><table>\n"
           "<tr><th>archive</th><th></th><th>size</th></tr>\n"
           "<tr><td>tools.zip</td><td></td><td>1,536K</td></tr>\n"
           "<tr><td>docs.zip</td><td></td><td>512K</td></tr>\n"
           "<tr><td>../up.zip</td><td></td><td>10K</td></tr>\n"
           "</table><p>All files (descending date order)...</p><table>\n"
           "<tr><th>file</th><th>in</th><th>d</th><th>v</th><th></th><th>size</th><th>sum</th>"
           "</tr>\n" +
           fileRows + "</table></body></html>\n";
}

// Makes one row of seven cells, of which the fifth stays empty. The texts go in unescaped, so they
// must already be valid HTML. The checksum is the byte sum in hexadecimal.
QByteArray FileRow(const char* name, const char* archive, const char* description,
                   const char* version, const char* size, const char* checksum) {
    return QByteArray("<tr><td>") + name + "</td><td>" + archive + "</td><td>" + description +
           "</td><td>" + version + "</td><td></td><td>" + size + "</td><td>" + checksum +
           "</td></tr>\n";
}

class PlanCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The sum is 97 + 98 + 99 = 294, which is 126 in hexadecimal, and the length is 3, so this
        // file matches its row on the page.
        WriteFile(docs.filePath("readme.txt"), "abc");  // byte sum 0x126
        // The rows are out of name order, name one archive in two spellings, repeat readme.txt and
        // put one file in the archive outside the folder; the expected output below depends on
        // each of these.
        WriteFile(pagePath(),
                  Page(FileRow("readme.txt", "docs.zip", "notes", "", "3", "126") +
                       FileRow("guide.chm", "DOCS.ZIP", "help", "", "3", "999") +
                       FileRow("corvana6.exe", "tools.zip", "main", "6.0.0.252", "9,876,543", "1") +
                       FileRow("readme.txt", "docs.zip", "again", "", "3", "126") +
                       FileRow("evil.txt", "../up.zip", "x", "", "1", "5")));
    }
    QString pagePath() const { return pageDir.filePath("corvana_versions.htm"); }
    QStringList folders() const {
        return {"--program", program.path(), "--documents", docs.path()};
    }

    TemporaryFolder pageDir;
    TemporaryFolder program;
    TemporaryFolder docs;
};

TEST_F(PlanCommandTest, PrintsMarksAndTheDownloadStatus) {
    const ToolResult result = RunTool(QStringList{pagePath()} + folders());
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    // Rows come out by name, not in page order. The repeated readme.txt gets a blank mark, as the
    // first row already took the OK. Three files are missing, but ../up.zip is left out of the
    // total, and DOCS.ZIP counts as docs.zip: tools.zip 1,536K + docs.zip 512K = 2 archives,
    // 2,048K.
    EXPECT_EQ(result.out,
              "*\tcorvana6.exe\ttools.zip\n"
              "*\tevil.txt\t../up.zip\n"
              "*\tguide.chm\tDOCS.ZIP\n"
              "OK\treadme.txt\tdocs.zip\n"
              "\treadme.txt\tdocs.zip\n"
              "2 to download, = 2,048K\n");
    EXPECT_EQ(result.err, "");
}

TEST_F(PlanCommandTest, LogGoesToStandardError) {
    const ToolResult result = RunTool(QStringList{"--log", pagePath()} + folders());
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    const QString d = docs.path();
    // The log shows where a file is looked for: corvana6.exe in the program folder, the others in
    // the documents folder. Both readme.txt rows are logged as OK, although the listing marks just
    // the first.
    EXPECT_EQ(result.err, program.path() + "/corvana6.exe not found\n" + d +
                              "/evil.txt not found\n" + d + "/guide.chm not found\n" + "  OK " + d +
                              "/readme.txt   3 126 = 000000000126\n" + "  OK " + d +
                              "/readme.txt   3 126 = 000000000126\n");
    // A plan reports what to download and leaves the program folder as empty as it was.
    EXPECT_TRUE(QDir(program.path()).isEmpty());
}

TEST_F(PlanCommandTest, EmptyFileTable) {
    WriteFile(pagePath(), Page(""));
    const ToolResult result = RunTool(QStringList{pagePath()} + folders());
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    // The page still lists archives, but with no file needing them none is counted.
    EXPECT_EQ(result.out, "0 to download, = 0K\n");
}

TEST_F(PlanCommandTest, FailuresHaveTheirOwnExitCodes) {
    TemporaryFolder other;
    WriteFile(other.filePath("plain.htm"), "<html>no catalogue</html>");
    // The file is on disk while its row in bad_size.htm has an empty size; that run has to end
    // with the conversion error and code 1.
    WriteFile(program.filePath("corvana6.exe"), "abc");
    WriteFile(other.filePath("bad_size.htm"),
              Page(FileRow("corvana6.exe", "tools.zip", "main", "", "", "126")));
    // The codes separate the causes: 2 for wrong use, which includes a folder that does not exist,
    // 3 for a page that cannot be read, 4 for a page without the tables and 1 for a bad value
    // inside them.
    const struct {
        QStringList arguments;
        int exitCode;
        const char* message;
    } cases[] = {
        {{}, 2, "no page given"},
        {{pagePath(), "--program", program.path()}, 2, "--documents is missing"},
        {{pagePath(), "--documents", docs.path()}, 2, "--program is missing"},
        {QStringList{pagePath(), "--program"}, 2, "--program needs a folder"},
        {QStringList{pagePath(), "--fast"} + folders(), 2, "unknown option --fast"},
        {QStringList{pagePath(), pagePath()} + folders(), 2, "more than one page"},
        {{pagePath(), "--program", other.filePath("none"), "--documents", docs.path()},
         2,
         "not a folder"},
        {QStringList{other.filePath("missing.htm")} + folders(), 3, "cannot read"},
        {QStringList{other.path()} + folders(), 3, "cannot read"},
        {QStringList{other.filePath("plain.htm")} + folders(), 4, "holds no catalogue tables"},
        {QStringList{other.filePath("bad_size.htm")} + folders(), 1,
         "'' is not a valid integer value"},
    };
    for (const auto& c : cases) {
        const ToolResult result = RunTool(c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.arguments.join(' ').toStdString();
        EXPECT_TRUE(result.err.contains(QString::fromUtf8(c.message))) << result.err.toStdString();
        // A failed run prints no part of a listing, so a caller cannot take half a plan for a
        // whole one.
        EXPECT_EQ(result.out, "") << c.arguments.join(' ').toStdString();
    }
}

}  // namespace
}  // namespace corvana
