// The checker's unattended mode as a process of its own, on the demo installation, with no
// display: the options' exit codes and outputs, --check against the in-process server and
// against nginx, the run log, and one checker at a time.
#include "unattended_fixture.h"

#include "archives/install_journal.h"
#include "program/checker_lock.h"
#include "support/http_test_server.h"
#include "support/nginx_runner.h"
#include "support/test_files.h"
#include "support/wait_until.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <chrono>
#include <utility>

namespace corvana::testing {
namespace {

constexpr char kCataloguePath[] = "/downloads/version6/corvana_versions.htm";

HttpTestServer::Response NotFound() {
    HttpTestServer::Response response;
    response.status = 404;
    return response;
}

// Adds an in-process server to the demo installation. It answers from the test's own event loop,
// so tests wait with runChecker or WaitUntil, which keep that loop running; a blocking wait would
// leave the checker without its page.
class UnattendedProcessTest : public DemoInstallationTest {
protected:
    void SetUp() override {
        DemoInstallationTest::SetUp();
        ASSERT_TRUE(server.listen());
    }
    void servePage(std::chrono::milliseconds delay = {}) {
        // The local variable hides the method page() from its own declaration on, so the method
        // has to be called through this.
        HttpTestServer::Response page = HttpTestServer::ok(ReadFile(this->page()));
        page.delay = delay;
        // The page is read when this is called, so a later change to the site's file needs another
        // call. With a delay the server holds the answer back, which keeps a checker in the middle
        // of its fetch.
        server.setResponse(kCataloguePath, page);
    }
    QString base() const { return server.url(QString()); }

    HttpTestServer server;
};

TEST_F(UnattendedProcessTest, StatusIsOneJsonLineAndTextForAPerson) {
    servePage();
    ASSERT_EQ(runChecker({"--check"}, base()).exitCode, 100);
    const int requests = static_cast<int>(server.requests().size());
    const ProcessRun run = runChecker({"--status"}, base());
    ASSERT_EQ(run.exitCode, 0) << run.errText().toStdString();
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out.count('\n'), 1);
    QJsonParseError error{};
    const QJsonObject status = QJsonDocument::fromJson(run.out, &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << run.outText().toStdString();
    EXPECT_EQ(status["programFolder"].toString() + u'/', programFolder);
    EXPECT_EQ(status["lastCheck"]["outcome"].toString(), u"updates available");
    EXPECT_FALSE(status["lastCheck"]["time"].toString().isEmpty());
    EXPECT_FALSE(status["pending"].toArray().isEmpty());
    EXPECT_TRUE(status["acceptedSerial"].isNull());  // an unsigned build
    EXPECT_TRUE(status["policy"]["inForce"].isBool());
    for (const char* key :
         {"releaseExpires", "lastUpdate", "serverNotBefore", "rollout", "skippedSerial"}) {
        EXPECT_TRUE(status.contains(QLatin1StringView(key))) << key;
    }
    const ProcessRun text = runChecker({"--status", "--text"}, base());
    ASSERT_EQ(text.exitCode, 0);
    EXPECT_TRUE(text.outText().startsWith(QStringLiteral("program folder: ") +
                                          programFolder.chopped(1) + u'\n'))
        << text.outText().toStdString();
    EXPECT_TRUE(text.outText().contains(u"\nlast check: 20")) << text.outText().toStdString();
    EXPECT_TRUE(text.outText().contains(u", updates available\n"));
    // Nothing was asked of the server.
    EXPECT_EQ(server.requests().size(), requests);
    // No Install yet: nothing to undo.
    const ProcessRun rollback = runChecker({"--rollback"}, base());
    EXPECT_EQ(rollback.exitCode, 1);
    EXPECT_TRUE(
        rollback.errText().startsWith(u"nothing to undo: no Install is kept to take back in "))
        << rollback.errText().toStdString();
}

TEST_F(UnattendedProcessTest, TheOptionsTable) {
    const QString usageStart = QStringLiteral("usage: Corvana_version_check6 [/log]");
    const struct {
        QStringList arguments;
        int exitCode;
        bool usageOnStdout;
        const char* onStderr;  // a part of standard error; nullptr: it stays empty
    } cases[] = {
        {{"--help"}, 0, true, nullptr},
        {{"/log", "--help"}, 0, true, nullptr},
        {{"--check", "--bogus"},
         2,
         false,
         "Corvana_version_check6: unknown option --bogus\nusage:"},
        {{"--check", "--update"}, 2, false, "--check and --update exclude each other\nusage:"},
        {{"--update", "page.htm"}, 2, false, "unexpected argument page.htm\nusage:"},
        {{"--status", "--check"}, 2, false, "--status and --check exclude each other\nusage:"},
        {{"--check", "--text"}, 2, false, "--text goes with --status only\nusage:"},
    };
    for (const auto& c : cases) {
        const std::string shown = c.arguments.join(u' ').toStdString();
        const ProcessRun run = runChecker(c.arguments, base());
        EXPECT_EQ(run.exitCode, c.exitCode) << shown << ": " << run.errText().toStdString();
        EXPECT_EQ(run.outText().startsWith(usageStart), c.usageOnStdout) << shown;
        if (c.onStderr == nullptr) {
            EXPECT_EQ(run.err.toStdString(), "") << shown;
        } else {
            EXPECT_TRUE(run.errText().contains(QString::fromLatin1(c.onStderr)))
                << shown << ": " << run.errText().toStdString();
        }
    }
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(programFolder + QString::fromUtf16(CheckerLockFileName)));
}

TEST_F(UnattendedProcessTest, TheWindowTakesNoWrongOptionEither) {
    // Its GUI takes out the GUI's own options first, so it needs a (virtual) display for this.
    QProcessEnvironment env = environment(base());
    // environment() has just removed this variable, so it is put back for this one process.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess window;
    window.setProcessEnvironment(env);
    // Qt takes "-platform offscreen" for itself. The message must name --bogus, which shows that
    // the checker judges only what Qt leaves over.
    window.start(checker(), {"-platform", "offscreen", "--bogus"});
    ASSERT_TRUE(WaitUntil([&] { return window.state() == QProcess::NotRunning; }));
    EXPECT_EQ(window.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(window.exitCode(), 2);
    EXPECT_TRUE(window.readAllStandardError().contains("unknown option --bogus\nusage:"));
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(UnattendedProcessTest, CheckPrintsWhatThePlanOfTheSamePagePrintsAndExits100) {
    servePage();
    const ProcessRun expected = plan();
    ASSERT_EQ(expected.exitCode, 0) << expected.errText().toStdString();
    // Makes sure the page marks something at all. Two lists without a marked file would also be
    // equal and would say little about the comparison.
    ASSERT_TRUE(expected.outText().contains(u"*\tuser_guide.rtf\tcorvana_docs.zip\n"));

    const ProcessRun run = runChecker({"--check"}, base());
    EXPECT_EQ(run.exitCode, 100) << run.errText().toStdString();
    // The catalogue tool works out the same page and folders on its own, so equal bytes mean the
    // checker decides and prints as the tool does.
    EXPECT_EQ(run.out.toStdString(), expected.out.toStdString());
    EXPECT_EQ(run.err.toStdString(), "");
    // --check changes nothing and writes no run log unless asked.
    EXPECT_FALSE(QFileInfo::exists(documents + QStringLiteral("/user_guide.rtf")));
    EXPECT_FALSE(QFileInfo::exists(programFolder + QStringLiteral("Corvana_version_check6.log")));
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(UnattendedProcessTest, CheckOfAnInstallationThatIsTheReleaseExits0) {
    // The site's own archives laid out as the installation: nothing to mark.
    for (const char* file : {"corvana6.exe"}) {
        // With -o unzip overwrites the older files of the demo; without it, it would ask about
        // each one that exists. -q keeps its list of files quiet.
        const ProcessRun unzip = RunProcess(
            "unzip", {"-o", "-q", siteFolder() + "/corvana_main.zip", file, "-d", programFolder});
        ASSERT_EQ(unzip.exitCode, 0) << unzip.errText().toStdString();
    }
    for (const char* archive : {"corvana_docs.zip", "corvana_data.zip"}) {
        const ProcessRun unzip =
            RunProcess("unzip", {"-o", "-q", siteFolder() + u'/' + archive, "-d", documents});
        ASSERT_EQ(unzip.exitCode, 0) << unzip.errText().toStdString();
    }
    servePage();
    const ProcessRun run = runChecker({"--check"}, base());
    EXPECT_EQ(run.exitCode, 0) << run.errText().toStdString();
    // The plan is made after the run but from the same files, as --check leaves them alone. The
    // output must still list the files, which is why the last line is expected with a line end
    // before it.
    EXPECT_EQ(run.out.toStdString(), plan().out.toStdString());
    EXPECT_TRUE(run.outText().endsWith(u"\n0 to download, = 0K\n")) << run.outText().toStdString();
}

TEST_F(UnattendedProcessTest, EachFailureExits1WithItsReasonOnStandardError) {
    HttpTestServer::Response noTables = HttpTestServer::ok("<html><body>maintenance</body></html>");
    const struct {
        const char* what;
        std::optional<HttpTestServer::Response> page;  // none: 404
        const char* reason;
    } cases[] = {
        {"no page", std::nullopt,
         "error: the catalogue could not be fetched from %1/downloads/version6/"
         "corvana_versions.htm: the server answered 404\n"},
        {"no tables", noTables,
         "error: %2/downloads/version6/corvana_versions.htm holds no catalogue tables\n"},
    };
    for (const auto& c : cases) {
        server.setResponse(kCataloguePath, c.page.value_or(NotFound()));
        const ProcessRun run = runChecker({"--check"}, base());
        EXPECT_EQ(run.exitCode, 1) << c.what;
        // Qt's network layer may warn on its own before our line.
        EXPECT_TRUE(run.errText().endsWith(
            QString::fromLatin1(c.reason).replace("%1", base()).replace("%2", base().mid(7))))
            << c.what << ": " << run.errText().toStdString();
        EXPECT_EQ(run.outText().toStdString(), "") << c.what;
    }
    // A server that nobody answers for: the connection is refused.
    server.stopListening();
    const ProcessRun refused = runChecker({"--check"}, base());
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.errText().startsWith(u"error: the catalogue could not be fetched"));
}

TEST_F(UnattendedProcessTest, TheRunLogIsWrittenWhereverItsSwitchStands) {
    servePage();
    const QString log = programFolder + QStringLiteral("Corvana_version_check6.log");
    for (const QStringList& arguments : {QStringList{"/log", "--check"}, {"--check", "/log"}}) {
        // The old log is removed so that each order of the switches has to write its own.
        // Otherwise the second pass could succeed on the log of the first.
        QFile::remove(log);
        const ProcessRun run = runChecker(arguments, base());
        EXPECT_EQ(run.exitCode, 100) << arguments.join(u' ').toStdString();
        const QList<QByteArray> lines = ReadFile(log).split('\n');
        // One line per decision, CR LF ended: five files and the empty rest.
        EXPECT_EQ(lines.size(), 6) << arguments.join(u' ').toStdString();
        EXPECT_TRUE(
            ReadFile(log).contains(QFile::encodeName(documents) + "/user_guide.rtf not found"));
    }
}

TEST_F(UnattendedProcessTest, ASecondCheckerWhileOneRunsSaysSoAndChangesNothing) {
    // Long enough that the second checker starts while the first still waits, on a busy machine.
    servePage(std::chrono::seconds(6));
    QProcess first;
    first.setProcessEnvironment(environment(base()));
    first.start(checker(), {"--check"});
    // The first holds the folder once it asks for the page, which the server keeps waiting.
    ASSERT_TRUE(WaitUntil([&] { return server.requests().size() == 1; }));

    const ProcessRun second = runChecker({"--update"}, base());
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_EQ(second.errText().toStdString(),
              QStringLiteral("error: Another update checker is running in %1. This one changes "
                             "nothing; try again when it has ended.\n")
                  .arg(QDir::cleanPath(programFolder))
                  .toStdString());
    EXPECT_EQ(server.requests().size(), 1);

    ASSERT_TRUE(
        WaitUntil([&] { return first.state() == QProcess::NotRunning; }, std::chrono::seconds(60)));
    EXPECT_EQ(first.exitCode(), 100) << first.readAllStandardError().toStdString();
    // The folder is free again once it ended.
    EXPECT_EQ(runChecker({"--check"}, base()).exitCode, 100);
}

// A journal as an Install killed at a moment leaves it: staged parts of run "tag123", each to
// replace a file; cut before its commit unless complete.
void WriteInstallJournal(const QString& programFolder,
                         const QList<std::pair<QString, QString>>& renames, bool complete) {
    InstallJournal journal(QFile::encodeName(programFolder + ".corvana-install.journal"), "tag123");
    QList<JournalEntry> entries;
    for (const auto& [part, destination] : renames) {
        journal.noteFolder(QFile::encodeName(QFileInfo(part).path()));
        entries.append({QFile::encodeName(part), QFile::encodeName(destination)});
    }
    if (complete) {
        journal.writeCommit(entries, {});
    }
}

// What the start did before the check is said in a line each; a journal that names a path
// outside the installation is refused whole and nothing of it is renamed.
TEST_F(UnattendedProcessTest, CheckSaysWhatTheStartDidWithAnInterruptedInstall) {
    servePage();
    TemporaryFolder elsewhere;
    const QString victim = elsewhere.filePath("victim");
    const struct {
        const char* title;
        QString part, destination;
        bool complete;
        QStringList lines;
        QByteArray destinationAfter;
    } cases[] = {
        {"finished",
         programFolder + ".corvana-abcdef.tag123.staged",
         programFolder + "corvana6.exe",
         true,
         {"The start finished an interrupted Install: its files are now in place."},
         "the staged copy"},
        {"rolled back",
         programFolder + ".corvana-abcdef.tag123.staged",
         programFolder + "corvana6.exe",
         false,
         {"The start rolled back an interrupted Install: the installation is as it was before "
          "it."},
         {}},
        {"refused",
         elsewhere.filePath(".corvana-abcdef.tag123.staged"),
         victim,
         true,
         {"The install journal asks for " + elsewhere.filePath(".corvana-abcdef.tag123.staged") +
              ": refused",
          "The start refused the install journal of an interrupted Install: nothing of it was "
          "renamed."},
         "the victim"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        const QByteArray mainProgram = ReadFile(programFolder + "corvana6.exe");
        WriteFile(victim, "the victim");
        WriteFile(c.part, "the staged copy");
        WriteInstallJournal(programFolder, {{c.part, c.destination}}, c.complete);
        const ProcessRun run = runChecker({"--check"}, base());
        EXPECT_EQ(run.exitCode, 100) << run.errText().toStdString();
        EXPECT_EQ(run.errText().split(u'\n', Qt::SkipEmptyParts), c.lines);
        EXPECT_FALSE(QFileInfo::exists(programFolder + ".corvana-install.journal"));
        EXPECT_EQ(ReadFile(c.destination),
                  c.destinationAfter.isNull() ? mainProgram : c.destinationAfter);
        EXPECT_EQ(QFileInfo::exists(c.part), c.destination == victim) << "a refused part stays";
        WriteFile(programFolder + "corvana6.exe", mainProgram);
        QFile::remove(c.part);
        // Said once: the next start finds nothing to finish.
        EXPECT_EQ(runChecker({"--check"}, base()).errText(), QString());
    }
}

// The checker's new copy that an Install left in temp runs from the next start on, and says so.
TEST_F(UnattendedProcessTest, CheckSaysThatTheStartPutTheNewCopyInPlace) {
    servePage();
    ASSERT_TRUE(QDir().mkpath(programFolder + "temp"));
    ASSERT_TRUE(QFile::copy(checker(), programFolder + "temp/Corvana_version_check6"));
    const ProcessRun run = runChecker({"--check"}, base());
    EXPECT_EQ(run.exitCode, 100) << run.errText().toStdString();
    EXPECT_EQ(run.errText().toStdString(),
              "The start put the checker's new copy in place; this is the new copy running.\n");
    EXPECT_FALSE(QFileInfo::exists(programFolder + "temp/Corvana_version_check6"));
    EXPECT_EQ(runChecker({"--check"}, base()).errText(), QString());
}

// Beside a window (any checker that holds the folder), --check still checks but only reads: no
// recovery, no run log; --update still refuses.
TEST_F(UnattendedProcessTest, CheckBesideARunningCheckerOnlyReads) {
    servePage();
    const CheckerLock held = CheckerLock::Take(programFolder);
    ASSERT_EQ(held.state(), CheckerLock::State::Held);
    const QString part = programFolder + ".corvana-abcdef.tag123.staged";
    WriteFile(part, "the staged copy");
    WriteInstallJournal(programFolder, {{part, programFolder + "corvana6.exe"}}, true);
    const QByteArray mainProgram = ReadFile(programFolder + "corvana6.exe");

    const ProcessRun check = runChecker({"/log", "--check"}, base());
    EXPECT_EQ(check.exitCode, 100) << check.errText().toStdString();
    EXPECT_EQ(check.out.toStdString(), plan().out.toStdString());
    EXPECT_EQ(check.errText().toStdString(),
              QStringLiteral("Another update checker is running in %1: this check only reads (no "
                             "recovery, no record written).\n")
                  .arg(QDir::cleanPath(programFolder))
                  .toStdString());
    EXPECT_TRUE(QFileInfo::exists(programFolder + ".corvana-install.journal")) << "not recovered";
    EXPECT_EQ(ReadFile(programFolder + "corvana6.exe"), mainProgram);
    EXPECT_FALSE(QFileInfo::exists(programFolder + "Corvana_version_check6.log"));

    const ProcessRun update = runChecker({"--update"}, base());
    EXPECT_EQ(update.exitCode, 1);
    EXPECT_TRUE(update.errText().startsWith(u"error: Another update checker is running in "))
        << update.errText().toStdString();
    EXPECT_EQ(server.requests().size(), 1) << "the update fetched nothing";
}

TEST_F(UnattendedProcessTest, WithNoDisplayTheWindowCannotStartButCheckRuns) {
    servePage();
    // The environment really has no display: the window needs one and does not come up.
    QProcess window;
    window.setProcessEnvironment(environment(base()));
    window.start(checker(), {});
    ASSERT_TRUE(WaitUntil([&] { return window.state() == QProcess::NotRunning; },
                          std::chrono::seconds(60)));
    // Said before Qt would abort for want of a screen.
    EXPECT_EQ(window.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(window.exitCode(), 1);
    EXPECT_EQ(window.readAllStandardError().toStdString(), "no display: use --check or --update\n");
    EXPECT_EQ(server.requests().size(), 0);

    EXPECT_EQ(runChecker({"--check"}, base()).exitCode, 100);
}

// A server address that is no URL is named as such, and a server's user information is never
// printed.
TEST_F(UnattendedProcessTest, TheServerAddressIsNamedWithoutItsSecrets) {
    server.setResponse(kCataloguePath, NotFound());
    const QString port = QString::number(server.port());
    const struct {
        QString server;
        QString line;  // the whole of standard error
    } cases[] = {
        {"http://alice:pw@[::1",
         "error: The server address CORVANA_SERVER=http://[::1 is not a valid URL: its host's "
         "\"[\" is never closed\n"},
        {"http://alice:pw@127.0.0.1:" + port + ":81",
         "error: The server address CORVANA_SERVER=http://127.0.0.1:" + port +
             ":81 is not a valid URL: it has more than one port\n"},
        {" http://127.0.0.1:" + port,
         "error: The server address CORVANA_SERVER= http://127.0.0.1:" + port +
             " is not a valid URL: it starts or ends with a space\n"},
        {"http://alice:pw@127.0.0.1:" + port,
         "error: the catalogue could not be fetched from http://127.0.0.1:" + port +
             "/downloads/version6/corvana_versions.htm: the server answered 404\n"},
    };
    for (const auto& c : cases) {
        const ProcessRun run = runChecker({"--check"}, c.server);
        EXPECT_EQ(run.exitCode, 1) << c.server.toStdString();
        EXPECT_EQ(run.errText().toStdString(), c.line.toStdString());
        EXPECT_FALSE(run.errText().contains(u"pw")) << run.errText().toStdString();
    }
    // Only the well-formed address was asked, and with its user information.
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].header("Authorization"),
              "Basic " + QByteArray("alice:pw").toBase64());
}

// A session proxy that cannot be used is said before the check, which goes on directly.
TEST_F(UnattendedProcessTest, AnUnusableSessionProxyIsNamed) {
    servePage();
    QProcessEnvironment env = environment(base());
    env.insert("http_proxy", "socks5://user:secret@socks.invalid:1080");
    const ProcessRun run = runChecker({"--check"}, env);
    EXPECT_EQ(run.exitCode, 100) << run.errText().toStdString();
    EXPECT_EQ(run.errText().toStdString(),
              "warning: The proxy http_proxy=socks5://socks.invalid:1080 cannot be used: only "
              "http:// proxies are supported. The checker connects directly.\n");
    EXPECT_EQ(server.requests().size(), 1);
}

using UnattendedNginxTest = DemoInstallationTest;

// The alias gives this test the plain fixture, without the in-process server of the tests above.
// Here nginx serves the site's folder, so the page arrives by the path it has on disk.
TEST_F(UnattendedNginxTest, CheckAgainstTheDemoSiteServedByNginxPrintsThePlan) {
    NginxRunner nginx(site);
    QString why;
    ASSERT_TRUE(nginx.start(&why)) << why.toStdString();
    const ProcessRun run = runChecker({"--check"}, nginx.url(QString()));
    EXPECT_EQ(run.exitCode, 100) << run.errText().toStdString();
    // Nothing was installed in between, so the plan made now describes the same state the checker
    // saw.
    EXPECT_EQ(run.out.toStdString(), plan().out.toStdString());
}

}  // namespace
}  // namespace corvana::testing
