// The back-off a busy server asks for: Retry-After in both forms, its bounds, and its record.
#include "catalogue_access/server_backoff.h"
#include "catalogue_access/kept_copies.h"
#include "catalogue_access/version_check_utils.h"
#include "support/fake_clock.h"
#include "support/http_test_server.h"
#include "support/scripted_dialogs.h"
#include "support/temporary_folder.h"
#include "support/test_files.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace corvana::testing {
namespace {

// A Tuesday at 13:00 UTC. The waits and header dates below are counted from here, so 14:00 on the
// same day is 3600 seconds away.
const QDateTime kNow = QDateTime::fromString(QStringLiteral("2027-01-05T13:00:00Z"), Qt::ISODate);

// Of the statuses tried, only 429 and 503 give a back-off. A readable wait that lies ahead is kept
// up to one day: 8 January is three days off, 259200 seconds, and is cut to 86400. Zero, a
// negative number, a past date, unreadable text or no value give one hour instead.
TEST(ServerBackoffTest, RetryAfterInBothFormsWithinItsBounds) {
    const struct {
        const char* what;
        int status;
        QByteArray retryAfter;
        std::optional<qint64> waitSeconds;  // none: no back-off
        // True when the wait was taken from the header, also when it was cut to a day; false when
        // the hour took its place.
        bool named;
    } cases[] = {
        {"503 with seconds", 503, "3600", 3600, true},
        {"429 with seconds and spaces", 429, " 120 ", 120, true},
        {"503 with an HTTP date", 503, "Tue, 05 Jan 2027 14:00:00 GMT", 3600, true},
        {"429 with an RFC 850 date", 429, "Tuesday, 05-Jan-27 14:30:00 GMT", 5400, true},
        {"503 with an asctime date", 503, "Tue Jan  5 15:00:00 2027", 7200, true},
        {"seconds past a day", 503, "999999", 24 * 3600, true},
        {"a date past a day", 429, "Fri, 08 Jan 2027 13:00:00 GMT", 24 * 3600, true},
        {"a date in the past", 503, "Mon, 04 Jan 2027 13:00:00 GMT", 3600, false},
        {"zero seconds", 503, "0", 3600, false},
        {"unreadable", 429, "soon", 3600, false},
        {"negative", 503, "-5", 3600, false},
        {"none", 429, "", 3600, false},
        {"another status", 500, "60", std::nullopt, false},
        {"a success", 200, "60", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<ServerBackoff> backoff = BackoffFor(c.status, c.retryAfter, kNow);
        // Fatal on a mismatch, because the checks below read both optionals once the back-off is
        // known to exist.
        ASSERT_EQ(backoff.has_value(), c.waitSeconds.has_value());
        if (backoff) {
            EXPECT_EQ(kNow.secsTo(backoff->until), *c.waitSeconds);
            EXPECT_EQ(backoff->named, c.named);
            EXPECT_EQ(backoff->status, c.status);
        }
    }
}

TEST(ServerBackoffTest, TheWaitIsSaidWithItsTime) {
    EXPECT_EQ(ServerBackoffText(*BackoffFor(503, "3600", kNow)),
              u"the server asked to wait until 2027-01-05 14:00 UTC");
    // The hour is the same as above, but with no time named by the server the text says so and
    // gives the status.
    EXPECT_EQ(ServerBackoffText(*BackoffFor(429, "", kNow)),
              u"the server answered 429 without saying how long to wait: waiting an hour, until "
              "2027-01-05 14:00 UTC");
}

// Writes a record, reads it back and clears it, then puts bad content and at last a named pipe at
// the same path. Each of those has to read as no record, just as a missing file does.
TEST(ServerBackoffTest, TheRecordIsReadBackAndADamagedOrIrregularOneIsNone) {
    TemporaryFolder folder;
    const ServerBackoff asked = *BackoffFor(429, "120", kNow);
    RecordServerBackoff(folder.path(), asked);
    const std::optional<ServerBackoff> read = ReadServerBackoff(folder.path());
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->until, asked.until);
    EXPECT_EQ(read->status, 429);
    EXPECT_TRUE(read->named);
    ClearServerBackoff(folder.path());
    EXPECT_FALSE(ReadServerBackoff(folder.path()).has_value());

    const QString record = folder.filePath(QString::fromUtf16(ServerBackoffFileName));
    // In turn: the final newline is missing, the time is no number, the status is neither 429 nor
    // 503, the last word is not a known one, and the line is 200 characters of no meaning.
    for (const QByteArray& damaged :
         {QByteArray("not-before 12 503 named"), QByteArray("not-before x 503 named\n"),
          QByteArray("not-before 12 500 named\n"), QByteArray("not-before 12 503 maybe\n"),
          QByteArray(200, 'x') + '\n'}) {
        WriteFile(record, damaged);
        EXPECT_FALSE(ReadServerBackoff(folder.path()).has_value()) << damaged.constData();
    }
    // mkfifo fails on a path that exists, so the damaged file has to go first.
    QFile::remove(record);
    // A plain open of a FIFO for reading waits until a writer comes, and none comes here.
    ASSERT_EQ(::mkfifo(QFile::encodeName(record).constData(), 0644), 0);
    EXPECT_FALSE(ReadServerBackoff(folder.path()).has_value());  // and does not block
}

// The catalogue's fetch records what a busy server answered to any of its requests, and an
// accepted fetch clears it.
TEST(ServerBackoffTest, ABusyAnswerToTheFetchIsRecordedAndAnAcceptedOneClearsIt) {
    HttpTestServer server;
    ASSERT_TRUE(server.listen());
    TemporaryFolder program;
    FakeClock clock;
    // The fetch counts the back-off from this clock, so the date in the header below is one hour
    // ahead.
    clock.current = kNow;
    ScriptedDialogs dialogs;
    const QString path = QStringLiteral("/downloads/version6/corvana_versions.htm");
    // Each call is a new fetch on the same program folder, which is what carries the record from
    // one to the next.
    const auto fetch = [&] {
        return FetchCatalogue({.clock = clock,
                               .serverBaseUrl = server.url(QString()),
                               .messagePump = [] { QCoreApplication::processEvents(); },
                               .programFolder = program.path()},
                              dialogs)
            .fetch;
    };
    HttpTestServer::Response busy;
    busy.status = 503;
    busy.headers = {{"Retry-After", "Tue, 05 Jan 2027 14:00:00 GMT"}};
    server.setResponse(path, busy);
    EXPECT_FALSE(fetch());
    std::optional<ServerBackoff> recorded = ReadServerBackoff(KeptCopiesFolder(program.path()));
    ASSERT_TRUE(recorded.has_value());
    EXPECT_EQ(ServerBackoffText(*recorded), u"the server asked to wait until 2027-01-05 14:00 UTC");

    // This wait also ends at 14:00, so the status and the named flag are what tell the new record
    // from the one it replaces. The request goes out although the recorded wait is still running.
    busy.status = 429;
    busy.headers.clear();
    server.setResponse(path, busy);
    EXPECT_FALSE(fetch());
    recorded = ReadServerBackoff(KeptCopiesFolder(program.path()));
    ASSERT_TRUE(recorded.has_value());
    EXPECT_FALSE(recorded->named);
    EXPECT_EQ(kNow.secsTo(recorded->until), kUnnamedBackoffSeconds);

    // The clock has not moved, so it is the accepted page that removes the record, not the end of
    // the wait.
    server.setResponse(path, HttpTestServer::ok("<html>a page</html>"));
    EXPECT_TRUE(fetch());
    EXPECT_FALSE(ReadServerBackoff(KeptCopiesFolder(program.path())).has_value());
}

// The result says what a busy server asked, read-only or not, and nothing when none was busy.
TEST(ServerBackoffTest, TheFetchsResultCarriesTheBackoffTheServerAsked) {
    HttpTestServer server;
    ASSERT_TRUE(server.listen());
    TemporaryFolder program;
    FakeClock clock;
    clock.current = kNow;
    ScriptedDialogs dialogs;
    const QString path = QStringLiteral("/downloads/version6/corvana_versions.htm");
    HttpTestServer::Response busy;
    busy.status = 503;
    busy.headers = {{"Retry-After", "600"}};
    const struct {
        const char* what;
        HttpTestServer::Response response;
        bool readOnly;
        std::optional<qint64> waitSeconds;
    } cases[] = {
        {"busy", busy, false, 600},
        {"busy, read-only", busy, true, 600},
        {"a page", HttpTestServer::ok("<html>a page</html>"), false, std::nullopt},
    };
    // The last row runs after two busy ones, in the same folder and at the same clock time. Its
    // empty back-off shows that the result speaks of its own fetch, not of a wait left from
    // before.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server.setResponse(path, c.response);
        const CatalogueResult result =
            FetchCatalogue({.clock = clock,
                            .serverBaseUrl = server.url(QString()),
                            .messagePump = [] { QCoreApplication::processEvents(); },
                            .programFolder = program.path(),
                            .readOnly = c.readOnly},
                           dialogs);
        ASSERT_EQ(result.backoff.has_value(), c.waitSeconds.has_value());
        if (c.waitSeconds) {
            EXPECT_EQ(kNow.secsTo(result.backoff->until), *c.waitSeconds);
            EXPECT_EQ(result.backoff->status, 503);
        }
    }
}

}  // namespace
}  // namespace corvana::testing
