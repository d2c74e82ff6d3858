// corvana-catalogue make, run as the maker runs it, on a real release; its page read back by
// parse and plan.
#include "catalogue_tool.h"
#include "support/pe_fixtures.h"
#include "support/process_run.h"
#include "support/temporary_folder.h"
#include "support/test_files.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <gtest/gtest.h>
#include <zip.h>

#include <map>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace corvana {
namespace {

using testing::TemporaryFolder;

// Sets LC_ALL on top of the caller's environment, replacing any value there, so that the locale of
// whoever runs the tests cannot change the tool's messages or how it treats names such as the
// accented one in docs. Nothing else is overridden, so PATH and the rest reach the tool as they
// are.
testing::ProcessRun RunTool(const QStringList& arguments) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("LC_ALL", "C.UTF-8");
    return testing::RunProcess(testing::CatalogueToolPath(), arguments, {}, environment);
}

// Inserts commas from the right, so an insertion does not shift the places still to be handled:
// 3500000 becomes 3500,000 and then 3,500,000. Three digits or fewer stay as they are. It expects
// n to be zero or more, since a minus sign would be counted as a digit.
QString Grouped(qint64 n) {
    QString digits = QString::number(n);
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3) {
        digits.insert(i, u',');
    }
    return digits;
}

// Adds up the bytes and gives the sum in upper-case hex without padding: "abc" is 97 + 98 + 99 =
// 294, so "126". No bytes give "0".
QString HexByteSum(const QByteArray& bytes) {
    std::uint64_t sum = 0;
    for (const char c : bytes) {
        // Where char is signed, a byte such as 0xEE would count as -18 instead of 238 without this
        // cast.
        sum += static_cast<unsigned char>(c);
    }
    return QString::number(sum, 16).toUpper();
}

// The members of a ZIP archive, read with libzip: name -> bytes.
std::map<QString, QByteArray> ZipMembers(const QString& path) {
    std::map<QString, QByteArray> members;
    int error = 0;
    zip_t* zip = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    // A missing or broken archive fails the test but does not stop it; the caller gets an empty
    // map, which then differs from the members it expects.
    if (zip == nullptr) {
        ADD_FAILURE() << "cannot open " << path.toStdString();
        return members;
    }
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
        zip_stat_t stat;
        zip_stat_index(zip, i, 0, &stat);
        // Holds even for tiny members such as the three bytes of readme.txt, where storing them
        // would take less room than deflating.
        EXPECT_EQ(stat.comp_method, ZIP_CM_DEFLATE) << stat.name;
        // stat.size is the size after unpacking, so the buffer holds the whole member and a single
        // read must fill it.
        QByteArray data(static_cast<qsizetype>(stat.size), '\0');
        zip_file_t* file = zip_fopen_index(zip, i, 0);
        EXPECT_EQ(zip_fread(file, data.data(), stat.size), static_cast<zip_int64_t>(stat.size));
        zip_fclose(file);
        // The name is copied into the map here because stat.name points into memory that belongs
        // to the open archive and is gone after zip_close.
        members[QString::fromUtf8(stat.name)] = data;
    }
    zip_close(zip);
    return members;
}

// One file of the test release.
struct ReleaseFile {
    QString archive;
    QString name;  // as listed
    QString description;
    // Chooses the source folder: true takes the file from docs, false from program. The tool gets
    // the two folders as separate options.
    bool documents;
    QString version;  // what the page must say
    int day;          // modification day in December 2026
};

// Builds a small release in program and docs, with a manifest in pageDir, and lets make() write
// the site. Each test gets a new fixture object, so it may change the sources, the manifest or the
// site without touching another test. The manifest and the files table list the same seven files
// and must be changed together.
class MakeCommand : public ::testing::Test {
protected:
    // A failed ASSERT here or in setDay keeps the test body from running. All files are written
    // before the loop that sets their dates, because a later write would move the modification
    // time to now and break the newest-first order.
    void SetUp() override {
        QString error;
        for (const char* module : {"corvana6.exe", "tool.dll"}) {
            ASSERT_FALSE(testing::BuildResourceModule(
                             program.path(), module, testing::PeArch::Pe32,
                             testing::VersionInfoScript({6, 0, 0, 252}, {6, 0, 0, 1}), &error)
                             .isEmpty())
                << error.toStdString();
        }
        // The bytes follow a fixed rule, so each run has the same size and sum. They run from 0 to
        // 250, and those above 127 also test that bytes are summed as unsigned.
        QByteArray noise(5000, '\0');
        for (qsizetype i = 0; i < noise.size(); ++i) {
            noise[i] = static_cast<char>((i * 7919) % 251);
        }
        program.write("data.zip", noise);
        program.write("extra.res", "resource");
        docs.write("readme.txt", "abc");
        docs.write("guide.chm", QByteArray(3000, '\xEE'));
        docs.write("caf\xC3\xA9.txt", "bonjour");
        for (const ReleaseFile& file : files) {
            setDay(pathOf(file), file.day);
        }
        // The manifest mixes in a comment, a CRLF line end, an empty line and a line of spaces,
        // none of which may show in the result. Its archive order, tools, extras, docs, is the
        // order of the zip lines in parse, while its file order differs from the date order the
        // page must have.
        manifest = pageDir.write("release.manifest",
                                 "# archive\tfile\tdescription\n"
                                 "tools.zip\tcorvana6.exe\tmain program\r\n"
                                 "tools.zip\ttool.dll\tthe tool & its > friends\n"
                                 "\n"
                                 "   \n"
                                 "extras.zip\tdata.zip\tsample data\n"
                                 "extras.zip\textra.res\tresources\n"
                                 "docs.zip\treadme.txt\tRead me\n"
                                 "docs.zip\tguide.chm\tuser guide\n"
                                 "docs.zip\tcaf\xC3\xA9.txt\tnotes \xE2\x9C\x93\n");
    }

    QString pathOf(const ReleaseFile& file) const {
        // replace() changes the string in place, so it works on a copy. A backslash in a listed
        // name stands for a folder step; no row of the table has one at present.
        QString name = file.name;
        return (file.documents ? docs : program).filePath(name.replace(u'\\', u'/'));
    }
    static void setDay(const QString& path, int day) {
        QFile file(path);
        // ReadWrite keeps the contents, where WriteOnly alone would empty the file. It also
        // creates a missing file, so a wrong path would leave an empty file behind instead of
        // failing here.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // Noon UTC falls on the same calendar day in zones from UTC-12 to just under UTC+12, so
        // the day in the table holds for them.
        ASSERT_TRUE(file.setFileTime(QDateTime(QDate(2026, 12, day), QTime(12, 0), Qt::UTC),
                                     QFileDevice::FileModificationTime));
    }
    // Takes the folders as arguments because plan is also run against an older installation, not
    // only against the release itself.
    QStringList folders(const QString& programFolder, const QString& documentsFolder) const {
        return {"--program", programFolder, "--documents", documentsFolder};
    }
    // Reads manifest and the folders at the time of the call, so a test makes its changes first
    // and then calls this. It can be called again on the same site; extra goes at the end of the
    // arguments.
    testing::ProcessRun make(const QStringList& extra = {}) const {
        return RunTool(QStringList{"make"} + folders(program.path(), docs.path()) +
                       QStringList{"--manifest", manifest, "--out", site.path()} + extra);
    }
    // Does not exist until a make succeeds; tests that need something in it beforehand create it
    // with mkpath.
    QString versionFolder() const { return site.filePath("downloads/version6"); }
    QString page() const { return site.filePath("downloads/version6/corvana_versions.htm"); }

    TemporaryFolder program;
    TemporaryFolder docs;
    TemporaryFolder pageDir;
    TemporaryFolder site;
    QString manifest;
    // Newest first: the order the file table must have.
    const std::vector<ReleaseFile> files = {
        {"docs.zip", "guide.chm", "user guide", true, "", 20},
        {"tools.zip", "corvana6.exe", "main program", false, "6.0.0.252", 18},
        {"tools.zip", "tool.dll", "the tool & its > friends", false, "6.0.0.252", 15},
        {"docs.zip", "caf\u00e9.txt", "notes \u2713", true, "", 12},
        {"extras.zip", "data.zip", "sample data", false, "", 9},
        {"docs.zip", "readme.txt", "Read me", true, "", 5},
        {"extras.zip", "extra.res", "resources", false, "", 2},
    };
};

// Builds the whole expected output of parse from the sources and the made archives: first the zip
// lines in manifest order, then the file lines newest first. Comparing the full text also catches
// extra lines and wrong order.
TEST_F(MakeCommand, ParseOfTheMadePageGivesEveryFileExactly) {
    const testing::ProcessRun made = make();
    ASSERT_EQ(made.exitCode, 0) << made.errText().toStdString();
    EXPECT_EQ(made.err, QByteArray());

    QString expected;
    for (const char* archive : {"tools.zip", "extras.zip", "docs.zip"}) {
        const qint64 bytes = QFileInfo(QDir(versionFolder()).filePath(archive)).size();
        // Rounds up to whole kilobytes: 1024 bytes give 1, 1025 give 2.
        expected += u"zip\t"_qs + archive + u'\t' + QString::number((bytes + 1023) / 1024) + u'\n';
    }
    for (const ReleaseFile& file : files) {
        QFile source(pathOf(file));
        ASSERT_TRUE(source.open(QIODevice::ReadOnly));
        const QByteArray bytes = source.readAll();
        // For readme.txt the fields after the description are an empty version, 3 and 126, and
        // then one more empty field, which is why the line ends in a tab before the newline.
        expected += u"file\t"_qs + file.name + u'\t' + file.archive + u'\t' + file.description +
                    u'\t' + file.version + u'\t' + Grouped(bytes.size()) + u'\t' +
                    HexByteSum(bytes) + QStringLiteral("\t\n");
    }
    const testing::ProcessRun parsed = RunTool({"parse", page()});
    EXPECT_EQ(parsed.exitCode, 0) << parsed.errText().toStdString();
    EXPECT_EQ(parsed.outText(), expected);
    EXPECT_EQ(parsed.err, QByteArray());
}

TEST_F(MakeCommand, ArchivesHoldEachFileDeflatedUnderItsListedName) {
    ASSERT_EQ(make().exitCode, 0);
    // Archive name to member name to contents. Comparing whole inner maps finds missing and
    // surplus members as well as wrong bytes.
    std::map<QString, std::map<QString, QByteArray>> expected;
    for (const ReleaseFile& file : files) {
        QString member = file.name;
        QFile source(pathOf(file));
        ASSERT_TRUE(source.open(QIODevice::ReadOnly));
        expected[file.archive][member.replace(u'\\', u'/')] = source.readAll();
    }
    for (const auto& [archive, members] : expected) {
        EXPECT_EQ(ZipMembers(QDir(versionFolder()).filePath(archive)), members)
            << archive.toStdString();
    }
    // Nothing else: no staging folder, no part file.
    QStringList names =
        QDir(versionFolder())
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    // Sorts by character code, so the comparison does not depend on the order in which entryList
    // returns the names.
    names.sort();
    EXPECT_EQ(names, QStringList({"corvana_release.txt", "corvana_versions.htm", "docs.zip",
                                  "extras.zip", "tools.zip"}));
}

// Makes the release twice into the same site, with one thread and then with eight, and compares
// the archives byte for byte. The sources are not touched between the runs, so thread count is the
// only difference. Then unzip, Python and libzip each read the result; unzip and python3 must be
// installed.
TEST_F(MakeCommand, OneThreadAndManyMakeTheSameArchivesThatUnzipAndPythonRead) {
    // A member of several deflate chunks, so that many threads share it.
    QByteArray big;
    for (int i = 0; big.size() < 3'500'000; ++i) {
        // The product is unsigned and wraps at 2^32: i = 1 gives 2654435761 and i = 2 gives
        // 1013904226. The digits look random but are the same each time, so the text does not
        // shrink to almost nothing.
        big += QByteArray::number(i * 2654435761u) + (i % 7 ? " " : "\n");
    }
    docs.write("readme.txt", big);
    std::map<QString, QByteArray> archives;
    for (const char* threads : {"1", "8"}) {
        const testing::ProcessRun made = make({"--threads", threads});
        ASSERT_EQ(made.exitCode, 0) << made.errText().toStdString();
        for (const char* archive : {"tools.zip", "extras.zip", "docs.zip"}) {
            const QByteArray bytes = testing::ReadFile(QDir(versionFolder()).filePath(archive));
            // The first pass finds nothing and only stores the bytes; the second compares with
            // them. They are kept in memory because the second make writes to the same paths.
            if (archives.contains(archive)) {
                EXPECT_EQ(bytes, archives[archive]) << archive << " on " << threads << " threads";
            }
            archives[archive] = bytes;
        }
    }
    for (const auto& [archive, bytes] : archives) {
        const QString path = QDir(versionFolder()).filePath(archive);
        const testing::ProcessRun unzip = testing::RunProcess("unzip", {"-t", path});
        EXPECT_EQ(unzip.exitCode, 0) << unzip.outText().toStdString();
        // testzip() returns None when every member's checksum is right. The script then prints the
        // length of readme.txt, or "-" for an archive without it, so only docs.zip gives a number.
        const testing::ProcessRun python = testing::RunProcess(
            "python3",
            {"-c",
             "import sys, zipfile\n"
             "z = zipfile.ZipFile(sys.argv[1])\n"
             "assert z.testzip() is None\n"
             "print(len(z.read('readme.txt')) if 'readme.txt' in z.namelist() else '-')\n",
             path});
        EXPECT_EQ(python.exitCode, 0) << python.errText().toStdString();
        EXPECT_EQ(python.outText().trimmed(),
                  archive == "docs.zip" ? QString::number(big.size()) : QStringLiteral("-"));
    }
    // The length was checked through Python; this compares the contents too.
    EXPECT_EQ(ZipMembers(QDir(versionFolder()).filePath("docs.zip"))["readme.txt"], big);
}

// Plans against the very folders the release was made from, so size, sum and version must agree
// for each file.
TEST_F(MakeCommand, PlanOfACopyOfTheReleaseGivesNothingToDownload) {
    ASSERT_EQ(make().exitCode, 0);
    const testing::ProcessRun plan =
        RunTool(QStringList{"plan", page()} + folders(program.path(), docs.path()));
    EXPECT_EQ(plan.exitCode, 0) << plan.errText().toStdString();
    const QStringList lines = plan.outText().split(u'\n', Qt::SkipEmptyParts);
    // One line per file and the closing total, 7 + 1 = 8. It must be an ASSERT, since lines.last()
    // below needs a list that is not empty.
    ASSERT_EQ(lines.size(), static_cast<qsizetype>(files.size()) + 1);
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        EXPECT_TRUE(lines[i].startsWith(u"OK\t")) << lines[i].toStdString();
    }
    EXPECT_EQ(lines.last(), "0 to download, = 0K");
}

// Copies the release and then changes three files, each in its own way: other contents, missing,
// and a lower version. The four left alone must not be marked.
TEST_F(MakeCommand, PlanOfAnOlderInstallationMarksExactlyTheChangedFiles) {
    ASSERT_EQ(make().exitCode, 0);
    TemporaryFolder olderProgram;
    TemporaryFolder olderDocs;
    for (const ReleaseFile& file : files) {
        QString name = file.name;
        const QString copy =
            (file.documents ? olderDocs : olderProgram).filePath(name.replace(u'\\', u'/'));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(copy).path()));
        ASSERT_TRUE(QFile::copy(pathOf(file), copy));
    }
    // The sum goes from 126 to 127 in hex while the size stays 3, so only the byte sum can tell
    // the two apart.
    olderDocs.write("readme.txt", "abd");  // same size, another byte sum
    ASSERT_TRUE(QFile::remove(olderDocs.filePath("guide.chm")));
    QString error;
    ASSERT_TRUE(QFile::remove(olderProgram.filePath("tool.dll")));
    // Only the last part of the first version number differs, 251 against 252 in the release.
    ASSERT_FALSE(testing::BuildResourceModule(
                     olderProgram.path(), "tool.dll", testing::PeArch::Pe32,
                     testing::VersionInfoScript({6, 0, 0, 251}, {6, 0, 0, 1}), &error)
                     .isEmpty())
        << error.toStdString();

    const testing::ProcessRun plan =
        RunTool(QStringList{"plan", page()} + folders(olderProgram.path(), olderDocs.path()));
    EXPECT_EQ(plan.exitCode, 0) << plan.errText().toStdString();
    QStringList marked;
    for (const QString& line : plan.outText().split(u'\n', Qt::SkipEmptyParts)) {
        if (line.startsWith(u"*\t")) {
            // Field 1 is the file name, after the mark in field 0. The names are sorted below
            // because this test checks which files are marked, not their order.
            marked.append(line.section(u'\t', 1, 1));
        }
    }
    marked.sort();
    EXPECT_EQ(marked, QStringList({"guide.chm", "readme.txt", "tool.dll"}));
    // Three files are marked but they lie in two archives, as guide.chm and readme.txt share
    // docs.zip, so that one counts once. Each size is rounded up before adding: two archives of
    // 1025 bytes would give 4K, not 3K.
    const qint64 kilobytes =
        (QFileInfo(QDir(versionFolder()).filePath("docs.zip")).size() + 1023) / 1024 +
        (QFileInfo(QDir(versionFolder()).filePath("tools.zip")).size() + 1023) / 1024;
    EXPECT_TRUE(plan.outText().endsWith(QStringLiteral("2 to download, = %1K\n").arg(kilobytes)))
        << plan.outText().toStdString();
}

struct ManifestCase {
    // Also becomes part of the test's name, so it must be unique and hold only letters and digits.
    const char* what;
    QByteArray manifest;
    const char* message;  // what standard error must hold
};

// GoogleTest finds this by argument type and prints the case's name instead of its raw bytes,
// which in one case are not even UTF-8.
void PrintTo(const ManifestCase& manifestCase, std::ostream* os) {
    *os << manifestCase.what;
}

// Keeps the good release from MakeCommand, so the manifest is the only thing wrong in each case.
class MakeManifestErrors : public MakeCommand,
                           public ::testing::WithParamInterface<ManifestCase> {};

// Points make() at a bad manifest, whose file name then shows up in the messages. The downloads
// folder must not even be created, so the manifest has to be checked before anything is written to
// the site.
TEST_P(MakeManifestErrors, NameTheLineAndWriteNothing) {
    manifest = pageDir.write("bad.manifest", GetParam().manifest);
    const testing::ProcessRun made = make();
    EXPECT_EQ(made.exitCode, 1);
    const QString err = made.errText();
    EXPECT_TRUE(err.contains(QString::fromUtf8(GetParam().message))) << err.toStdString();
    EXPECT_TRUE(err.contains(u"nothing was written")) << err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(site.filePath("downloads")));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MakeManifestErrors,
    ::testing::Values(
        ManifestCase{"MissingFile", "docs.zip\treadme.txt\tr\ndocs.zip\tgone.txt\tg\n",
                     "bad.manifest:2: file \"gone.txt\" is not in "},
        ManifestCase{"NamedTwice", "docs.zip\treadme.txt\tr\n#\ndocs.zip\tREADME.TXT\tagain\n",
                     "bad.manifest:3: file \"README.TXT\" is named twice (first on line 1)"},
        ManifestCase{"FolderPart", "docs.zip\treadme.txt\tr\ndocs.zip\tmanual\\guide.chm\tg\n",
                     "bad.manifest:2: file \"manual\\guide.chm\" has a folder part, which "
                     "installation drops"},
        ManifestCase{"LessThan", "docs.zip\treadme.txt\ta <b> tag\n",
                     "bad.manifest:1: the page cannot carry the description \"a <b> tag\": it "
                     "holds a \"<\""},
        ManifestCase{"ControlCharacter", "docs.zip\treadme.txt\tbell\a\n",
                     "bad.manifest:1: the page cannot carry the description \"bell\a\": it holds "
                     "a control character"},
        ManifestCase{"TwoSpaces", "docs.zip\treadme.txt\ttwo  spaces\n",
                     "holds two spaces in a row"},
        ManifestCase{"Entity", "docs.zip\treadme.txt\ta&nbsp;b\n", "holds \"&nbsp\""},
        ManifestCase{"Marker", "docs.zip\treadme.txt\tall (descending date order)...\n",
                     "holds a marker of the page"},
        ManifestCase{"ExtraTab", "docs.zip\treadme.txt\tdesc\textra\n",
                     "bad.manifest:1: needs ARCHIVE, a tab, FILE, a tab, DESCRIPTION (found 4 "
                     "fields)"},
        ManifestCase{"NotUtf8", "docs.zip\treadme.txt\tcaf\xE9\n", "bad.manifest:1: is not UTF-8"},
        ManifestCase{"ArchiveWithFolder", "sub/docs.zip\treadme.txt\tr\n",
                     "archive \"sub/docs.zip\" is not a plain file name"},
        ManifestCase{"ArchiveOverThePage", "corvana_versions.htm\treadme.txt\tr\n",
                     "archive \"corvana_versions.htm\" is not a plain file name"},
        ManifestCase{"ArchiveInOtherCase",
                     "docs.zip\treadme.txt\tr\nDOCS.zip\tcaf\xC3\xA9.txt\tc\n",
                     "bad.manifest:2: archive \"DOCS.zip\" differs from \"docs.zip\" only in "
                     "letter case"},
        ManifestCase{"LeavesItsFolder", "docs.zip\t..\\readme.txt\tr\n",
                     "file \"..\\readme.txt\" is not a file name inside its folder"},
        ManifestCase{"Wildcard", "docs.zip\tread*.txt\tr\n", "holds a wildcard"},
        ManifestCase{"Empty", "# nothing yet\n\n", "bad.manifest: lists no file"}),
    [](const ::testing::TestParamInfo<ManifestCase>& info) { return info.param.what; });

// Makes a good site, then a second release that must fail, and compares the site's files before
// and after.
TEST_F(MakeCommand, AFailedMakeLeavesTheEarlierSiteAsItWas) {
    ASSERT_EQ(make().exitCode, 0);
    std::map<QString, QByteArray> before;
    for (QDirIterator it(versionFolder(), QDir::Files); it.hasNext();) {
        const QString path = it.next();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        before[path] = file.readAll();
    }
    // The new release adds an archive whose name the site holds as a folder.
    ASSERT_TRUE(QDir(versionFolder()).mkdir("more.zip"));
    QFile list(manifest);
    // SetUp's manifest ends with a newline, so the appended text becomes a line of its own. The
    // close below writes it out before the tool reads the file.
    ASSERT_TRUE(list.open(QIODevice::Append));
    list.write("more.zip\textra2.res\tmore\n");
    list.close();
    program.write("extra2.res", "more");
    // Changes what docs.zip would hold, so a make that replaced archives one by one before meeting
    // the obstacle would show up in the comparison.
    docs.write("readme.txt", "new");

    const testing::ProcessRun made = make();
    EXPECT_EQ(made.exitCode, 1);
    EXPECT_TRUE(made.errText().contains(u"more.zip is in the way")) << made.errText().toStdString();
    std::map<QString, QByteArray> after;
    // Hidden files are included here, so a part file left behind by the failed make would also
    // make the maps differ.
    for (QDirIterator it(versionFolder(), QDir::Files | QDir::Hidden); it.hasNext();) {
        const QString path = it.next();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        after[path] = file.readAll();
    }
    EXPECT_EQ(after, before);
    // Only the folder the test made itself may remain; a staging folder left over would appear
    // here.
    EXPECT_EQ(QDir(versionFolder()).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"more.zip"});
}

// The leftover holds a subfolder with a file in it, so removing it takes a recursive delete;
// removing an empty folder would not do.
TEST_F(MakeCommand, AKilledMakesStagingFolderGoesWithTheNextMake) {
    ASSERT_TRUE(QDir().mkpath(versionFolder() + "/.corvana-make-Ab12Cd/half"));
    testing::WriteFile(versionFolder() + "/.corvana-make-Ab12Cd/half/tools.zip", "half an archive");
    const testing::ProcessRun made = make();
    ASSERT_EQ(made.exitCode, 0) << made.errText().toStdString();
    EXPECT_EQ(QDir(versionFolder()).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList());
}

// The same for a single leftover file beside the page, which is not inside any staging folder.
TEST_F(MakeCommand, AKilledMakesPartFileGoesWithTheNextMake) {
    ASSERT_TRUE(QDir().mkpath(versionFolder()));
    testing::WriteFile(versionFolder() + "/.corvana-ab12cd.part", "half a page");
    const testing::ProcessRun made = make();
    ASSERT_EQ(made.exitCode, 0) << made.errText().toStdString();
    EXPECT_FALSE(QFileInfo::exists(versionFolder() + "/.corvana-ab12cd.part"));
}

// The test plays the other make by holding a lock on the version folder. The tool must give up
// with an error instead of waiting, and must not write the page.
TEST_F(MakeCommand, OneMakeAtATimePerSite) {
    ASSERT_TRUE(QDir().mkpath(versionFolder()));
    const int held = ::open(QFile::encodeName(versionFolder()).constData(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(held, 0);
    // The lock belongs to this open descriptor and lasts until it is closed, so it has to stay
    // open while make() runs. LOCK_NB makes the test fail at once, rather than hang, if the folder
    // is already locked.
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    const testing::ProcessRun made = make();
    ::close(held);
    EXPECT_EQ(made.exitCode, 1);
    EXPECT_TRUE(made.errText().contains(u"Another make is writing"))
        << made.errText().toStdString();
    EXPECT_FALSE(QFileInfo::exists(page()));
}

}  // namespace
}  // namespace corvana
