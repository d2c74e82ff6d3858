// --check in process: Connect without a window over the in-process server, its exit codes and
// what it says on either stream.
#include "catalogue_access/kept_copies.h"
#include "catalogue_access/server_backoff.h"
#include "platform/clock.h"
#include "platform/console_dialogs.h"
#include "program/command_line_options.h"
#include "program/unattended/installation_status.h"
#include "program/unattended/unattended_run.h"
#include "support/fake_system_services.h"
#include "support/http_test_server.h"
#include "support/signed_release.h"
#include "support/temporary_folder.h"
#include "support/test_files.h"

#include <QDir>
#include <QFileInfo>
#include <QTextStream>

#include <gtest/gtest.h>

#include <optional>

namespace corvana::testing {
namespace {

// Serves both as the path the test server answers and, added to its base address, as the URL
// expected in messages.
constexpr char kCataloguePath[] = "/downloads/version6/corvana_versions.htm";

HttpTestServer::Response NotFound() {
    HttpTestServer::Response response;
    response.status = 404;
    return response;
}

// A catalogue page of one archive "a.zip" and the given file rows (name, version, size, sum).
QByteArray Page(const QList<QStringList>& rows) {
    // Each row must hold four strings, since row[0] to row[3] are read unchecked. The archive is
    // stated as 3K whatever the rows say, and that is the figure the download totals in the tests
    // come from.
    QByteArray page =
        "<html><body>\n<h2>Version 6 zipped files</h2>\n<table>\n"
        "<tr><th>archive</th><th></th><th>size</th></tr>\n"
        "<tr><td>a.zip</td><td></td><td>3K</td></tr>\n</table>\n"
        "<p>All files (descending date order)...</p>\n<table>\n"
        "<tr><th>file</th><th>in</th><th>description</th><th>version</th><th></th><th>size</th>"
        "<th>checksum</th></tr>\n";
    for (const QStringList& row : rows) {
        // All four values go into one arg() call, which fills the places in a single pass, so a
        // percent sign in a value is not taken for a place.
        page += QStringLiteral(
                    "<tr><td>%1</td><td>a.zip</td><td>about</td><td>%2</td><td></td>"
                    "<td>%3</td><td>%4</td></tr>\n")
                    .arg(row[0], row[1], row[2], row[3])
                    .toUtf8();
    }
    return page + "</table>\n</body></html>\n";
}

// Runs RunCheck inside the test process with system services faked and the catalogue served from
// memory. A test sets the server's answers and the fields below, calls check(), then reads the
// exit code, out and lines.
class UnattendedCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.listen());
        system.programFile = program.filePath("Corvana_version_check6");
        system.documents = home.path();
        system.route = true;
        // The one file that is installed: m, a, i and n are 109 + 97 + 105 + 110 = 421,
        // hexadecimal 1A5. A row with size 4 and sum 1A5 therefore counts as up to date.
        WriteFile(program.filePath("corvana6.exe"), "main");  // size 4, byte sum 1A5
    }

    // The environment is built anew on each call, so changes to publicKey, readOnly or system take
    // effect at the next check. Neither out nor lines is cleared here; a test that checks more
    // than once clears them itself.
    int check() {
        UnattendedEnvironment env{
            .dialogs = dialogs,
            .system = system,
            .clock = clock,
            .settings = BuildSettings{server.url(QString()), QString(), QString(), publicKey},
            .logging = false,
            .readOnly = readOnly,
            .note = [this](const QString& line) { lines << line; },
        };
        QTextStream stream(&out);
        return RunCheck(env, stream);
    }

    QByteArray publicKey;   // the maker's key built in; none by default
    bool readOnly = false;  // another checker holds the folder
    TemporaryFolder program;
    TemporaryFolder home;
    FakeSystemServices system;
    HttpTestServer server;
    const SystemClock clock;
    QStringList lines;  // boxes and notes, in order, as standard error gets them
    // The boxes and the environment's notes end in the same list, which is how a test can see that
    // a failure is said once and in which order lines come.
    ConsoleDialogs dialogs{[this](const QString& line) { lines << line; }};
    QString out;
};

// Results belong on standard output and failures on standard error: the cases that succeed expect
// no error line, and those that fail expect an empty output.
TEST_F(UnattendedCheckTest, ExitCodesAndOutputs) {
    const QString unreachable = QStringLiteral("error: Couldn't connect to internet");
    const struct {
        const char* what;
        bool route;
        std::optional<HttpTestServer::Response> page;  // none: 404
        int exitCode;
        QString out;
        QStringList err;
    } cases[] = {
        {"up to date",
         true,
         HttpTestServer::ok(Page({{"corvana6.exe", "", "4", "1A5"}})),
         kExitUpToDate,
         "OK\tcorvana6.exe\ta.zip\n0 to download, = 0K\n",
         {}},
        {"one file marked",
         true,
         HttpTestServer::ok(Page({{"corvana6.exe", "", "4", "1A5"}, {"tools.dll", "", "9", "F"}})),
         kExitUpdatesAvailable,
         "OK\tcorvana6.exe\ta.zip\n*\ttools.dll\ta.zip\n1 to download, = 3K\n",
         {}},
        {"no route to the server", false, std::nullopt, kExitFailed, "", {unreachable}},
        {"no page",
         true,
         std::nullopt,
         kExitFailed,
         "",
         {"error: the catalogue could not be fetched from " + server.url(kCataloguePath) +
          ": the server answered 404"}},
        {"no tables",
         true,
         HttpTestServer::ok("<html>closed</html>"),
         kExitFailed,
         "",
         {"error: " + server.url(kCataloguePath).mid(7) + " holds no catalogue tables"}},
        {"a comparison raises",
         true,
         HttpTestServer::ok(Page({{"corvana6.exe", "six.0.0.1", "4", "1A5"}})),
         kExitFailed,
         "",
         {"error: 'six' is not a valid integer value"}},
    };
    for (const auto& c : cases) {
        system.route = c.route;
        // The answer is set again for every case, so a page from the case before can't be served
        // where none is meant.
        server.setResponse(kCataloguePath, c.page.value_or(NotFound()));
        lines.clear();
        out.clear();
        EXPECT_EQ(check(), c.exitCode) << c.what;
        EXPECT_EQ(out.toStdString(), c.out.toStdString()) << c.what;
        // Joined into one string, the lines are compared in number, text and order at once; a case
        // with no expected lines gives an empty string.
        EXPECT_EQ(lines.join(u'|').toStdString(), c.err.join(u'|').toStdString()) << c.what;
    }
}

// The home folder starts empty, so corvan6 can exist afterwards only because the check made it.
// readme.txt is missing from it, hence the exit code for available updates.
TEST_F(UnattendedCheckTest, TheDocumentsFolderIsMadeAsTheWindowMakesIt) {
    server.setResponse(kCataloguePath, HttpTestServer::ok(Page({{"readme.txt", "", "1", "1"}})));
    EXPECT_EQ(check(), kExitUpdatesAvailable);
    EXPECT_TRUE(QFileInfo(home.filePath("corvan6")).isDir());
}

TEST_F(UnattendedCheckTest, NoDocumentsFolderIsAFailureBeforeAnythingIsFetched) {
    system.documents.clear();
    EXPECT_EQ(check(), kExitFailed);
    EXPECT_EQ(lines, QStringList{"error: Couldn't find My Documents folder location."});
    // An empty request list shows that the run ended at the missing folder and did not fetch first
    // and fail later.
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(UnattendedCheckTest, WithTheMakersKeyARefusedReleaseFailsTheCheckAndSaysWhy) {
    const MinisignSecretKey key = MinisignSecretKey::Generate();
    publicKey = KeySetting(key);
    const QByteArray page = Page({{"corvana6.exe", "", "4", "1A5"}});
    const QByteArray manifest = ReleaseManifestFor(page);
    // Drops the last part of the path, giving "/downloads/version6"; the manifest and its
    // signature are served beside the page.
    const QString folder = QString::fromLatin1(kCataloguePath).section(u'/', 0, -2);
    server.setResponse(folder + "/corvana_release.txt", HttpTestServer::ok(manifest));
    server.setResponse(folder + "/corvana_release.txt.minisig",
                       HttpTestServer::ok(SignRelease(manifest, key)));

    // First a page that matches the manifest passes, which shows that key, manifest and signature
    // fit together. The refusal below is then due to the changed page alone.
    server.setResponse(kCataloguePath, HttpTestServer::ok(page));
    EXPECT_EQ(check(), kExitUpToDate) << lines.join(u'|').toStdString();
    EXPECT_TRUE(lines.isEmpty());

    // The added HTML comment leaves the tables as they were, yet the bytes are no longer those the
    // manifest was made for. So the check has to cover the whole page, not just the rows read from
    // it.
    server.setResponse(kCataloguePath, HttpTestServer::ok(page + "<!-- changed -->"));
    lines.clear();
    out.clear();
    EXPECT_EQ(check(), kExitFailed);
    EXPECT_EQ(out, QString());
    // Said once: the box's line, not again as the run's failure.
    EXPECT_EQ(lines, QStringList{"error: The catalogue page's signature is not valid."});
}

// Beside another checker the release is judged against the record, which stays as it was.
TEST_F(UnattendedCheckTest, AReadOnlyCheckJudgesTheReleaseButWritesNoRecord) {
    const MinisignSecretKey key = MinisignSecretKey::Generate();
    publicKey = KeySetting(key);
    const QByteArray page = Page({{"corvana6.exe", "", "4", "1A5"}});
    const QString folder = QString::fromLatin1(kCataloguePath).section(u'/', 0, -2);
    // Puts up a signed manifest for the same page under another serial, so the serial is what
    // differs between the releases here.
    const auto publish = [&](std::int64_t serial) {
        const QByteArray manifest = ReleaseManifestFor(page, serial);
        server.setResponse(folder + "/corvana_release.txt", HttpTestServer::ok(manifest));
        server.setResponse(folder + "/corvana_release.txt.minisig",
                           HttpTestServer::ok(SignRelease(manifest, key, serial)));
    };
    server.setResponse(kCataloguePath, HttpTestServer::ok(page));
    const QString record = program.filePath("corvana_release_serial.txt");
    readOnly = true;
    publish(7);
    EXPECT_EQ(check(), kExitUpToDate) << lines.join(u'|').toStdString();
    EXPECT_FALSE(QFileInfo::exists(record)) << "no record written";

    // The same release, now with write access: this run leaves the record of 7 that the later
    // steps are judged against.
    readOnly = false;
    EXPECT_EQ(check(), kExitUpToDate) << lines.join(u'|').toStdString();
    const QByteArray recorded = ReadFile(record);
    ASSERT_FALSE(recorded.isEmpty());
    // Release 9 is newer than 7 and passes, but a read-only run must not move the record; the file
    // is compared byte for byte with what was read before.
    readOnly = true;
    publish(9);
    EXPECT_EQ(check(), kExitUpToDate) << lines.join(u'|').toStdString();
    EXPECT_EQ(ReadFile(record), recorded) << "the record stays at 7";
    // 5 is below the recorded 7, so it is refused even though its signature is good. Being
    // read-only stops the writing, not the comparison.
    publish(5);
    lines.clear();
    EXPECT_EQ(check(), kExitFailed) << "an older release is still refused";
}

TEST_F(UnattendedCheckTest, ABusyServersWaitIsKeptAndNothingIsAskedBeforeIt) {
    const QString pageUrl = server.url(kCataloguePath);
    // The wait is stored on disk under the program's folder. That is how it lasts from one check()
    // to the next, and how the test can read and replace it.
    const QString backoffFolder = KeptCopiesFolder(program.path());
    const struct {
        const char* what;
        QList<HttpTestServer::Header> headers;
        int status;
        const char* said;  // how the wait is said
    } cases[] = {
        {"503 with seconds", {{"Retry-After", "7200"}}, 503, "the server asked to wait until "},
        {"429 with an HTTP date",
         {{"Retry-After", QDateTime::currentDateTimeUtc()
                              .addSecs(5400)
                              .toString(QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"))
                              .toLatin1()}},
         429,
         "the server asked to wait until "},
        {"503 without Retry-After",
         {},
         503,
         "the server answered 503 without saying how long to wait: waiting an hour, until "},
    };
    // Each case goes through three steps: a busy answer stores a wait, a check during the wait
    // stays off the network, and a check after it asks again. The last step clears the wait;
    // without that the next case would never reach the server.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HttpTestServer::Response busy;
        busy.status = c.status;
        busy.headers = c.headers;
        server.setResponse(kCataloguePath, busy);
        lines.clear();
        EXPECT_EQ(check(), kExitFailed);
        const std::optional<ServerBackoff> backoff = ReadServerBackoff(backoffFolder);
        ASSERT_TRUE(backoff.has_value());
        // The expected message is made from the stored wait, so the test need not know the exact
        // time; the start of the text still shows which kind of wait it was.
        const QString wait = ServerBackoffText(*backoff);
        EXPECT_TRUE(wait.startsWith(QLatin1String(c.said))) << wait.toStdString();
        // --status reads the same time.
        EXPECT_EQ(ServerNotBefore(program.path()), std::optional<QDateTime>(backoff->until));
        EXPECT_EQ(lines, QStringList{QStringLiteral("error: the catalogue could not be fetched "
                                                    "from %1: the server answered %2; %3")
                                         .arg(pageUrl)
                                         .arg(c.status)
                                         .arg(wait)});

        // Before that time: not a request, the wait said, a failed run.
        server.setResponse(kCataloguePath,
                           HttpTestServer::ok(Page({{"corvana6.exe", "", "4", "1A5"}})));
        const qsizetype asked = server.requests().size();
        lines.clear();
        EXPECT_EQ(check(), kExitFailed);
        EXPECT_EQ(server.requests().size(), asked);
        EXPECT_EQ(lines, QStringList{"error: " + wait});

        // Once it passed, the server is asked again, and an answer clears the wait.
        RecordServerBackoff(backoffFolder,
                            {QDateTime::currentDateTimeUtc().addSecs(-1), c.status, true});
        lines.clear();
        EXPECT_EQ(check(), kExitUpToDate);
        // Exactly one more request: no key is set in this test, and the page alone is asked for.
        EXPECT_EQ(server.requests().size(), asked + 1);
        EXPECT_FALSE(ReadServerBackoff(backoffFolder).has_value());
    }
}

}  // namespace
}  // namespace corvana::testing
