// --update in process with the maker's key: an archive already in the download folder as the
// signed release states it is not fetched again, and the run says so.
#include "platform/clock.h"
#include "platform/console_dialogs.h"
#include "program/command_line_options.h"
#include "program/unattended/unattended_run.h"
#include "support/catalogue_pages.h"
#include "support/fake_system_services.h"
#include "support/http_test_server.h"
#include "support/signed_release.h"
#include "support/temporary_folder.h"
#include "support/test_files.h"
#include "support/zip_fixtures.h"

#include <QDateTime>

#include <gtest/gtest.h>

namespace corvana::testing {
namespace {

HttpTestServer::Response NotFound() {
    HttpTestServer::Response response;
    response.status = 404;
    return response;
}

// Runs RunUpdate in the test process against a signed release of three archives. The server and
// the folders live as long as the test, so a second update() finds what the first one downloaded.
class UnattendedHeldArchivesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.listen());
        system.programFile = program.filePath("Corvana_version_check6");
        system.documents = home.path();
        system.route = true;
        QList<FileLine> lines;
        ReleaseContents files;
        // Each name gives one file in an archive of its own: "a" gives a.txt holding "the new a",
        // packed in a.zip. A failed download therefore costs exactly one file.
        for (const char* name : {"a", "b", "c"}) {
            const QString file = QString::fromLatin1(name) + ".txt";
            const QString archive = QString::fromLatin1(name) + ".zip";
            const QByteArray content = QByteArray("the new ") + name;
            lines.append(FreshFileLine(file, archive, content));
            files.append({file, content});
            archives.append({archive, ZipBytes({{file, content}})});
        }
        // The order matters: the manifest is made from the finished page and archives, and the
        // signature from the manifest's bytes. A change to any of them after this point would no
        // longer match.
        const QByteArray page = CatalogueOfFiles(lines);
        // The time is set 365 days ahead of the present one, so the release doesn't grow stale as
        // the test ages.
        const ReleaseManifest manifest =
            ReleaseOf(page, archives, files, 7,
                      QDateTime::fromSecsSinceEpoch(
                          QDateTime::currentSecsSinceEpoch() + 365 * 24 * 3600, Qt::UTC));
        // Written once, and the same bytes are both served and signed.
        const QByteArray manifestBytes = WriteReleaseManifest(manifest);
        server.setResponse(QString::fromLatin1(CataloguePath), HttpTestServer::ok(page));
        server.setResponse(QString::fromLatin1(DownloadPath) + "corvana_release.txt",
                           HttpTestServer::ok(manifestBytes));
        server.setResponse(QString::fromLatin1(DownloadPath) + "corvana_release.txt.minisig",
                           HttpTestServer::ok(SignRelease(manifestBytes, key)));
        for (const auto& [name, bytes] : archives) {
            server.setResponse(QString::fromLatin1(DownloadPath) + name,
                               HttpTestServer::ok(bytes, "application/zip"));
        }
    }

    int update() {
        // Each run starts with an empty list, so the lines seen afterwards belong to the latest
        // update alone.
        lines.clear();
        UnattendedEnvironment env{
            .dialogs = dialogs,
            .system = system,
            .clock = clock,
            .settings = BuildSettings{server.url(QString()), QString(), QString(), KeySetting(key)},
            .logging = false,
            .note = [this](const QString& line) { lines << line; },
        };
        return RunUpdate(env);
    }
    // Counts from the start of the test across all updates, comparing the full path, so an archive
    // that is not fetched again stays at 1.
    int requests(const QString& archive) const {
        int count = 0;
        for (const HttpTestServer::Request& request : server.requests()) {
            count += request.path == QString::fromLatin1(DownloadPath) + archive ? 1 : 0;
        }
        return count;
    }

    // One key pair per test: SetUp signs with it, and update() builds its public half into the
    // settings.
    const MinisignSecretKey key = MinisignSecretKey::Generate();
    // In the order a, b, c, so archives[1] is b.zip.
    ReleaseContents archives;
    TemporaryFolder program;
    TemporaryFolder home;
    FakeSystemServices system;
    HttpTestServer server;
    const SystemClock clock;
    QStringList lines;  // boxes and notes, in order, as standard error gets them
    ConsoleDialogs dialogs{[this](const QString& line) { lines << line; }};
};

TEST_F(UnattendedHeldArchivesTest, AfterOneFailedDownloadOfThreeTheNextFetchesOnlyThatOne) {
    // Replaces the good answer from SetUp. The run fails as a whole, but the archives before and
    // after the missing one must still be fetched and kept.
    server.setResponse(QString::fromLatin1(DownloadPath) + "b.zip", NotFound());
    EXPECT_EQ(update(), kExitFailed);
    EXPECT_TRUE(lines.contains("fetched a.zip")) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines.contains("fetched c.zip")) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines.filter("already downloaded").isEmpty());

    // The real archive is back, so the second run can finish with what the first one left.
    server.setResponse(QString::fromLatin1(DownloadPath) + "b.zip",
                       HttpTestServer::ok(archives[1].second, "application/zip"));
    EXPECT_EQ(update(), kExitUpToDate) << lines.join(u'\n').toStdString();
    EXPECT_EQ(requests("a.zip"), 1);
    EXPECT_EQ(requests("b.zip"), 2);
    EXPECT_EQ(requests("c.zip"), 1);
    // Beside the other per-archive lines, before the advice that every archive is there.
    const qsizetype advice = lines.indexOf(
        "information: (1) Make sure Corvana isn't running. (2) Press Install to unzip the "
        "downloads");
    ASSERT_GE(advice, 0) << lines.join(u'\n').toStdString();
    QStringList perArchive = lines.mid(0, advice);
    // Sorted because the order among the archives is not what is tested. Comparing the whole list
    // also shows that no other line comes before the advice.
    perArchive.sort();
    EXPECT_EQ(perArchive, QStringList({"already downloaded a.zip", "already downloaded c.zip",
                                       "fetched b.zip"}))
        << lines.join(u'\n').toStdString();
    // All three files must hold the new contents, including a.txt and c.txt, whose archives came
    // from the first run.
    for (const char* name : {"a", "b", "c"}) {
        EXPECT_EQ(ReadFile(home.filePath(QStringLiteral("corvan6/%1.txt").arg(name))),
                  QByteArray("the new ") + name);
    }
}

}  // namespace
}  // namespace corvana::testing
