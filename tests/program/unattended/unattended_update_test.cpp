// --update end to end: the real checker as a process with no display, on the demo installation
// and on sites of the test's own, served by nginx.
#include "unattended_fixture.h"

#include "program/command_line_options.h"
#include "support/nginx_runner.h"
#include "support/small_file_system.h"
#include "support/test_files.h"
#include "support/tinyproxy_runner.h"
#include "support/zip_fixtures.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <memory>
#include <numeric>

namespace corvana::testing {
namespace {

// Runs --update against nginx serving the site's folder. A test first changes the site if it wants
// to, then calls startNginx(), and only then base(), update() or the counting served(), which use
// nginx without asking whether it is there.
class UnattendedUpdateTest : public DemoInstallationTest {
protected:
    void startNginx() {
        nginx = std::make_unique<NginxRunner>(site);
        QString why;
        // A failed ASSERT leaves only this helper. The test that called it goes on to its next
        // line.
        ASSERT_TRUE(nginx->start(&why)) << why.toStdString();
    }
    QString base() const { return nginx->url(QString()); }
    ProcessRun update() { return runChecker({"--update"}, base()); }
    // The requests nginx answered so far whose path ends with suffix.
    int served(const QString& suffix) const {
        int count = 0;
        // The text between the first two quotes of a log line is the request, such as "GET
        // /downloads/version6/corvana_docs.zip HTTP/1.1". Its second word is the path, which is
        // compared with suffix. The status is not looked at, so a request answered with 404 counts
        // as well.
        for (const QString& line : nginx->accessLog().split(u'\n', Qt::SkipEmptyParts)) {
            count += line.contains(QStringLiteral("GET /downloads/version6/")) &&
                             line.section(u'"', 1, 1).section(u' ', 1, 1).endsWith(suffix)
                         ? 1
                         : 0;
        }
        return count;
    }
    // What the site's archive holds as member.
    QByteArray served(const QString& archive, const QString& member) const {
        // With -p unzip writes the member's bytes to standard output and nothing else, so they can
        // be compared directly with an installed file.
        const ProcessRun unzip = RunProcess("unzip", {"-p", siteFolder() + u'/' + archive, member});
        EXPECT_EQ(unzip.exitCode, 0) << unzip.errText().toStdString();
        return unzip.out;
    }
    // Replaces the site with archives of the given members and a page that lists each of them
    // with its size and byte sum.
    void publish(const QList<std::pair<QString, std::vector<ZipMember>>>& archives) {
        QByteArray zips, files;
        for (const auto& [archive, members] : archives) {
            const QString path = siteFolder() + u'/' + archive;
            WriteZip(path, members);
            zips += QStringLiteral("<tr><td>%1</td><td></td><td>%2K</td></tr>\n")
                        .arg(archive)
                        .arg(QFileInfo(path).size() / 1024 + 1)
                        .toUtf8();
            for (const ZipMember& member : members) {
                const quint64 sum =
                    std::accumulate(member.data.begin(), member.data.end(), quint64{0},
                                    [](quint64 total, char byte) {
                                        // char may be signed, and a byte such as E9 would then
                                        // count as -23 instead of 233. The cast keeps the sum to
                                        // that of unsigned bytes.
                                        return total + static_cast<unsigned char>(byte);
                                    });
                files += QStringLiteral(
                             "<tr><td>%1</td><td>%2</td><td>x</td><td></td><td></td><td>%3</td>"
                             "<td>%4</td></tr>\n")
                             .arg(member.name, archive)
                             .arg(member.data.size())
                             .arg(sum, 0, 16)
                             .toUtf8();
            }
        }
        WriteFile(page(),
                  "<html><body>\n<h2>Version 6 zipped files</h2>\n<table>\n"
                  "<tr><th>archive</th><th></th><th>size</th></tr>\n" +
                      zips +
                      "</table>\n<p>All files (descending date order)...</p>\n<table>\n"
                      "<tr><th>file</th><th>in</th><th>description</th><th>version</th><th></th>"
                      "<th>size</th><th>checksum</th></tr>\n" +
                      files + "</table>\n</body></html>\n");
    }

    std::unique_ptr<NginxRunner> nginx;  // serves site once it is laid out
};

TEST_F(UnattendedUpdateTest, TheDemoIsUpdatedAndASecondUpdateFetchesNothing) {
    startNginx();
    const ProcessRun run = update();
    ASSERT_EQ(run.exitCode, kExitUpToDate) << run.errText().toStdString();
    EXPECT_EQ(run.out.toStdString(), "");
    const QStringList lines = run.errText().split(u'\n', Qt::SkipEmptyParts);
    for (const QString& expected : {
             QStringLiteral("fetched corvana_data.zip"),
             QStringLiteral("fetched corvana_docs.zip"),
             QStringLiteral("information: (1) Make sure Corvana isn't running. (2) Press Install "
                            "to unzip the downloads"),
             QStringLiteral("question: Install the 2 checked files? Yes"),
             QStringLiteral("installed readme.txt in ") + documents,
             QStringLiteral("installed shapes.dat in ") + documents,
             QStringLiteral("installed user_guide.rtf in ") + documents,
         }) {
        EXPECT_TRUE(lines.contains(expected)) << expected.toStdString() << " in\n"
                                              << run.errText().toStdString();
    }
    EXPECT_EQ(lines.size(), 7) << run.errText().toStdString();
    for (const char* file : {"readme.txt", "user_guide.rtf", "templates.xml"}) {
        EXPECT_EQ(ReadFile(documents + u'/' + file), served("corvana_docs.zip", file)) << file;
    }
    EXPECT_EQ(ReadFile(documents + "/shapes.dat"), served("corvana_data.zip", "shapes.dat"));
    // Connect and the fresh check each read the page; each marked archive came once.
    EXPECT_EQ(served(".htm"), 2);
    EXPECT_EQ(served(".zip"), 2);

    const ProcessRun again = update();
    EXPECT_EQ(again.exitCode, kExitUpToDate) << again.errText().toStdString();
    EXPECT_EQ(again.err.toStdString(), "");
    EXPECT_EQ(served(".htm"), 3);
    EXPECT_EQ(served(".zip"), 2);
    const ProcessRun check = runChecker({"--check"}, base());
    EXPECT_EQ(check.exitCode, kExitUpToDate);
    EXPECT_EQ(check.out.toStdString(), plan().out.toStdString()) << "the maker's plan agrees";
}

// With http_proxy set, the archives go where the catalogue went: through the proxy.
TEST_F(UnattendedUpdateTest, ATerminalSeesOneLiveProgressLineALogOnlyPlainLines) {
    QByteArray big(600 * 1024, '\0');
    for (qsizetype i = 0; i < big.size(); ++i) {
        big[i] = static_cast<char>((i * 7919 + i / 13) % 251);  // little for deflate to take
    }
    publish({{"big.zip", {{.name = "big.bin", .data = big, .method = ZipMethod::Stored}}}});
    nginx = std::make_unique<NginxRunner>(site);
    nginx->serverDirectives = QStringLiteral("limit_rate 200k;");
    QString why;
    ASSERT_TRUE(nginx->start(&why)) << why.toStdString();

    // Standard error on a terminal: script(1) gives the checker a pseudo-terminal.
    QProcessEnvironment env = environment(base());
    env.insert("SHELL", "/bin/sh");
    env.insert("PATH", "/usr/bin:/bin");
    const ProcessRun onTerminal = RunProcess(
        "script", {"-qefc", u'\'' + checker() + QStringLiteral("' --update"), "/dev/null"}, {},
        env);
    ASSERT_EQ(onTerminal.exitCode, kExitUpToDate)
        << onTerminal.errText().toStdString() << onTerminal.outText().toStdString();
    const QString shown = onTerminal.outText();
    // Redrawn in place: the window's status text with the live rate, after a "\r".
    const QRegularExpression live(QStringLiteral("\r1 to download, = [0-9,]+K +[0-9.]+ [kKM]?B/s"));
    EXPECT_TRUE(live.match(shown).hasMatch()) << shown.toStdString();
    EXPECT_TRUE(shown.contains(u"fetched big.zip")) << shown.toStdString();
    EXPECT_EQ(ReadFile(programFolder + "big.bin"), big);

    // The same on a pipe (a log, cron, the journal): plain lines, never a "\r".
    QFile::remove(programFolder + "big.bin");
    const ProcessRun logged = update();
    ASSERT_EQ(logged.exitCode, kExitUpToDate) << logged.errText().toStdString();
    EXPECT_FALSE(logged.err.contains('\r')) << logged.errText().toStdString();
    EXPECT_TRUE(logged.errText().contains(u"fetched big.zip\n") ||
                logged.errText().contains(u"already downloaded big.zip\n"))
        << logged.errText().toStdString();
}

TEST_F(UnattendedUpdateTest, WithHttpProxyTheArchivesComeThroughItToo) {
    startNginx();
    TinyproxyRunner proxy;
    QString why;
    ASSERT_TRUE(proxy.start(&why)) << why.toStdString();
    QProcessEnvironment env = environment(base());
    env.insert("http_proxy", QStringLiteral("http://127.0.0.1:%1").arg(proxy.port()));
    const ProcessRun run = runChecker({"--update"}, env);
    ASSERT_EQ(run.exitCode, kExitUpToDate) << run.errText().toStdString();
    EXPECT_EQ(served(".zip"), 2);
    for (const char* path : {"corvana_versions.htm", "corvana_docs.zip", "corvana_data.zip"}) {
        EXPECT_TRUE(proxy.log().contains(
            QStringLiteral("GET %1 HTTP/1.1")
                .arg(nginx->url(QStringLiteral("/downloads/version6/") + path))))
            << path << "\n"
            << proxy.log().toStdString();
    }
    // Every request nginx answered came through the proxy.
    EXPECT_EQ(proxy.log().count(QStringLiteral("GET http://")),
              nginx->accessLog().count(QStringLiteral("\"GET /")))
        << proxy.log().toStdString() << nginx->accessLog().toStdString();
}

TEST_F(UnattendedUpdateTest, TheCheckersOwnNewCopyWaitsInTempAndCountsAsDone) {
    const QByteArray newChecker = "#!/bin/sh\necho a newer checker\n";
    const QByteArray tools = "tools, build 252";
    publish({{"checker.zip",
              {{.name = "Corvana_version_check6", .data = newChecker},
               {.name = "tools.bin", .data = tools}}}});
    const QByteArray running = ReadFile(checker());
    startNginx();

    const ProcessRun run = update();
    ASSERT_EQ(run.exitCode, kExitUpToDate) << run.errText().toStdString();
    EXPECT_EQ(ReadFile(programFolder + "temp/Corvana_version_check6"), newChecker);
    EXPECT_EQ(ReadFile(programFolder + "tools.bin"), tools);
    EXPECT_EQ(ReadFile(checker()), running);
    EXPECT_TRUE(run.errText().contains(QStringLiteral("\ninstalled Corvana_version_check6 in ") +
                                       programFolder + "temp\n"))
        << run.errText().toStdString();

    // While the checked copy waits, a fresh check marks the checker's row no more.
    const ProcessRun again = update();
    EXPECT_EQ(again.exitCode, kExitUpToDate) << again.errText().toStdString();
    EXPECT_EQ(served(".zip"), 1);
    EXPECT_EQ(runChecker({"--check"}, base()).exitCode, kExitUpToDate);
}

TEST_F(UnattendedUpdateTest, AnArchiveThatCannotBeFetchedLeavesTheInstallationAsItWas) {
    // The page still lists the archive, so the checker marks shapes.dat, asks for the file and
    // gets a 404 from nginx.
    ASSERT_TRUE(QFile::remove(siteFolder() + "/corvana_data.zip"));
    const QByteArray readme = ReadFile(documents + "/readme.txt");
    startNginx();
    const ProcessRun run = update();
    EXPECT_EQ(run.exitCode, kExitFailed);
    // As in the window: Install waits for every archive, so nothing is installed.
    EXPECT_EQ(ReadFile(documents + "/readme.txt"), readme);
    EXPECT_FALSE(QFileInfo::exists(documents + "/user_guide.rtf"));
    const QStringList lines = run.errText().split(u'\n', Qt::SkipEmptyParts);
    // The missing archive does not stop the other download; it is the install that is held back.
    EXPECT_TRUE(lines.contains("fetched corvana_docs.zip")) << run.errText().toStdString();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString& line) {
        return line.startsWith(u"warning: error no. 404 reported");
    })) << run.errText().toStdString();
    // The closing line names every file still marked, including the two whose archive did arrive,
    // since none of them was installed.
    EXPECT_EQ(lines.last(),
              u"error: not up to date, still to update: readme.txt, shapes.dat, user_guide.rtf")
        << run.errText().toStdString();
}

// An archive that cannot be opened ends Install: the files of the archives before it are in
// place and said, none of it or after it is.
TEST_F(UnattendedUpdateTest, AnArchiveThatCannotBeOpenedInstallsAndSaysOnlyTheEarlierFiles) {
    publish({{"a.zip", {{.name = "blob0.bin", .data = "first blob"}}},
             {"b.zip", {{.name = "blob1.bin", .data = "second blob"}}},
             {"c.zip", {{.name = "blob2.bin", .data = "third blob"}}}});
    WriteFile(siteFolder() + "/b.zip", "this is no zip archive");
    startNginx();
    const ProcessRun run = update();
    EXPECT_EQ(run.exitCode, kExitFailed);
    EXPECT_EQ(ReadFile(programFolder + "blob0.bin"), "first blob");
    EXPECT_FALSE(QFileInfo::exists(programFolder + "blob1.bin"));
    EXPECT_FALSE(QFileInfo::exists(programFolder + "blob2.bin"));
    const QStringList lines = run.errText().split(u'\n', Qt::SkipEmptyParts);
    const QStringList installed = lines.filter(QRegularExpression("^installed "));
    EXPECT_EQ(installed, QStringList{"installed blob0.bin in " + programFolder.chopped(1)})
        << run.errText().toStdString();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString& line) {
        return line.startsWith(u"error: ") && line.contains(u"b.zip");
    })) << run.errText().toStdString();
    EXPECT_EQ(lines.last(), u"error: not up to date, still to update: blob1.bin, blob2.bin")
        << run.errText().toStdString();
}

// A documents folder on a small disk: the new read-me never goes in without its big companion;
// nothing does, and the box says how much room is missing.
TEST_F(UnattendedUpdateTest, AnInstallThatDoesNotFitTheDiskInstallsNothing) {
    const SmallFileSystem disk(documents, "size=256k");
    if (!disk.mounted()) {
        GTEST_SKIP() << disk.why().toStdString();
    }
    WriteFile(documents + "/readme.txt", "old readme\n");
    publish({{"docs.zip",
              {{.name = "readme.txt", .data = "new readme\n"},
               {.name = "big.dat", .data = QByteArray(400 * 1024, 'b')}}}});
    startNginx();
    const ProcessRun run = update();
    EXPECT_EQ(run.exitCode, kExitFailed);
    EXPECT_EQ(ReadFile(documents + "/readme.txt"), "old readme\n");
    EXPECT_FALSE(QFileInfo::exists(documents + "/big.dat"));
    EXPECT_EQ(QDir(documents).entryList(QDir::Files | QDir::Hidden), QStringList{"readme.txt"});
    const QStringList lines = run.errText().split(u'\n', Qt::SkipEmptyParts);
    EXPECT_TRUE(lines.contains("error: Nothing was installed: " + documents +
                               " has 252 KB free; this Install needs 156 KB more."))
        << run.errText().toStdString();
    EXPECT_TRUE(lines.filter(QRegularExpression("^installed ")).isEmpty());
    EXPECT_EQ(lines.last(), u"error: not up to date, still to update: big.dat, readme.txt")
        << run.errText().toStdString();
}

}  // namespace
}  // namespace corvana::testing
