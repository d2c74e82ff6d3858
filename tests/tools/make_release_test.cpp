// corvana-catalogue make's release manifest and its checks before publishing: the manifest's
// lines, the version rule, ".ini" warnings, unlisted archives, release files that are not plain
// files, the manifest's bound, and a failure late in the make undone.
#include "catalogue_page/release_manifest_format.h"
#include "catalogue_tool.h"
#include "support/pe_fixtures.h"
#include "support/process_run.h"
#include "support/temporary_folder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <map>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvana {
namespace {

using testing::ProcessRun;
using testing::TemporaryFolder;

// Each test runs on its own fixture object, so on its own four folders. Program files and
// documents come in from two of them, the manifest's lines from a third, and the tool writes to
// the fourth. Runs within one test share that last folder, which lets a test check what a second
// make does to the first one's output.
class MakeRelease : public ::testing::Test {
protected:
    // The texts' lengths matter: "abc" is 3 bytes and "some data" is 9, which give the 12 bytes
    // and the size of 9 that the first test expects.
    void SetUp() override {
        docs.write("readme.txt", "abc");
        program.write("data.bin", "some data");
        writeManifest("docs.zip\treadme.txt\tRead me\ntools.zip\tdata.bin\tdata\n");
    }
    // Each line is archive, file and description with a tab between them. The path is kept in
    // manifest because arguments() passes it on, so this has to run before make().
    void writeManifest(const QByteArray& lines) {
        manifest = pageDir.write("release.manifest", lines);
    }
    // The extra options go after the required ones, so a test names only what it varies.
    QStringList arguments(const QStringList& extra) const {
        return QStringList{"make",       "--program", program.path(), "--documents", docs.path(),
                           "--manifest", manifest,    "--out",        site.path()} +
               extra;
    }
    ProcessRun make(const QStringList& extra = {}) const {
        return testing::RunProcess(testing::CatalogueToolPath(), arguments(extra));
    }
    QString inSite(const QString& name) const {
        return site.filePath(QStringLiteral("downloads/version6/") + name);
    }
    QByteArray read(const QString& name) const { return site.read("downloads/version6/" + name); }
    // Every file under the site with its bytes, hidden ones too.
    std::map<QString, QByteArray> siteFiles() const {
        std::map<QString, QByteArray> files;
        // The map is keyed by path, so comparing two of them finds added, missing and changed
        // files alike. Folders do not appear in it, not even empty ones.
        for (QDirIterator it(site.path(), QDir::Files | QDir::Hidden | QDir::System,
                             QDirIterator::Subdirectories);
             it.hasNext();) {
            const QString path = it.next();
            QFile file(path);
            // EXPECT rather than ASSERT, because GoogleTest's ASSERT macros work only in functions
            // that return void.
            EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
            files[path] = file.readAll();
        }
        return files;
    }
    static QByteArray Sha256Hex(const QByteArray& bytes) {
        return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
    }

    TemporaryFolder program;
    TemporaryFolder docs;
    TemporaryFolder pageDir;
    TemporaryFolder site;
    QString manifest;
};

TEST_F(MakeRelease, TheManifestListsThePageEachArchiveAndEachFile) {
    // The clock is read before the make and again after it. The exact second is not known in
    // advance, so the default serial is only required to lie between the two.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    const ProcessRun made = make({"--valid-days", "30"});
    ASSERT_EQ(made.exitCode, 0) << made.errText().toStdString();
    QString problem;
    const std::optional<ReleaseManifest> release =
        ParseReleaseManifest(read("corvana_release.txt"), problem);
    ASSERT_TRUE(release) << problem.toStdString();
    // The default serial is the make's time; it expires 30 days later.
    EXPECT_GE(release->serial, before);
    EXPECT_LE(release->serial, QDateTime::currentSecsSinceEpoch());
    // The period counts from the serial itself, not from the moment of this check: 30 * 24 * 3600
    // is 2,592,000 seconds.
    EXPECT_EQ(release->expires.toSecsSinceEpoch(), release->serial + 30 * 24 * 3600);
    const QByteArray page = read("corvana_versions.htm");
    EXPECT_EQ(release->page.name, u"corvana_versions.htm");
    EXPECT_EQ(release->page.size, static_cast<std::uint64_t>(page.size()));
    EXPECT_EQ(release->page.sha256.toHex(), Sha256Hex(page));
    // An ASSERT, since the summary line below indexes archives[0] and archives[1].
    ASSERT_EQ(release->archives.size(), 2);
    for (const ReleaseItem& archive : release->archives) {
        const QByteArray bytes = read(archive.name);
        EXPECT_EQ(archive.size, static_cast<std::uint64_t>(bytes.size()))
            << archive.name.toStdString();
        EXPECT_EQ(archive.sha256.toHex(), Sha256Hex(bytes)) << archive.name.toStdString();
    }
    // Files are described by their own unpacked bytes, not by the archive they are in: the hash is
    // of "abc", and 9 is the length of "some data".
    EXPECT_EQ(release->file(QStringLiteral("readme.txt"))->sha256.toHex(), Sha256Hex("abc"));
    EXPECT_EQ(release->file(QStringLiteral("data.bin"))->size, 9u);
    // The make was given no key, so there must be no signature file.
    EXPECT_FALSE(QFileInfo::exists(inSite("corvana_release.txt.minisig")));
    // One line on standard output says what was made.
    EXPECT_EQ(made.out.count('\n'), 1) << made.out.data();
    // Only the start is compared, so the tool may add more after the serial, as it does for a
    // rollout. The first number is the sum of both archives' sizes, the 12 bytes those of the
    // files before packing.
    EXPECT_TRUE(
        made.outText().startsWith(QStringLiteral("made 2 archives (%1 bytes) of 2 files "
                                                 "(12 bytes), corvana_versions.htm (%2 "
                                                 "bytes), corvana_release.txt serial %3")
                                      .arg(release->archives[0].size + release->archives[1].size)
                                      .arg(page.size())
                                      .arg(release->serial)))
        << made.outText().toStdString();
}

TEST_F(MakeRelease, SerialValidityAndThreadsAreCheckedOptions) {
    // This good make comes first so that there is a release with a known serial for the refused
    // runs to leave alone.
    ASSERT_EQ(make({"--serial", "12"}).exitCode, 0);
    EXPECT_TRUE(read("corvana_release.txt").contains("\nserial 12\n"));
    // The wrong values are numbers out of range, a hexadecimal spelling, a word, and
    // 99999999999999999999, which does not fit in 64 bits. They give exit code 2, for wrong use,
    // where a release with faulty content gives 1.
    for (const QStringList& wrong :
         {QStringList{"--serial", "-1"}, QStringList{"--serial", "0x10"},
          QStringList{"--serial", "99999999999999999999"}, QStringList{"--valid-days", "0"},
          QStringList{"--valid-days", "36501"}, QStringList{"--threads", "0"},
          QStringList{"--threads", "1025"}, QStringList{"--threads", "two"}}) {
        const ProcessRun made = make(wrong);
        EXPECT_EQ(made.exitCode, 2) << wrong.join(u' ').toStdString();
    }
    // A refused run that had still written a release would have replaced serial 12.
    EXPECT_TRUE(read("corvana_release.txt").contains("\nserial 12\n"));
}

TEST_F(MakeRelease, ARolloutLineOnlyWhenAskedFor) {
    ASSERT_EQ(make({"--serial", "12"}).exitCode, 0);
    // The whole manifest is searched, so no archive, file or description of the fixture may
    // contain this word.
    EXPECT_FALSE(read("corvana_release.txt").contains("rollout"));
    const ProcessRun made = make({"--rollout-days", "7"});
    ASSERT_EQ(made.exitCode, 0) << made.errText().toStdString();
    QString problem;
    const std::optional<ReleaseManifest> release =
        ParseReleaseManifest(read("corvana_release.txt"), problem);
    ASSERT_TRUE(release) << problem.toStdString();
    ASSERT_TRUE(release->rollout);
    // It starts at the make's time, which is also the default serial.
    EXPECT_EQ(release->rollout->start.toSecsSinceEpoch(), release->serial);
    EXPECT_EQ(release->rollout->days, 7);
    EXPECT_TRUE(made.outText().contains(u"rolled out over 7 days from "))
        << made.outText().toStdString();
    for (const char* wrong : {"0", "3651", "-1", "x"}) {
        EXPECT_EQ(make({"--rollout-days", wrong}).exitCode, 2) << wrong;
    }
}

TEST_F(MakeRelease, ModulesThatDisagreeWithTheMainProgramAreRefused) {
    QString error;
    // corvana6.exe sets the version the others are held to, 6.0.0.252. Builds 249 and 250 differ
    // from it and have to be reported, while same.dll agrees.
    const struct {
        const char* name;
        testing::VersionQuad version;
    } modules[] = {{"corvana6.exe", {6, 0, 0, 252}},
                   {"tool.dll", {6, 0, 0, 249}},
                   {"other.dll", {6, 0, 0, 250}},
                   {"same.dll", {6, 0, 0, 252}}};
    QByteArray lines = "docs.zip\treadme.txt\tRead me\n";
    for (const auto& module : modules) {
        // An empty result means the module was not built, and error then says why. Going on
        // without it would make the tool fail for a missing file instead of a version.
        ASSERT_FALSE(testing::BuildResourceModule(
                         program.path(), module.name, testing::PeArch::Pe32,
                         testing::VersionInfoScript(module.version, module.version), &error)
                         .isEmpty())
            << error.toStdString();
        lines += QByteArray("tools.zip\t") + module.name + "\tmodule\n";
    }
    writeManifest(lines);
    const ProcessRun made = make();
    EXPECT_EQ(made.exitCode, 1);
    EXPECT_TRUE(made.errText().contains(
        u"corvana6.exe = version 6.0.0.252 but tool.dll(6.0.0.249)  other.dll = 6.0.0.250"))
        << made.errText().toStdString();
    EXPECT_TRUE(made.errText().contains(u"nothing was written"));
    // Not even the folder exists, so the refusal came before the first write to the site.
    EXPECT_FALSE(QFileInfo::exists(site.filePath("downloads")));
}

TEST_F(MakeRelease, IniFilesAreWarnedAbout) {
    docs.write("setup.ini", "[a]\n");
    writeManifest("docs.zip\treadme.txt\tRead me\ndocs.zip\tsetup.ini\tsettings\n");
    const ProcessRun made = make();
    ASSERT_EQ(made.exitCode, 0) << made.errText().toStdString();
    EXPECT_TRUE(
        made.errText().contains(u"warning: setup.ini is an \".ini\" file: the checker "
                                u"installs it only where it is missing"))
        << made.errText().toStdString();
    // The whole of standard error is searched, so this also fails if a plain file is named there
    // for some other reason.
    EXPECT_FALSE(made.errText().contains(u"readme.txt"));
}

TEST_F(MakeRelease, ArchivesTheNewPageNoLongerListsAreRemoved) {
    writeManifest("docs.zip\treadme.txt\tRead me\nold.zip\tdata.bin\tdata\n");
    ASSERT_EQ(make().exitCode, 0);
    // Written after the first make and named in no manifest. It shows that make removes the
    // archives an earlier release listed, such as old.zip, and not every archive it finds.
    site.write("downloads/version6/notes.zip", "the maker's own, never listed");
    writeManifest("docs.zip\treadme.txt\tRead me\nTOOLS.zip\tdata.bin\tdata\n");
    const ProcessRun made = make();
    ASSERT_EQ(made.exitCode, 0) << made.errText().toStdString();
    EXPECT_FALSE(QFileInfo::exists(inSite("old.zip")));
    EXPECT_TRUE(QFileInfo::exists(inSite("TOOLS.zip")));
    EXPECT_TRUE(QFileInfo::exists(inSite("docs.zip")));
    EXPECT_EQ(read("notes.zip"), "the maker's own, never listed");
    EXPECT_TRUE(made.outText().contains(u"removed the unlisted earlier old.zip"))
        << made.outText().toStdString();
}

TEST_F(MakeRelease, ReleaseFilesThatAreNotPlainFilesAreRefused) {
    // A separate folder, so that the link made from it leads out of the program folder.
    TemporaryFolder outside;
    const QString secret = outside.write("shadow", "not for the web");
    ASSERT_EQ(::symlink(QFile::encodeName(secret).constData(),
                        QFile::encodeName(program.filePath("leak.bin")).constData()),
              0);
    // Opening a FIFO for reading normally blocks until something writes to it, so a make that
    // opened the file before looking at its type would hang here.
    ASSERT_EQ(::mkfifo(QFile::encodeName(program.filePath("pipe.bin")).constData(), 0600), 0);
    // A link that stays in the release is taken, with the bytes it leads to.
    ASSERT_EQ(::symlink("data.bin", QFile::encodeName(program.filePath("alias.bin")).constData()),
              0);
    const struct {
        const char* line;
        const char* message;  // empty: made
    } cases[] = {
        {"tools.zip\tleak.bin\tx\n", "file \"leak.bin\" is a symbolic link to "},
        {"tools.zip\tpipe.bin\tx\n",
         "file \"pipe.bin\" is a FIFO (named pipe), not a regular file"},
        {"tools.zip\talias.bin\tx\n", ""},
    };
    // The order of the cases matters: the refused ones expect no downloads folder, so the one that
    // is made has to come last.
    for (const auto& c : cases) {
        writeManifest(QByteArray("docs.zip\treadme.txt\tRead me\n") + c.line);
        const ProcessRun made = make();
        if (*c.message == '\0') {
            EXPECT_EQ(made.exitCode, 0) << c.line << made.errText().toStdString();
            continue;
        }
        EXPECT_EQ(made.exitCode, 1) << c.line;
        EXPECT_TRUE(made.errText().contains(QString::fromUtf8(c.message)))
            << made.errText().toStdString();
        EXPECT_FALSE(QFileInfo::exists(site.filePath("downloads"))) << c.line;
    }
    EXPECT_TRUE(QFileInfo::exists(inSite("tools.zip")));
    EXPECT_FALSE(read("tools.zip").contains("not for the web"));
}

TEST_F(MakeRelease, AManifestBeyond16MiBIsRefusedAndProblemsAreCounted) {
    QFile big(manifest);
    ASSERT_TRUE(big.open(QIODevice::ReadWrite));
    // One byte over the bound, 16,777,217 in all. Growing the file with resize saves building that
    // much text.
    ASSERT_TRUE(big.resize(16 * 1024 * 1024 + 1));
    big.close();
    const ProcessRun tooLarge = make();
    // A manifest that is too large to read gives 3, while one that is read and found wrong gives
    // 1, as below.
    EXPECT_EQ(tooLarge.exitCode, 3);
    EXPECT_TRUE(tooLarge.errText().contains(u"larger than 16 MiB"))
        << tooLarge.errText().toStdString();

    // A manifest of many wrong lines names the first hundred and counts the rest.
    QByteArray lines;
    // Each line has one tab where two are needed, so it gives one problem: 5000 lines less the 100
    // named leave 4900 to be counted.
    for (int i = 0; i < 5000; ++i) {
        lines += "docs.zip\tmissing-tab\n";
    }
    writeManifest(lines);
    const ProcessRun wrong = make();
    EXPECT_EQ(wrong.exitCode, 1);
    EXPECT_EQ(wrong.errText().count(u"needs ARCHIVE"), 100);
    EXPECT_TRUE(wrong.errText().contains(u"release.manifest: 4900 more problems"))
        << wrong.errText().right(300).toStdString();
}

TEST_F(MakeRelease, AFailureLateInTheMakeLeavesTheEarlierSiteAsItWas) {
    ASSERT_EQ(make().exitCode, 0);
    const std::map<QString, QByteArray> before = siteFiles();
    // A release whose page is far larger than its archives and manifest: long descriptions.
    QByteArray lines;
    // 300 descriptions of 900 bytes are 270,000 bytes, more than the limit of 204,800 set below.
    // The files themselves hold only a few bytes each, so their archive stays under it.
    for (int i = 0; i < 300; ++i) {
        const QByteArray name = "f" + QByteArray::number(i) + ".txt";
        docs.write(QString::fromLatin1(name), "new " + name);
        lines += "docs.zip\t" + name + '\t' + QByteArray(900, 'd') + '\n';
    }
    writeManifest(lines);
    // The file-size limit lets the archives and the manifest be written, not the page.
    QProcess tool;
    // The modifier runs in the child between fork and exec, so the limit binds the tool and not
    // this test process. Nothing that allocates or takes a lock belongs in it.
    tool.setChildProcessModifier([] {
        const rlimit limit{200 * 1024, 200 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    tool.start(testing::CatalogueToolPath(), arguments({}));
    ASSERT_TRUE(tool.waitForFinished(60'000));
    // Writing past the limit raises SIGXFSZ, which by default kills the process. A normal exit
    // shows that the tool outlived it and could undo its work.
    EXPECT_EQ(tool.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(tool.exitCode(), 1);
    const QString err = QString::fromUtf8(tool.readAllStandardError());
    EXPECT_TRUE(err.contains(u"the site is as it was")) << err.toStdString();
    EXPECT_EQ(siteFiles(), before);
    // siteFiles() sees files only, so a leftover working folder that is empty would pass the
    // comparison above. This check finds it.
    EXPECT_EQ(QDir(site.filePath("downloads/version6"))
                  .entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList());

    // Without the limit the same release goes in whole.
    ASSERT_EQ(make().exitCode, 0);
    // f299.txt is the last of the 300 files, so the page was written through to its end.
    EXPECT_TRUE(read("corvana_versions.htm").contains("f299.txt"));
}

}  // namespace
}  // namespace corvana
