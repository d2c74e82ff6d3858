// What Connect lets download and what counts towards the all-done step: archives whose names
// would overwrite the installation are refused, and a client of an earlier list does not count.
#include "engine_fixture.h"

#include "program/tMyHttp.h"

#include <QDir>
#include <QTest>

namespace corvana::testing {
namespace {

using namespace std::chrono_literals;

QString ArchiveRequest(const QString& name) {
    return QLatin1String(DownloadPath) + name;
}

TEST_F(DownloadEngineTest, ArchivesThatWouldOverwriteTheInstallationAreRefusedAtConnect) {
    const QByteArray oldMain = "old main program\n";
    const QByteArray oldData = "old data\n";
    WriteFile(programFolder + "corvana6.exe", oldMain);
    WriteFile(programFolder + "data.zip", oldData);
    const QByteArray fresh = "fresh\n";
    serveCatalogue(CatalogueOfFiles({FreshFileLine("a.txt", "../x.zip", fresh),
                                     FreshFileLine("b.txt", "settings_folder.txt", fresh),
                                     FreshFileLine("corvana6.exe", "corvana6.exe", fresh),
                                     FreshFileLine("data.zip", "data.zip", fresh),
                                     FreshFileLine("e.txt", "x.ZIP", fresh)}));
    const QByteArray served = "an archive's bytes";
    for (const char* name :
         {"x.ZIP", "corvana6.exe", "data.zip", "settings_folder.txt", "../x.zip"}) {
        server.setResponse(ArchiveRequest(QString::fromLatin1(name)), HttpTestServer::ok(served));
    }
    const QStringList before = QDir(programFolder).entryList(QDir::Files | QDir::Hidden);

    auto engine = connectedEngine();
    // One box names each refused archive, with why; their rows keep "*" and get no download.
    ASSERT_EQ(dialogs.shown().size(), 1);
    EXPECT_EQ(dialogs.shown()[0].type, DialogType::Warning);
    EXPECT_EQ(dialogs.shown()[0].text,
              "../x.zip is not downloaded: an archive name must be a plain file name\r"
              "settings_folder.txt is not downloaded: an archive name must end in \".zip\"\r"
              "corvana6.exe is not downloaded: an archive name must end in \".zip\"\r"
              "data.zip is not downloaded: it would overwrite the listed file of that name");
    EXPECT_EQ(checkItems(*engine), (QList<EngineItem>{{"x.ZIP", 5, ItemCheck::Grayed}}));
    EXPECT_EQ(status(*engine), u"1 to download, = 1K");
    EXPECT_EQ(engine->state().downloadlist.count(), 1);
    EXPECT_FALSE(engine->upToDate()) << "rows are still marked";

    dialogs.clear();
    engine->startDownloads();
    ASSERT_TRUE(WaitUntil([&] { return !dialogs.shown().isEmpty(); }));
    ASSERT_TRUE(WaitForDownloads(*engine));
    EXPECT_EQ(dialogs.texts(), QStringList{AllArchivesArrivedText});
    QStringList requested;
    for (const HttpTestServer::Request& request : server.requests()) {
        requested.append(request.path);
    }
    EXPECT_EQ(requested, (QStringList{QLatin1String(CataloguePath), ArchiveRequest("x.ZIP")}));
    // Nothing but the accepted archive was written, in the download folder or beside it.
    EXPECT_EQ(ReadFile(programFolder + "corvana6.exe"), oldMain);
    EXPECT_EQ(ReadFile(programFolder + "data.zip"), oldData);
    EXPECT_EQ(ReadFile(programFolder + "x.ZIP"), served);
    EXPECT_EQ(QDir(programFolder).entryList(QDir::Files | QDir::Hidden), QStringList(before)
                                                                             << "x.ZIP");
    EXPECT_EQ(QDir(root.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

// Download, Connect, Download: the first list's client that arrives during the second run
// ticks nothing and counts for nothing, so the all-done step waits for the second list's own.
TEST_F(DownloadEngineTest, AClientOfAnEarlierListDoesNotCountTowardsTheCurrentOne) {
    serveCatalogue(PlannedCatalogue({{"a.zip", "1K"}, {"b.zip", "1K"}}));
    HttpTestServer::Response late = HttpTestServer::ok(QByteArray(1024, 'a'));
    late.delay = 1500ms;  // still on its way when the second run starts
    server.setResponse(ArchiveRequest("a.zip"), late);
    server.setResponse(ArchiveRequest("b.zip"), HttpTestServer::ok(QByteArray(1024, 'b')));
    auto engine = connectedEngine();
    engine->startDownloads();
    ASSERT_TRUE(WaitUntil([&] { return face->archives.size() == 1; }));
    ASSERT_EQ(face->archives[0].archiveName, u"b.zip");

    ASSERT_EQ(engine->connect({}), ConnectOutcome::Compared);
    HttpTestServer::Response silent;
    silent.behaviour = HttpTestServer::Behaviour::NeverAnswer;
    server.setResponse(ArchiveRequest("a.zip"), silent);  // the second run's a.zip stays away
    engine->startDownloads();
    ASSERT_EQ(face->archives.size(), 1) << "the first a.zip is still on its way";

    // The second b.zip and the first a.zip arrive; the second a.zip does not.
    ASSERT_TRUE(WaitUntil([&] { return face->archives.size() == 3; }));
    QTest::qWait(50);  // what the last completion posted
    EXPECT_TRUE(dialogs.shown().isEmpty()) << dialogs.texts().join(u'|').toStdString();
    EXPECT_NE(face->installAllowed, std::optional<bool>(true));
    EXPECT_TRUE(face->busy);
    EXPECT_EQ(engine->state().successfully_downloaded, 1);
    // The live rate may follow the count while the second a.zip runs.
    EXPECT_EQ(engine->status().kind, EngineStatus::Kind::ToDownload);
    EXPECT_EQ(engine->status().count, 1);
    EXPECT_EQ(engine->status().kilobytes, 1);
    EXPECT_EQ(checkItems(*engine), (QList<EngineItem>{{"a.zip", 1, ItemCheck::Grayed},
                                                      {"b.zip", 2, ItemCheck::Ticked}}));
    EXPECT_FALSE(face->downloadsEnded.has_value());
    engine->abortDownloads();
}

}  // namespace
}  // namespace corvana::testing
