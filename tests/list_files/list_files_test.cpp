/*
 * Checks the text lists that the program keeps in files, first the plain list and then the
 * download record built on it. Loading decodes the bytes, splits them into lines and drops
 * comments and empty lines; saving writes a fixed first line, the header and the entries. The
 * record's entries have the form "file -> URL", and loading a record also clears the names of
 * files that no longer exist. Most tests write a file into a temporary folder, load or save a list
 * there and compare exact bytes or lines.
 */
#include "core/errors.h"
#include "list_files/standard_stringlists.h"

#include "support/temporary_folder.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace corvana {
namespace {

using testing::TemporaryFolder;

// Each test gets its own folder, so fixed names such as out.txt do not clash.
class ListFiles : public ::testing::Test {
protected:
    TemporaryFolder dir_;
};

TEST_F(ListFiles, ANewListIsEmptyAndUnmodified) {
    const TStandardStringlist list;
    EXPECT_EQ(list.count(), 0);
    EXPECT_FALSE(list.Modified());
    EXPECT_TRUE(list.Header().isEmpty());
    EXPECT_TRUE(list.SaveFolder().isEmpty());
    EXPECT_TRUE(list.SaveFilename().isEmpty());
    EXPECT_EQ(TStandardStringlist::StandardSyntaxAdvice(), "; Use ; or [ to start a comment line");
}

// The bytes of a list file and the entries that must remain after loading it. The name also
// becomes part of the test's name, where gtest accepts only letters, digits and underscores.
struct LoadCase {
    const char* name;
    QByteArray bytes;
    QStringList entries;
};

// gtest calls this to print the parameter, which keeps raw bytes out of its output.
void PrintTo(const LoadCase& c, std::ostream* os) {
    *os << c.name;
}

class LoadsEntries : public ListFiles, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(LoadsEntries, DropsCommentAndEmptyLines) {
    TStandardStringlist list;
    // Loading replaces the entries already there, so "old" must be gone afterwards.
    list.add("old");
    list.LoadFromFile(dir_.write("list.txt", GetParam().bytes));
    EXPECT_EQ(list.lines(), GetParam().entries);
    EXPECT_FALSE(list.Modified());
}

// Without a byte order mark the bytes count as Windows-1252, so E9 is é and 80 is €. The UTF-16
// texts give their length because they hold zero bytes. A literal is split after an escape when
// the next letter is a hex digit: "\xBF" followed by "caf" would otherwise read as one escape.
// Only the first character makes a comment, so " ; x" is an entry.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoadsEntries,
    ::testing::Values(
        LoadCase{"CommentsAndEmpty", "a\r\n\r\n; note\r\n[section]\r\nb\r\n", {"a", "b"}},
        LoadCase{"OnlyAComment", "; note\r\n", {}},
        LoadCase{"EndsWithSection", "a\r\n[end]", {"a"}},
        LoadCase{"SpaceBeforeSemicolon", " ; x\r\n", {" ; x"}},
        LoadCase{"EntriesNotTrimmed", "  a  \t\r\n", {"  a  \t"}},
        LoadCase{"BareLf", "a\nb\n", {"a", "b"}}, LoadCase{"BareCr", "a\rb\r", {"a", "b"}},
        LoadCase{"MixedBreaks", "a\r\n\rb\n\nc", {"a", "b", "c"}},
        LoadCase{"Windows1252", "caf\xE9 \x80\r\n", {QString::fromUtf8("café €")}},
        LoadCase{"Utf8Bom",
                 "\xEF\xBB\xBF"
                 "caf\xC3\xA9\r\n;x\r\n",
                 {QString::fromUtf8("café")}},
        LoadCase{"Utf8BomBeforeComment", "\xEF\xBB\xBF; CORVANA TOOLS\r\nz\r\n", {"z"}},
        LoadCase{"Utf16LeBom",
                 QByteArray("\xFF\xFE"
                            "a\0\r\0\n\0;\0x\0\n\0\x16\x04",
                            16),
                 {"a", QString(QChar(0x0416))}},
        LoadCase{"Utf16BeBom", QByteArray("\xFE\xFF\0b\0\n\0[\0y", 10), {"b"}},
        LoadCase{"EmptyFile", "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// An empty name, a file that does not exist and a folder are passed over without an exception, and
// the entries stay.
TEST_F(ListFiles, LoadingNothingLeavesTheListAlone) {
    TStandardStringlist list;
    list.add("kept");
    list.LoadFromFile(QString());
    list.LoadFromFile(dir_.filePath("missing.txt"));
    list.LoadFromFile(dir_.path());  // a folder is no list file
    EXPECT_EQ(list.lines(), QStringList{"kept"});
}

TEST_F(ListFiles, BinaryInputLoadsWithoutHarm) {
    QByteArray bytes;
    for (int i = 0; i < 4096; ++i) {
        // 131 is odd, so each run of 256 bytes holds every value once, with line breaks, ; and [
        // among them. The data starts with 7 and 138, which is no byte order mark.
        bytes.append(static_cast<char>((i * 131 + 7) % 256));
    }
    bytes.append(QByteArray(100, '\0'));
    TStandardStringlist list;
    list.LoadFromFile(dir_.write("binary.bin", bytes));
    for (const QString& line : list.lines()) {
        EXPECT_FALSE(line.isEmpty());
        EXPECT_NE(line.front(), u';');
        EXPECT_NE(line.front(), u'[');
    }
    // A BOM announcing UTF-16 over an odd number of bytes decodes too.
    list.LoadFromFile(dir_.write("odd.txt", QByteArray("\xFF\xFE"
                                                       "a\0b",
                                                       5)));
    // The five bytes are the mark, one whole character "a" and half of another, which still makes
    // a single entry.
    EXPECT_EQ(list.count(), 1);
}

TEST_F(ListFiles, AFileTooLargeForAListIsRefused) {
    {
        // The inner block closes the file before the list opens it.
        QFile file(dir_.filePath("huge.txt"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // One byte above the limit is the smallest size that must be refused.
        ASSERT_TRUE(file.resize(TStandardStringlist::MaxFileBytes + 1));  // sparse, no disk used
    }
    TStandardStringlist list;
    list.add("kept");
    EXPECT_THROW(list.LoadFromFile(dir_.filePath("huge.txt")), EFOpenError);
    // The refusal comes before the old entries are cleared.
    EXPECT_EQ(list.lines(), QStringList{"kept"});
}

// With no header set, an empty line takes its place after the fixed first line. Loading drops both
// again, so they do not turn into entries.
TEST_F(ListFiles, SavesFirstLineHeaderAndEntriesWithCrLf) {
    TStandardStringlist list;
    list.add("a");
    list.add("b");
    list.SaveToFile(dir_.filePath("out.txt"));
    EXPECT_EQ(dir_.read("out.txt"), QByteArray("; CORVANA TOOLS\r\n\r\na\r\nb\r\n"));
    EXPECT_FALSE(list.Modified());
}

// With a header set there is no empty line; the header text stands directly above the entries.
TEST_F(ListFiles, SavesInWindows1252WithoutBom) {
    TStandardStringlist list;
    list.SetHeader("; h");
    list.add(QString::fromUtf8("café €"));
    list.SaveToFile(dir_.filePath("out.txt"));
    EXPECT_EQ(dir_.read("out.txt"), QByteArray("; CORVANA TOOLS\r\n; h\r\ncaf\xE9 \x80\r\n"));
}

// The mark is what makes the file readable again: without it the loader would take the UTF-8 bytes
// for Windows-1252.
TEST_F(ListFiles, TextBeyondWindows1252IsSavedAsUtf8AndReadsBack) {
    TStandardStringlist list;
    const QString cyrillic = QString::fromUtf8("файл.zip -> u");
    list.add(cyrillic);
    list.SaveToFile(dir_.filePath("out.txt"));
    EXPECT_TRUE(dir_.read("out.txt").startsWith("\xEF\xBB\xBF; CORVANA TOOLS\r\n"));
    TStandardStringlist back;
    back.LoadFromFile(dir_.filePath("out.txt"));
    EXPECT_EQ(back.lines(), QStringList{cyrillic});
}

// A header alone does not count as content. Emptying a list and saving it therefore does not empty
// the file, and no new file is made either.
TEST_F(ListFiles, SavingAnEmptyListLeavesTheFileUntouched) {
    dir_.write("out.txt", "previous");
    TStandardStringlist list;
    list.SetHeader("; h");
    list.SaveToFile(dir_.filePath("out.txt"));
    list.SaveToFile(dir_.filePath("never.txt"));
    EXPECT_EQ(dir_.read("out.txt"), QByteArray("previous"));
    EXPECT_FALSE(QFile::exists(dir_.filePath("never.txt")));
}

TEST_F(ListFiles, AFailedSaveRaisesAnIoErrorAndKeepsTheOldFile) {
    TStandardStringlist list;
    list.add("a");
    EXPECT_THROW(list.SaveToFile(dir_.filePath("no/such/folder/out.txt")), EInOutError);
    // A folder already has the target's name, so the save has to fail and leave that folder as it
    // was.
    ASSERT_TRUE(QDir(dir_.path()).mkdir("taken"));
    EXPECT_THROW(list.SaveToFile(dir_.filePath("taken")), EInOutError);
    EXPECT_TRUE(QFileInfo(dir_.filePath("taken")).isDir());
    // Caught by hand because the message is checked as well: it has to name the file that could
    // not be written.
    try {
        list.SaveToFile(dir_.filePath("no/out.txt"));
        FAIL() << "no error raised";
    } catch (const EInOutError& error) {
        EXPECT_TRUE(error.message().contains("out.txt")) << error.what();
    }
}

TEST_F(ListFiles, TheRecordHeaderRoundTrips) {
    const auto record = CreateDownloadRecord(dir_.path() + "/");
    record->add("one.zip -> u1");
    record->add("two.zip -> u2");
    record->SaveToFile(dir_.filePath("rec.txt"));
    EXPECT_EQ(dir_.read("rec.txt"), QByteArray("; CORVANA TOOLS\r\n"
                                               "; DOWNLOADED MEDIA FILES\r\n"
                                               "; syntax is filename -> URL\r\n"
                                               "; Use ; or [ to start a comment line\r\n"
                                               "\r\n"
                                               "one.zip -> u1\r\n"
                                               "two.zip -> u2\r\n"));
    // Read back with the plain list, because a download record would clear names such as one.zip,
    // for which no file exists.
    TStandardStringlist back;
    back.LoadFromFile(dir_.filePath("rec.txt"));
    EXPECT_EQ(back.lines(), record->lines());
}

TEST_F(ListFiles, TheDownloadRecordIsSetUpForTheProgramFolder) {
    // A trailing slash on the program folder makes no difference to the save folder.
    for (const QString& folder : {dir_.path(), dir_.path() + "/"}) {
        const auto record = CreateDownloadRecord(folder);
        EXPECT_EQ(record->SaveFolder(), dir_.path());
        EXPECT_EQ(record->SaveFilename(), "downloaded_media_files.txt");
        EXPECT_FALSE(record->Modified());
        EXPECT_EQ(record->count(), 0);
    }
}

TEST_F(ListFiles, TheRecordIsSavedOnlyWhenModified) {
    const auto record = CreateDownloadRecord(dir_.path());
    // Nothing has been added through Add, so the call must not create a file.
    SaveDownloadRecordIfModified(*record);
    EXPECT_FALSE(QFile::exists(dir_.filePath("downloaded_media_files.txt")));

    // Add marks the record as modified, which lower-case add does not, and it stores the name as
    // a.zip.
    record->Add("A.zip", "u");
    SaveDownloadRecordIfModified(*record);
    EXPECT_TRUE(dir_.read("downloaded_media_files.txt").endsWith("\r\n\r\na.zip -> u\r\n"));
}

// Add returns the index of the new entry. Only ASCII letters are lowered, so ÉTÉ.ZIP becomes
// ÉtÉ.zip, and the URL keeps its case.
TEST_F(ListFiles, AddLowerCasesTheFileNameOnlyAndSetsModified) {
    TDownLoadsList list;
    EXPECT_EQ(list.Add("Data\\Notes.TXT", "URL1"), 0);
    EXPECT_EQ(list.Add(QString::fromUtf8("ÉTÉ.ZIP"), "http://X/Y"), 1);
    EXPECT_EQ(list.at(0), "data\\notes.txt -> URL1");
    EXPECT_EQ(list.at(1), QString::fromUtf8("ÉtÉ.zip -> http://X/Y"));
    EXPECT_TRUE(list.Modified());
}

struct PartsCase {
    const char* entry;
    const char* file;
    const char* url;
};

// The separator is " -> " with both spaces, and the first one counts: "a -> b -> c" gives "a" and
// "b -> c". Without it both parts are empty. Spaces, tabs and control characters around a part are
// cut off.
TEST(DownloadRecordParts, FileAndUrlAroundTheFirstSeparator) {
    const PartsCase cases[] = {
        {" a.zip  ->  u ", "a.zip", "u"},
        {"a.zip->u", "", ""},
        {" -> u", "", "u"},
        {"gone.zip -> ", "gone.zip", ""},
        {"a -> b -> c", "a", "b -> c"},
        {"\ta.zip\x01 -> \x02u\t", "a.zip", "u"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        // Both functions take the whole entry: FileFromURL returns the part before the separator
        // and URLFromFile the part after it.
        EXPECT_EQ(TDownLoadsList::FileFromURL(c.entry), c.file) << c.entry;
        EXPECT_EQ(TDownLoadsList::URLFromFile(c.entry), c.url) << c.entry;
    }
}

// The URL is compared with its case, and of two equal ones the earlier entry wins. An entry
// without the separator has no URL and cannot be found by one.
TEST(DownloadRecordLookups, AlreadyDownloadedMatchesTheFirstExactUrl) {
    TDownLoadsList list;
    list.add("first.zip -> http://h/a");
    list.add("second.zip -> http://h/a");
    list.add("upper.zip -> http://h/B");
    list.add("malformed->http://h/c");
    EXPECT_EQ(list.AlreadyDownloaded("http://h/a"), "first.zip");
    EXPECT_EQ(list.AlreadyDownloaded("http://h/b"), "");
    EXPECT_EQ(list.AlreadyDownloaded("http://h/B"), "upper.zip");
    EXPECT_EQ(list.AlreadyDownloaded("http://h/c"), "");
    EXPECT_EQ(list.AlreadyDownloaded(""), "");
}

// An entry that still names a file is passed over, so the second line goes and its twin stays. An
// empty URL or one in another case removes nothing.
TEST(DownloadRecordLookups, RemoveFilelessUrlDeletesOnlyTheFirstFilelessEntry) {
    TDownLoadsList list;
    list.add("a.zip -> u");
    list.add(" -> u");
    list.add(" -> u");
    list.add(" -> v");
    list.RemoveFilelessURL("u");
    EXPECT_EQ(list.lines(), (QStringList{"a.zip -> u", " -> u", " -> v"}));
    list.RemoveFilelessURL("");
    list.RemoveFilelessURL("U");
    EXPECT_EQ(list.count(), 3);
    // Neither add nor RemoveFilelessURL marks the list as modified.
    EXPECT_FALSE(list.Modified());
}

// A file that is gone loses its name but keeps its URL, as " -> u". If no URL is left either, the
// entry is dropped. Entries that name no file or lack the separator stay as they are.
TEST_F(ListFiles, LoadingTheRecordForgetsFilesThatAreGone) {
    dir_.write("kept.zip", "x");
    const QString kept = dir_.filePath("kept.zip");
    const QString gone = dir_.filePath("gone.zip");
    dir_.write("rec.txt", ("; CORVANA TOOLS\r\n" + gone + " -> u\r\n" + gone + " -> \r\n" + kept +
                           " -> u\r\n -> w\r\nno separator\r\n")
                              .toUtf8());
    TDownLoadsList list;
    list.LoadFromFile(dir_.filePath("rec.txt"));
    EXPECT_EQ(list.lines(), (QStringList{" -> u", kept + " -> u", " -> w", "no separator"}));
    // Clearing names during the load does not count as a change, so it does not cause a save by
    // itself.
    EXPECT_FALSE(list.Modified());
}

TEST_F(ListFiles, LoadingTheRecordResolvesRelativeNamesAgainstTheCurrentFolder) {
    dir_.write("here.zip", "x");
    dir_.write("rec.txt", "here.zip -> u\r\nthere.zip -> v\r\n");
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir_.path()));
    TDownLoadsList list;
    list.LoadFromFile("rec.txt");
    // The current folder belongs to the whole process, so it is put back before the check and
    // before the fixture removes its folder.
    QDir::setCurrent(previous);
    EXPECT_EQ(list.lines(), (QStringList{"here.zip -> u", " -> v"}));
}

}  // namespace
}  // namespace corvana
