// The packages as a user gets them: the .deb's files unpacked into a temporary root, the
// tarball's listing, and `cmake --install` into a prefix of one's own. They need the package
// build that CORVANA_PACKAGE_BUILD names (tools/test's package stage sets it); without it they
// are skipped. The packaged checker carries the maker's key unless the package was made
// --unsigned: its tests then publish with the secret key that CORVANA_PACKAGE_SECRET_KEY names.
#include "package_build.h"
#include "support/http_test_server.h"
#include "support/process_run.h"
#include "support/test_files.h"
#include "support/wait_until.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <chrono>

namespace corvana {
namespace {

using namespace Qt::StringLiterals;
using testing::HttpTestServer;
using testing::OnlyFile;
using testing::PackageBuild;
using testing::PackageSecretKey;
using testing::ReadFile;
using testing::RunProcess;
using testing::WaitUntil;
using testing::WriteFile;

constexpr auto SitePath = "/downloads/version6/"_L1;
constexpr auto CataloguePath = "/downloads/version6/corvana_versions.htm"_L1;
constexpr auto DesktopEntryPath = "share/applications/corvana-version-check6.desktop"_L1;
constexpr auto IconPath = "share/icons/hicolor/scalable/apps/corvana-version-check6.svg"_L1;
constexpr auto ServiceName = "corvana-version-check6-update.service"_L1;
constexpr auto TimerName = "corvana-version-check6-update.timer"_L1;
// Where a prefix install puts the systemd user units; the .deb moves them to /usr/lib and adds
// the system units.
constexpr auto PrefixUnitFolder = "share/systemd/user/"_L1;
constexpr auto DebUnitFolder = "usr/lib/systemd/user/"_L1;
constexpr auto DebSystemUnitFolder = "usr/lib/systemd/system/"_L1;
constexpr auto DocFolder = "usr/share/doc/corvana-version-check6/"_L1;
constexpr auto LintianOverrides = "usr/share/lintian/overrides/corvana-version-check6"_L1;

// The program folder's own files, relative to it.
const QStringList ProgramFiles{u"Corvana_version_check6"_s, u"bin/corvana-catalogue"_s};

// Every file under root (symbolic links too), relative to it, sorted.
QStringList FilesUnder(const QString& root) {
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::System | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        files.append(QDir(root).relativeFilePath(it.next()));
    }
    files.sort();
    return files;
}

// The keys of a desktop entry's [Desktop Entry] group.
QMap<QString, QString> DesktopEntry(const QString& path) {
    QMap<QString, QString> keys;
    bool inGroup = false;
    for (const QString& line : QString::fromUtf8(ReadFile(path)).split(u'\n')) {
        if (line.startsWith(u'[')) {
            inGroup = line == "[Desktop Entry]"_L1;
        } else if (inGroup && line.contains(u'=')) {
            keys.insert(line.section(u'=', 0, 0), line.section(u'=', 1));
        }
    }
    return keys;
}

// desktop-file-validate's verdict: its output, empty when the entry is clean.
QString DesktopFileProblems(const QString& path) {
    const testing::ProcessRun run = RunProcess(u"desktop-file-validate"_s, {path});
    return run.exitCode == 0 ? run.outText() + run.errText()
                             : u"exit %1: "_s.arg(run.exitCode) + run.outText() + run.errText();
}

// The root element's name of an XML file; empty when it does not parse.
QString XmlRootName(const QString& path) {
    QXmlStreamReader xml(ReadFile(path));
    QString root;
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && root.isEmpty()) {
            root = xml.name().toString();
        }
    }
    return xml.hasError() ? QString() : root;
}

// systemd-analyze verify's verdict on a user (else system) service and timer (it checks that
// ExecStart names an executable): its output, empty when they are clean.
QString UnitProblems(const QString& service, const QString& timer, const QString& scratch,
                     bool user = true) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString runtime = scratch + u"/analyze-runtime"_s;
    QDir().mkpath(runtime);
    QFile(runtime).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                  QFileDevice::ExeOwner);
    environment.insert(u"XDG_RUNTIME_DIR"_s, runtime);
    QStringList arguments{u"verify"_s, service, timer};
    if (user) {
        arguments.insert(1, u"--user"_s);
    }
    const testing::ProcessRun run =
        RunProcess(u"systemd-analyze"_s, arguments, QString(), environment);
    return run.exitCode == 0 ? QString()
                             : u"exit %1: "_s.arg(run.exitCode) + run.outText() + run.errText();
}

// The service in folder runs the checker at programFile (found below root) with --update, once;
// the timer starts it four times a day at this machine's own fixed offset, with no coalescing,
// catching up after a start. Both pass systemd-analyze verify (as user units, else as system
// units).
void ExpectUnitsRunTheUpdate(const QString& folder, const QString& programFile,
                             const QString& scratch, const QString& root = {}, bool user = true) {
    // In a unit "%" starts a specifier.
    const auto quoted = [](QString path) { return u'"' + path.replace(u"%"_s, u"%%"_s) + u'"'; };
    const QString execLine = u"\nExecStart="_s + quoted(programFile) + u" --update\n"_s;
    QString service = QString::fromUtf8(ReadFile(folder + ServiceName));
    EXPECT_TRUE(service.contains(execLine)) << service.toStdString();
    EXPECT_TRUE(service.contains(u"\nType=oneshot\n"_s));
    const QString timer = folder + TimerName;
    for (const char* line : {"\nOnCalendar=*-*-* 00/6:00:00\n", "\nRandomizedDelaySec=6h\n",
                             "\nFixedRandomDelay=true\n", "\nAccuracySec=1us\n",
                             "\nPersistent=true\n", "\nWantedBy=timers.target\n"}) {
        EXPECT_TRUE(ReadFile(timer).contains(line)) << line;
    }

    // A package's unit names the checker where the package puts it: verified as unpacked here.
    const QString verified = scratch + u'/' + ServiceName;
    WriteFile(
        verified,
        service.replace(execLine, u"\nExecStart="_s + quoted(root + programFile) + u" --update\n"_s)
            .toUtf8());
    EXPECT_EQ(UnitProblems(verified, timer, scratch, user), QString());
}

// A catalogue page with one program file and one document, neither of them installed.
QByteArray CatalogueOfTwoMissingFiles() {
    return "<html><body>\n<h2>Version 6 zipped files</h2>\n<table>\n"
           "<tr><th>archive</th><th></th><th>size</th></tr>\n"
           "<tr><td>tools.zip</td><td></td><td>10K</td></tr>\n"
           "</table>\n<p>All files (descending date order)...</p>\n<table>\n"
           "<tr><th>file</th><th>in</th><th>description</th><th>version</th><th></th>"
           "<th>size</th><th>checksum</th></tr>\n"
           "<tr BGCOLOR=#E0E0E0><td>corvana6.exe</td><td>tools.zip</td><td>main program</td>"
           "<td>6.0.0.1</td><td></td><td>100</td><td>1A</td></tr>\n"
           "<tr BGCOLOR=#E0E0E0><td>readme.txt</td><td>tools.zip</td><td>read me</td><td></td>"
           "<td></td><td>10</td><td>2B</td></tr>\n"
           "</table>\n</body></html>\n";
}

// Publishes, with the maker's tool of programFolder, the site of one program file and one
// document (neither of them installed) in tools.zip, and serves its files: signed when the
// package carries the maker's key. The page lists what CatalogueOfTwoMissingFiles lists.
void PublishTwoMissingFiles(const QString& programFolder, HttpTestServer& server) {
    QTemporaryDir maker;
    ASSERT_TRUE(maker.isValid());
    const QString path = maker.path();
    ASSERT_TRUE(QDir().mkpath(path + u"/program"_s) && QDir().mkpath(path + u"/documents"_s));
    WriteFile(path + u"/program/corvana6.exe"_s, QByteArray(100, 'x'));
    WriteFile(path + u"/documents/readme.txt"_s, "read me\n");
    WriteFile(path + u"/manifest"_s,
              "tools.zip\tcorvana6.exe\tmain program\ntools.zip\treadme.txt\tread me\n");
    QStringList arguments{u"make"_s,
                          u"--program"_s,
                          path + u"/program"_s,
                          u"--documents"_s,
                          path + u"/documents"_s,
                          u"--manifest"_s,
                          path + u"/manifest"_s,
                          u"--out"_s,
                          path + u"/site"_s};
    if (!PackageSecretKey().isEmpty()) {
        arguments << u"--key"_s << PackageSecretKey();
    }
    const testing::ProcessRun made =
        RunProcess(programFolder + u"bin/corvana-catalogue"_s, arguments);
    ASSERT_EQ(made.exitCode, 0) << made.errText().toStdString();
    const QString site = path + u"/site"_s + SitePath;
    for (const QString& name : QDir(site).entryList(QDir::Files)) {
        server.setResponse(SitePath + name, HttpTestServer::ok(ReadFile(site + name)));
    }
}

// Starts the checker at programFolder on the offscreen platform, with its run log on, from a
// working folder elsewhere and a desktop session in scratch, against a local catalogue; expects
// its log to name the files in the program folder and the documents folder it found. The
// checker is killed when the log is complete or after half a minute.
void ExpectCheckerFindsItsFolders(const QString& programFolder, const QString& scratch) {
    HttpTestServer server;
    ASSERT_TRUE(server.listen());
    PublishTwoMissingFiles(programFolder, server);

    const QString home = scratch + u"/home"_s;
    const QString documents = home + u"/Documents"_s;
    ASSERT_TRUE(QDir().mkpath(documents));
    ASSERT_TRUE(QDir().mkpath(home + u"/runtime"_s));
    ASSERT_TRUE(QDir().mkpath(home + u"/.config"_s));
    QFile(home + u"/runtime"_s)
        .setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    WriteFile(home + u"/.config/user-dirs.dirs"_s,
              u"XDG_DOCUMENTS_DIR=\"%1\"\n"_s.arg(documents).toUtf8());

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* proxy : {"http_proxy", "HTTP_PROXY", "https_proxy", "all_proxy"}) {
        environment.remove(QString::fromLatin1(proxy));
    }
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    environment.insert(u"HOME"_s, home);
    environment.insert(u"XDG_CONFIG_HOME"_s, home + u"/.config"_s);
    environment.insert(u"XDG_RUNTIME_DIR"_s, home + u"/runtime"_s);
    environment.insert(u"CORVANA_SERVER"_s, server.url(QString()));

    QProcess checker;
    checker.setProcessEnvironment(environment);
    checker.setWorkingDirectory(scratch);
    checker.start(programFolder + u"Corvana_version_check6"_s, {u"/log"_s});
    ASSERT_TRUE(checker.waitForStarted()) << checker.errorString().toStdString();

    const QString log = programFolder + u"Corvana_version_check6.log"_s;
    const QByteArray expected = (programFolder + u"corvana6.exe not found\r\n"_s + documents +
                                 u"/corvan6/readme.txt not found\r\n"_s)
                                    .toUtf8();
    const bool logged = WaitUntil(
        [&] { return ReadFile(log) == expected || checker.state() == QProcess::NotRunning; },
        std::chrono::seconds(30));
    const bool ranOn = checker.state() == QProcess::Running;
    checker.kill();
    checker.waitForFinished();

    EXPECT_TRUE(logged && ranOn) << "stderr: " << checker.readAllStandardError().toStdString();
    EXPECT_EQ(ReadFile(log).toStdString(), expected.toStdString());
    // The keyed checker asks for the release manifest and its signature first.
    QStringList paths;
    for (const HttpTestServer::Request& request : server.requests()) {
        paths.append(request.path);
    }
    EXPECT_TRUE(paths.contains(CataloguePath)) << paths.join(u' ').toStdString();
    EXPECT_EQ(paths.contains(u"/downloads/version6/corvana_release.txt.minisig"_s),
              !PackageSecretKey().isEmpty())
        << paths.join(u' ').toStdString();
}

class InstalledPackage : public ::testing::Test {
protected:
    void SetUp() override {
        if (PackageBuild().isEmpty()) {
            GTEST_SKIP() << "CORVANA_PACKAGE_BUILD names no package build";
        }
        ASSERT_TRUE(temp.isValid());
        deb = OnlyFile(PackageBuild(), u"*.deb"_s);
        root = temp.path() + u"/root"_s;
        const testing::ProcessRun unpacked = RunProcess(u"dpkg-deb"_s, {u"-x"_s, deb, root});
        ASSERT_EQ(unpacked.exitCode, 0) << unpacked.errText().toStdString();
    }

    QTemporaryDir temp;
    QString deb;
    QString root;
    QString programFolder() const { return root + u"/opt/corvana6/"_s; }
};

TEST_F(InstalledPackage, PutsTheProgramFolderInOptAndTheMenuFilesInUsrShare) {
    QStringList expected{u"usr/"_s + DesktopEntryPath,
                         u"usr/"_s + IconPath,
                         DebUnitFolder + ServiceName,
                         DebUnitFolder + TimerName,
                         DebSystemUnitFolder + ServiceName,
                         DebSystemUnitFolder + TimerName,
                         DocFolder + u"copyright"_s,
                         DocFolder + u"changelog.Debian.gz"_s,
                         LintianOverrides};
    for (const QString& file : ProgramFiles) {
        expected.append(u"opt/corvana6/"_s + file);
        EXPECT_TRUE(QFileInfo(programFolder() + file).isExecutable()) << file.toStdString();
    }
    expected.sort();
    EXPECT_EQ(FilesUnder(root), expected);
}

TEST_F(InstalledPackage, DesktopEntryStartsTheInstalledCheckerWithItsIcon) {
    const QString entryPath = root + u"/usr/"_s + DesktopEntryPath;
    EXPECT_EQ(DesktopFileProblems(entryPath), QString());
    const QMap<QString, QString> entry = DesktopEntry(entryPath);
    EXPECT_EQ(entry.value(u"Type"_s), u"Application");
    EXPECT_EQ(entry.value(u"Exec"_s), u"/opt/corvana6/Corvana_version_check6");
    EXPECT_EQ(entry.value(u"TryExec"_s), u"/opt/corvana6/Corvana_version_check6");
    EXPECT_EQ(entry.value(u"Icon"_s), QFileInfo(IconPath).completeBaseName());
    EXPECT_EQ(entry.value(u"StartupWMClass"_s), u"Corvana_version_check6");
    EXPECT_EQ(XmlRootName(root + u"/usr/"_s + IconPath), u"svg");
}

TEST_F(InstalledPackage, ShipsTheUserServiceAndTimerThatRunTheUpdate) {
    ExpectUnitsRunTheUpdate(root + u'/' + DebUnitFolder, u"/opt/corvana6/Corvana_version_check6"_s,
                            temp.path(), root);
}

// The package's program folder belongs to root: the system units update it as root, on the
// user timer's schedule.
TEST_F(InstalledPackage, ShipsTheSystemServiceAndTimerThatRunTheUpdateAsRoot) {
    const QString folder = root + u'/' + DebSystemUnitFolder;
    ExpectUnitsRunTheUpdate(folder, u"/opt/corvana6/Corvana_version_check6"_s, temp.path(), root,
                            false);
    EXPECT_TRUE(ReadFile(folder + ServiceName).contains("\nUser=root\n"));
    EXPECT_EQ(ReadFile(folder + TimerName), ReadFile(root + u'/' + DebUnitFolder + TimerName));
}

TEST_F(InstalledPackage, DependsOnTheLibrariesTheProgramsLink) {
    const testing::ProcessRun control =
        RunProcess(u"dpkg-deb"_s, {u"--field"_s, deb, u"Depends"_s});
    ASSERT_EQ(control.exitCode, 0) << control.errText().toStdString();
    for (const char* library :
         {"libc6", "libcurl4", "libqt6core6", "libqt6network6", "libqt6widgets6"}) {
        EXPECT_TRUE(control.outText().contains(QString::fromLatin1(library) + u" (>="_s))
            << library << " in " << control.outText().toStdString();
    }
}

TEST_F(InstalledPackage, InstalledCheckerFindsItsProgramFolder) {
    ExpectCheckerFindsItsFolders(programFolder(), temp.path());
}

// The installed checker's --check against server, with no display and a home in scratch: its
// exit code, standard output and standard error.
testing::ProcessRun CheckWithoutADisplay(const QString& programFolder, const QString& scratch,
                                         const HttpTestServer& server) {
    const QString home = scratch + u"/home"_s;
    EXPECT_TRUE(QDir().mkpath(home + u"/Documents"_s));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name :
         {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "http_proxy", "HTTP_PROXY"}) {
        environment.remove(QString::fromLatin1(name));
    }
    environment.insert(u"HOME"_s, home);
    environment.insert(u"CORVANA_SERVER"_s, server.url(QString()));
    QProcess checker;
    checker.setProcessEnvironment(environment);
    checker.start(programFolder + u"Corvana_version_check6"_s, {u"--check"_s});
    if (!WaitUntil([&] { return checker.state() == QProcess::NotRunning; },
                   std::chrono::seconds(30))) {
        checker.kill();
        checker.waitForFinished();
        return {};
    }
    return {checker.exitCode(), checker.readAllStandardOutput(), checker.readAllStandardError()};
}

TEST_F(InstalledPackage, InstalledCheckerChecksWithoutADisplay) {
    HttpTestServer server;
    ASSERT_TRUE(server.listen());
    PublishTwoMissingFiles(programFolder(), server);
    const testing::ProcessRun run = CheckWithoutADisplay(programFolder(), temp.path(), server);
    EXPECT_EQ(run.exitCode, 100) << run.errText().toStdString();
    EXPECT_EQ(run.out.toStdString(),
              "*\tcorvana6.exe\ttools.zip\n*\treadme.txt\ttools.zip\n1 to download, = 1K\n");
}

// With the maker's key, a page that no signed release lists is refused; a package made
// --unsigned reads it.
TEST_F(InstalledPackage, TheMakersKeyDecidesWhetherAnUnsignedPageIsRead) {
    HttpTestServer server;
    ASSERT_TRUE(server.listen());
    server.setResponse(CataloguePath, HttpTestServer::ok(CatalogueOfTwoMissingFiles()));
    const testing::ProcessRun run = CheckWithoutADisplay(programFolder(), temp.path(), server);
    if (PackageSecretKey().isEmpty()) {
        EXPECT_EQ(run.exitCode, 100) << run.errText().toStdString();
        EXPECT_EQ(run.out.toStdString(),
                  "*\tcorvana6.exe\ttools.zip\n*\treadme.txt\ttools.zip\n"
                  "1 to download, = 10K\n");
    } else {
        EXPECT_EQ(run.exitCode, 1) << run.outText().toStdString();
        // The refusal is said once, as its box says it: the page's signature is not there.
        EXPECT_TRUE(run.errText().startsWith(u"error: The catalogue page's signature"_s))
            << run.errText().toStdString();
        EXPECT_FALSE(run.outText().contains(u"corvana6.exe"_s)) << run.outText().toStdString();
    }
}

TEST_F(InstalledPackage, InstalledMakersToolRuns) {
    const QString checker = programFolder() + u"Corvana_version_check6"_s;
    const testing::ProcessRun run =
        RunProcess(programFolder() + u"bin/corvana-catalogue"_s, {u"fingerprint"_s, checker});
    EXPECT_EQ(run.exitCode, 0) << run.errText().toStdString();
    EXPECT_TRUE(run.outText().startsWith(checker + u'\t')) << run.outText().toStdString();
}

TEST_F(InstalledPackage, TarballHoldsTheProgramFolderWithItsMenuFiles) {
    const QString tarball = OnlyFile(PackageBuild(), u"*.tar.gz"_s);
    const testing::ProcessRun listing = RunProcess(u"tar"_s, {u"-tzf"_s, tarball});
    ASSERT_EQ(listing.exitCode, 0) << listing.errText().toStdString();
    QStringList files;
    for (const QString& entry : listing.outText().split(u'\n', Qt::SkipEmptyParts)) {
        if (!entry.endsWith(u'/')) {
            files.append(entry);
        }
    }
    files.sort();
    QStringList expected =
        ProgramFiles + QStringList{DesktopEntryPath, IconPath, PrefixUnitFolder + ServiceName,
                                   PrefixUnitFolder + TimerName};
    for (QString& file : expected) {
        file.prepend(u"opt/corvana6/"_s);
    }
    expected.sort();
    EXPECT_EQ(files, expected);
}

// A prefix that the desktop entry must quote: a space, "%" and "$".
TEST_F(InstalledPackage, InstallIntoAPrefixOfOnesOwnNamesItInTheDesktopEntry) {
    const QString prefix = temp.path() + u"/Corvana Tools 6 %1$"_s;
    const testing::ProcessRun install =
        RunProcess(u"cmake"_s, {u"--install"_s, PackageBuild(), u"--prefix"_s, prefix});
    ASSERT_EQ(install.exitCode, 0) << install.errText().toStdString();

    QStringList expected =
        ProgramFiles + QStringList{DesktopEntryPath, IconPath, PrefixUnitFolder + ServiceName,
                                   PrefixUnitFolder + TimerName};
    expected.sort();
    EXPECT_EQ(FilesUnder(prefix), expected);
    const QString entryPath = prefix + u'/' + DesktopEntryPath;
    EXPECT_EQ(DesktopFileProblems(entryPath), QString());
    const QMap<QString, QString> entry = DesktopEntry(entryPath);
    const QString checker = prefix + u"/Corvana_version_check6"_s;
    EXPECT_EQ(entry.value(u"TryExec"_s), checker);
    // Quoted, "$" escaped, "%" doubled; the value's own escaping doubles the backslash.
    QString quoted = checker;
    quoted.replace(u"%"_s, u"%%"_s).replace(u"$"_s, u"\\\\$"_s);
    EXPECT_EQ(entry.value(u"Exec"_s), u'"' + quoted + u'"');

    ExpectUnitsRunTheUpdate(prefix + u'/' + PrefixUnitFolder, checker, temp.path());

    ExpectCheckerFindsItsFolders(prefix + u'/', temp.path());
}

}  // namespace
}  // namespace corvana
