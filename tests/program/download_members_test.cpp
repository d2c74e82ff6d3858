// Only the marked members of an archive: their byte ranges from nginx, assembled into an
// archive that installs what the whole one would; anything that does not allow that falls back
// to the whole archive, and a failure leaves the earlier archive and the installation as they
// were.
#include "engine_fixture.h"

#include "support/zip_fixtures.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>
#include <QUrl>

namespace corvana::testing {
namespace {

constexpr char SuitePath[] = "/downloads/version6/suite.zip";
constexpr char EarlierArchive[] = "an earlier archive of that name";

QString SizeInK(qsizetype bytes) {
    return QStringLiteral("%1K").arg((bytes + 1023) / 1024);
}

// Four documents of which two are up to date locally: only "one.dat" and "three.dat" are marked.
struct Suite {
    explicit Suite(qsizetype memberSize = 150 * 1024)
        : data{RandomBytes(memberSize, 11), RandomBytes(memberSize, 12),
               RandomBytes(memberSize, 13), RandomBytes(memberSize, 14)} {}

    QList<QByteArray> data;
    QStringList names{"one.dat", "two.dat", "three.dat", "four.dat"};

    // A member of one.dat's file name under a folder comes first: Install must still take
    // the one of the row's whole name from the assembled archive, as from the whole one.
    QByteArray archive() const {
        std::vector<ZipMember> members{
            {.name = "old/one.dat", .data = "an older one.dat", .method = ZipMethod::Stored}};
        for (qsizetype i = 0; i < names.size(); ++i) {
            members.push_back({.name = names[i], .data = data[i], .method = ZipMethod::Stored});
        }
        return ZipBytes(members);
    }
    QByteArray catalogue(qsizetype archiveSize) const {
        QList<FileLine> files;
        for (qsizetype i = 0; i < names.size(); ++i) {
            files.append(FreshFileLine(names[i], "suite.zip", data[i]));
        }
        return CataloguePage({{"suite.zip", SizeInK(archiveSize)}}, files);
    }
};

class MemberDownloadTest : public NginxDownloadEngineTest {
protected:
    void SetUp() override {
        NginxDownloadEngineTest::SetUp();
        WriteFile(docs() + "/two.dat", suite.data[1]);
        WriteFile(docs() + "/four.dat", suite.data[3]);
    }
    // The access log's lines for the archive.
    QStringList archiveLines() const {
        return nginx->accessLog().split(u'\n').filter(QStringLiteral("suite.zip"));
    }

    Suite suite;
};

TEST_F(MemberDownloadTest, OnlyTheMarkedMembersComeAndInstallAsFromTheWholeArchive) {
    const QByteArray whole = suite.archive();
    publish("suite.zip", whole);
    publish("corvana_versions.htm", suite.catalogue(whole.size()));
    WriteFile(archivePath("suite.zip"), EarlierArchive);
    auto engine = connectedEngine();
    ASSERT_EQ(checkItems(*engine).size(), 1);
    EXPECT_EQ(checkItems(*engine)[0].check, ItemCheck::Grayed);

    ASSERT_TRUE(downloadUntilABoxAndIdle(*engine));
    EXPECT_EQ(dialogs.texts(), QStringList{QString::fromLatin1(AllArchivesArrivedText)});
    EXPECT_EQ(checkItems(*engine)[0].check, ItemCheck::Ticked);
    EXPECT_EQ(engine->progress().value(), engine->progress().maximum());
    // The tail, then the two members' ranges; never the whole archive.
    const QStringList lines = archiveLines();
    EXPECT_GE(lines.size(), 2) << lines.join(u'\n').toStdString();
    for (const QString& line : lines) {
        EXPECT_TRUE(line.contains(QStringLiteral("\" 206 "))) << line.toStdString();
    }
    EXPECT_LT(QFileInfo(archivePath("suite.zip")).size(), whole.size() / 2 + 64 * 1024);
    EXPECT_TRUE(partFiles().isEmpty()) << partFiles().join(u' ').toStdString();

    dialogs.answerNext(DialogButton::Yes);
    const InstallResult result = engine->install();
    EXPECT_EQ(result.outcome, InstallResult::Outcome::Done)
        << dialogs.texts().join(u'|').toStdString();
    for (qsizetype i = 0; i < suite.names.size(); ++i) {
        EXPECT_EQ(ReadFile(docs() + u'/' + suite.names[i]), suite.data[i])
            << suite.names[i].toStdString();
    }
}

// From a site in a folder (file:///), the same ranges are read from the disk and nginx is never
// asked.
TEST_F(MemberDownloadTest, FromASiteInAFolderOnlyTheMarkedMembersAreRead) {
    const QByteArray whole = suite.archive();
    publish("suite.zip", whole);
    publish("corvana_versions.htm", suite.catalogue(whole.size()));
    settings.serverBaseUrl = QUrl::fromLocalFile(site.path()).toString();
    auto engine = connectedEngine();
    ASSERT_TRUE(downloadUntilABoxAndIdle(*engine));
    EXPECT_EQ(dialogs.texts(), QStringList{QString::fromLatin1(AllArchivesArrivedText)});
    EXPECT_LT(QFileInfo(archivePath("suite.zip")).size(), whole.size() / 2 + 64 * 1024);
    EXPECT_TRUE(partFiles().isEmpty()) << partFiles().join(u' ').toStdString();
    EXPECT_TRUE(archiveLines().isEmpty()) << archiveLines().join(u'\n').toStdString();
    dialogs.answerNext(DialogButton::Yes);
    EXPECT_EQ(engine->install().outcome, InstallResult::Outcome::Done);
    for (qsizetype i = 0; i < suite.names.size(); ++i) {
        EXPECT_EQ(ReadFile(docs() + u'/' + suite.names[i]), suite.data[i]);
    }
}

// An archive shorter than the tail request: its end brings it all, members come from there.
TEST_F(MemberDownloadTest, AnArchiveWithinItsTailTakesOneRequest) {
    const Suite small(4 * 1024);
    WriteFile(docs() + "/two.dat", small.data[1]);
    WriteFile(docs() + "/four.dat", small.data[3]);
    const QByteArray whole = small.archive();
    publish("suite.zip", whole);
    publish("corvana_versions.htm", small.catalogue(whole.size()));
    auto engine = connectedEngine();
    ASSERT_TRUE(downloadUntilABoxAndIdle(*engine));
    EXPECT_EQ(dialogs.texts(), QStringList{QString::fromLatin1(AllArchivesArrivedText)});
    EXPECT_EQ(archiveLines().size(), 1) << archiveLines().join(u'\n').toStdString();
    dialogs.answerNext(DialogButton::Yes);
    EXPECT_EQ(engine->install().outcome, InstallResult::Outcome::Done);
    for (qsizetype i = 0; i < small.names.size(); ++i) {
        EXPECT_EQ(ReadFile(docs() + u'/' + small.names[i]), small.data[i]);
    }
}

struct FallBackCase {
    const char* label;
    QByteArray archive;     // as published
    QList<FileLine> files;  // of the catalogue; the first is marked, the second up to date
};

QList<FallBackCase> FallBackCases() {
    const QByteArray kept = "kept document";
    std::vector<ZipMember> members;
    for (int i = 0; i < 3; ++i) {
        members.push_back({.name = QStringLiteral("m%1.dat").arg(i),
                           .data = RandomBytes(100 * 1024, static_cast<quint32>(20 + i)),
                           .method = ZipMethod::Stored});
    }
    const QByteArray plain = ZipBytes(members);
    return {
        {"overlapping members",
         OverlappingMembersArchive(100 * 1024),
         {FreshFileLine("b.dat", "suite.zip", "anything"),
          FreshFileLine("kept.dat", "suite.zip", kept)}},
        {"a member leaving the archive",
         WithZipField(plain, 0, ZipField::CompressedSize, 0x7ffffff0),
         {FreshFileLine("m0.dat", "suite.zip", members[0].data),
          FreshFileLine("kept.dat", "suite.zip", kept)}},
    };
}

// A directory whose members overlap or leave the archive gets no ranges: the whole archive
// comes, byte for byte as published.
TEST_F(MemberDownloadTest, ADirectoryThatDoesNotPlanFallsBackToTheWholeArchive) {
    for (const FallBackCase& fallBack : FallBackCases()) {
        SCOPED_TRACE(fallBack.label);
        dialogs.clear();
        WriteFile(docs() + "/kept.dat", "kept document");
        publish("suite.zip", fallBack.archive);
        publish("corvana_versions.htm",
                CataloguePage({{"suite.zip", SizeInK(fallBack.archive.size())}}, fallBack.files));
        auto engine = connectedEngine();
        ASSERT_TRUE(downloadUntilABoxAndIdle(*engine));
        EXPECT_EQ(dialogs.texts(), QStringList{QString::fromLatin1(AllArchivesArrivedText)});
        EXPECT_EQ(ReadFile(archivePath("suite.zip")), fallBack.archive);
        EXPECT_TRUE(archiveLines().last().contains(QStringLiteral("\" 200 ")))
            << archiveLines().join(u'\n').toStdString();
        EXPECT_TRUE(partFiles().isEmpty()) << partFiles().join(u' ').toStdString();
    }
}

// The same against the in-process server, which changes the archive or cuts a range once its
// tail went out.
class MemberFaultTest : public DownloadEngineTest {
protected:
    void SetUp() override {
        DownloadEngineTest::SetUp();
        WriteFile(docs() + "/two.dat", suite.data[1]);
        WriteFile(docs() + "/four.dat", suite.data[3]);
        WriteFile(archivePath("suite.zip"), EarlierArchive);
        whole = suite.archive();
        serveCatalogue(suite.catalogue(whole.size()));
        server.setResponse(SuitePath, served(whole, "\"v1\""));
    }
    static HttpTestServer::Response served(const QByteArray& body, const QByteArray& etag) {
        HttpTestServer::Response response = HttpTestServer::ok(body, "application/zip");
        response.headers.append({"ETag", etag});
        response.servesRanges = true;
        return response;
    }
    // Runs a Download in which the server answers afterTail from the first body bytes on.
    void downloadChangingAfterTheTail(UpdateEngine& engine,
                                      const HttpTestServer::Response& afterTail) {
        bool changed = false;
        QObject::connect(&engine, &UpdateEngine::archiveData, &engine, [&] {
            if (!std::exchange(changed, true)) {
                server.setResponse(SuitePath, afterTail);
            }
        });
        ASSERT_TRUE(downloadUntilABoxAndIdle(engine));
    }
    // Nothing of the run is left, the installation as it was.
    void expectNothingChanged() {
        EXPECT_EQ(ReadFile(archivePath("suite.zip")), EarlierArchive);
        EXPECT_TRUE(partFiles().isEmpty()) << partFiles().join(u' ').toStdString();
        EXPECT_EQ(QDir(docs()).entryList(QDir::Files | QDir::Hidden),
                  (QStringList{"four.dat", "two.dat"}));
        EXPECT_EQ(ReadFile(docs() + "/two.dat"), suite.data[1]);
    }

    Suite suite;
    QByteArray whole;
};

TEST_F(MemberFaultTest, AnArchiveChangedAfterItsTailComesWhole) {
    Suite republished;
    republished.data[0] = RandomBytes(150 * 1024, 99);
    const QByteArray fresh = republished.archive();
    auto engine = connectedEngine();
    downloadChangingAfterTheTail(*engine, served(fresh, "\"v2\""));
    EXPECT_EQ(dialogs.texts(), QStringList{QString::fromLatin1(AllArchivesArrivedText)});
    EXPECT_EQ(ReadFile(archivePath("suite.zip")), fresh);
    EXPECT_TRUE(server.requests().last().header("Range").isEmpty());
    EXPECT_TRUE(partFiles().isEmpty()) << partFiles().join(u' ').toStdString();
}

TEST_F(MemberFaultTest, ARangeCutByAResetFailsAndLeavesEverythingAsItWas) {
    HttpTestServer::Response cut = served(whole, "\"v1\"");
    cut.behaviour = HttpTestServer::Behaviour::ResetMidBody;
    cut.cutAfter = 1000;
    auto engine = connectedEngine();
    downloadChangingAfterTheTail(*engine, cut);
    EXPECT_EQ(warningFirstLines(), QStringList{"error no. 10054 reported"});
    ASSERT_EQ(checkItems(*engine).size(), 1);
    EXPECT_EQ(checkItems(*engine)[0].check, ItemCheck::Grayed);
    expectNothingChanged();
}

TEST_F(MemberFaultTest, AbortDuringTheRangesLeavesEverythingAsItWas) {
    HttpTestServer::Response stalled = served(whole, "\"v1\"");
    stalled.behaviour = HttpTestServer::Behaviour::HeadersThenStall;
    stalled.cutAfter = 1000;
    auto engine = connectedEngine();
    bool changed = false;
    int pieces = 0;
    QObject::connect(engine.get(), &UpdateEngine::archiveData, engine.get(), [&] {
        ++pieces;
        if (!std::exchange(changed, true)) {
            server.setResponse(SuitePath, stalled);
        }
    });
    const qsizetype before = server.requests().size();
    engine->startDownloads();
    ASSERT_TRUE(WaitUntil([&] { return server.requests().size() >= before + 3; }));
    engine->abortDownloads();
    QTest::qWait(100);  // an event still coming would arrive now
    EXPECT_TRUE(dialogs.shown().isEmpty());
    EXPECT_EQ(liveClients(*engine), 0);
    EXPECT_TRUE(OpenFilesUnder(programFolder).isEmpty());
    expectNothingChanged();
}

}  // namespace
}  // namespace corvana::testing
