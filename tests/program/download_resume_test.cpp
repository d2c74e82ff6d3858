// The engine's downloads resumed across runs: a partial kept by a cut or an abort continues
// under If-Range in a new engine on the same folder, and starts over when the archive changed
// or the server ignores ranges; a complete archive that fails its check is dropped.
#include "engine_fixture.h"

#include "archives/partial_download.h"
#include "core/errors.h"

#include <QDateTime>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

namespace corvana::testing {
namespace {

using Behaviour = HttpTestServer::Behaviour;
using namespace std::chrono_literals;

constexpr char ArchivePath[] = "/downloads/version6/big.zip";
constexpr char EarlierArchive[] = "an earlier archive of that name";
constexpr qsizetype ArchiveSize = 300 * 1024;

HttpTestServer::Response Served(const QByteArray& body, const QByteArray& etag, bool ranges) {
    HttpTestServer::Response response = HttpTestServer::ok(body, "application/zip");
    response.headers.append({"ETag", etag});
    response.servesRanges = ranges;
    return response;
}

class ResumeEngineTest : public DownloadEngineTest {
protected:
    void SetUp() override {
        DownloadEngineTest::SetUp();
        serveCatalogue(PlannedCatalogue({{"big.zip", "300K"}}));
        WriteFile(archivePath("big.zip"), EarlierArchive);
    }
    QString partialPath() const {
        return programFolder + PartialDownloadFileName(QStringLiteral("big.zip"));
    }
    qint64 held() const { return QFileInfo(partialPath()).size(); }
    const HttpTestServer::Request& lastArchiveRequest() const {
        for (qsizetype i = server.requests().size() - 1; i > 0; --i) {
            if (server.requests()[i].path == QLatin1String(ArchivePath)) {
                return server.requests()[i];
            }
        }
        return server.requests().first();
    }

    // A first run that is cut after `sent` body bytes (reset, or a stall ended by an abort):
    // the archive as it was, its bytes kept as a partial; the engine is gone afterwards.
    void interruptedRun(bool abort, qsizetype sent) {
        HttpTestServer::Response cut = Served(body, "\"v1\"", true);
        cut.behaviour = abort ? Behaviour::HeadersThenStall : Behaviour::ResetMidBody;
        cut.cutAfter = sent;
        server.setResponse(ArchivePath, cut);
        auto engine = connectedEngine();
        if (abort) {
            engine->startDownloads();
            ASSERT_TRUE(WaitUntil([&] { return held() == sent; })) << held();
            engine->abortDownloads();
        } else {
            ASSERT_TRUE(downloadUntilABoxAndIdle(*engine));
            EXPECT_EQ(warningFirstLines(), QStringList{"error no. 10054 reported"});
        }
        engine.reset();
        EXPECT_EQ(ReadFile(archivePath("big.zip")), EarlierArchive);
        EXPECT_GT(held(), 0);
        EXPECT_LE(held(), sent);
        dialogs.clear();
    }

    const QByteArray body = RandomBytes(ArchiveSize, 1);
};

struct SecondRun {
    const char* label;
    bool abort;      // the first run ended by an abort, else by a reset
    bool changed;    // the archive was published again between the runs
    bool ranges;     // the server serves ranges in the second run
    bool continued;  // the second run's body continues the partial
};

class ResumeCaseTest : public ResumeEngineTest, public ::testing::WithParamInterface<SecondRun> {};

TEST_P(ResumeCaseTest, TheNextRunInANewEngineTakesOnlyWhatItMust) {
    const SecondRun& run = GetParam();
    ASSERT_NO_FATAL_FAILURE(interruptedRun(run.abort, 200 * 1024));
    const qint64 kept = held();
    const QByteArray fresh = run.changed ? RandomBytes(ArchiveSize, 2) : body;
    server.setResponse(ArchivePath, Served(fresh, run.changed ? "\"v2\"" : "\"v1\"", run.ranges));

    auto engine = connectedEngine();
    ASSERT_TRUE(downloadUntilABoxAndIdle(*engine));

    EXPECT_EQ(dialogs.texts(), QStringList{QString::fromLatin1(AllArchivesArrivedText)});
    EXPECT_EQ(lastArchiveRequest().header("Range"), "bytes=" + QByteArray::number(kept) + '-');
    EXPECT_EQ(lastArchiveRequest().header("If-Range"), "\"v1\"");
    ASSERT_EQ(face->archives.size(), 1);
    EXPECT_EQ(face->archives[0].statusCode, run.continued ? 206 : 200);
    EXPECT_EQ(ReadFile(archivePath("big.zip")), fresh);
    EXPECT_TRUE(partFiles().isEmpty()) << partFiles().join(u' ').toStdString();
    EXPECT_EQ(checkItems(*engine), (QList<EngineItem>{{"big.zip", 1, ItemCheck::Ticked}}));
    EXPECT_EQ(engine->progress().value(), engine->progress().maximum());
}

INSTANTIATE_TEST_SUITE_P(
    Runs, ResumeCaseTest,
    ::testing::Values(SecondRun{"reset then resumed", false, false, true, true},
                      SecondRun{"abort then resumed", true, false, true, true},
                      SecondRun{"changed between runs", false, true, true, false},
                      SecondRun{"ranges ignored", false, false, false, false}),
    [](const auto& info) {
        QString name = QString::fromLatin1(info.param.label);
        name.replace(u' ', u'_');
        return name.toStdString();
    });

// Killed in mid-body: the bytes on disk and their record let the next engine resume.
TEST_F(ResumeEngineTest, APartialOutlivesAKillAndResumes) {
    HttpTestServer::Response stalled = Served(body, "\"v1\"", true);
    stalled.behaviour = Behaviour::HeadersThenStall;
    stalled.cutAfter = 100 * 1024;
    server.setResponse(ArchivePath, stalled);
    QProcess driver;
    driver.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    driver.start(QStringLiteral(DOWNLOAD_KILL_DRIVER),
                 {settings.serverBaseUrl, programFolder, docs()});
    ASSERT_TRUE(driver.waitForStarted());
    ASSERT_TRUE(WaitUntil([&] { return held() == stalled.cutAfter; }, 20s)) << held();
    driver.kill();
    ASSERT_TRUE(driver.waitForFinished());
    EXPECT_EQ(ReadFile(archivePath("big.zip")), EarlierArchive);

    waitClock.current = QDateTime::currentDateTimeUtc();  // the driver's record is of now
    server.setResponse(ArchivePath, Served(body, "\"v1\"", true));
    auto engine = connectedEngine();
    ASSERT_TRUE(downloadUntilABoxAndIdle(*engine));
    EXPECT_EQ(dialogs.texts(), QStringList{QString::fromLatin1(AllArchivesArrivedText)});
    EXPECT_EQ(lastArchiveRequest().header("Range"), "bytes=102400-");
    EXPECT_EQ(face->archives.value(0).statusCode, 206);
    EXPECT_EQ(ReadFile(archivePath("big.zip")), body);
    EXPECT_TRUE(partFiles().isEmpty()) << partFiles().join(u' ').toStdString();
}

// Past the end (416): the partial is of no use, the archive is asked for again without Range.
TEST_F(ResumeEngineTest, ARangePastTheEndStartsOverWithoutRange) {
    ASSERT_NO_FATAL_FAILURE(interruptedRun(false, 200 * 1024));
    const QByteArray shorter = body.left(100 * 1024);
    server.setResponse(ArchivePath, Served(shorter, "\"v1\"", true));
    auto engine = connectedEngine();
    ASSERT_TRUE(downloadUntilABoxAndIdle(*engine));
    EXPECT_EQ(dialogs.texts(), QStringList{QString::fromLatin1(AllArchivesArrivedText)});
    EXPECT_TRUE(lastArchiveRequest().header("Range").isEmpty());
    EXPECT_EQ(ReadFile(archivePath("big.zip")), shorter);
    EXPECT_TRUE(partFiles().isEmpty());
}

// A complete archive that its check refuses fails, is dropped and never kept for resuming.
TEST_F(ResumeEngineTest, ACompleteArchiveThatFailsItsCheckIsDropped) {
    ASSERT_NO_FATAL_FAILURE(interruptedRun(false, 200 * 1024));
    server.setResponse(ArchivePath, Served(body, "\"v1\"", true));
    auto engine = connectedEngine();
    QStringList checked;
    engine->setArchiveCheck([&](const QString& name, const QString& bytesPath) {
        checked << name;
        EXPECT_EQ(ReadFile(bytesPath), body);
        throw EInOutError(QStringLiteral("%1 does not match its SHA-256").arg(name));
    });
    ASSERT_TRUE(downloadUntilABoxAndIdle(*engine));
    EXPECT_EQ(checked, QStringList{"big.zip"});
    EXPECT_EQ(warningFirstLines(), QStringList{"error no. 10053 reported"});
    ASSERT_EQ(face->archives.size(), 1);
    EXPECT_EQ(face->archives[0].cause, u"big.zip does not match its SHA-256");
    EXPECT_EQ(checkItems(*engine), (QList<EngineItem>{{"big.zip", 1, ItemCheck::Grayed}}));
    EXPECT_EQ(ReadFile(archivePath("big.zip")), EarlierArchive);
    EXPECT_TRUE(partFiles().isEmpty()) << partFiles().join(u' ').toStdString();
}

// Partials of archives the catalogue no longer lists go at the next Download.
TEST_F(ResumeEngineTest, PartialsOfUnlistedArchivesAreSweptAtDownload) {
    ASSERT_NO_FATAL_FAILURE(interruptedRun(false, 200 * 1024));
    serveCatalogue(PlannedCatalogue({{"other.zip", "1K"}}));
    server.setResponse("/downloads/version6/other.zip", HttpTestServer::ok("o", "application/zip"));
    auto engine = connectedEngine();
    ASSERT_TRUE(downloadUntilABoxAndIdle(*engine));
    EXPECT_FALSE(QFileInfo::exists(partialPath()));
    EXPECT_TRUE(partFiles().isEmpty()) << partFiles().join(u' ').toStdString();
    EXPECT_EQ(ReadFile(archivePath("big.zip")), EarlierArchive);
}

}  // namespace
}  // namespace corvana::testing
