// With the maker's key, an archive already in the download folder as the release states it is
// ticked without a download: after a failed one of three, the next Download fetches only it.
#include "signed_release_fixture.h"

#include "http/THttpCli.h"

namespace corvana::testing {
namespace {

// Publishes a release of three archives with one file each, then runs Connect and Download twice
// on one engine and compares the second run with the first. Two sources tell what happened: the
// face holds the outcomes of the latest run only, as it is reset before each, while nginx's log
// grows over the whole test, so request counts are totals of both runs.
class HeldArchivesTest : public SignedReleaseEngineTest {
protected:
    void SetUp() override {
        SignedReleaseEngineTest::SetUp();
        QList<FileLine> lines;
        ReleaseContents files;
        // Lines, files and archives are filled in the same order as names, so archives[0] is a.zip
        // and archives[1] is b.zip; the tests rely on these positions.
        for (const QString& name : names) {
            const QByteArray content = "the new " + name.toUtf8();
            lines.append(FreshFileLine(name + ".txt", name + ".zip", content));
            files.append({name + ".txt", content});
            archives.append({name + ".zip", ZipBytes({{name + ".txt", content}})});
        }
        publishRelease(CatalogueOfFiles(lines), archives, files);
    }
    // GET requests nginx answered for the archive so far.
    int requests(const QString& archive) const {
        // Counts requests whatever the answer, so a 404 counts too. The space after the name ends
        // the path in the request line.
        return static_cast<int>(
            nginx->accessLog()
                .split(u'\n')
                .filter(QStringLiteral("GET /downloads/version6/%1 ").arg(archive))
                .size());
    }
    // Connect, then Download to its end.
    void connectAndDownload(UpdateEngine& engine) {
        // Without this reset the wait below would end at once on the result of the run before.
        face->downloadsEnded.reset();
        face->archives.clear();
        ASSERT_EQ(engine.connect({}), ConnectOutcome::Compared);
        engine.startDownloads();
        ASSERT_TRUE(WaitUntil([&] { return face->downloadsEnded.has_value(); }));
        ASSERT_TRUE(WaitForDownloads(engine));
    }
    // The archives of the last Download that were ticked without a request.
    QStringList alreadyHere() const {
        QStringList held;
        for (const ArchiveOutcome& outcome : face->archives) {
            if (outcome.alreadyHere) {
                EXPECT_TRUE(outcome.arrived());
                held.append(outcome.archiveName);
            }
        }
        // Sorted so that a test does not depend on the order in which the archives finished.
        held.sort();
        return held;
    }

    const QStringList names{"a", "b", "c"};
    ReleaseContents archives;
};

TEST_F(HeldArchivesTest, AfterOneFailedDownloadOfThreeTheNextFetchesOnlyThatOne) {
    // Only the file goes; the signed manifest still lists it. Connect therefore succeeds and the
    // fault shows first in the download.
    unpublish("b.zip");
    auto engine = makeEngine();
    connectAndDownload(*engine);
    EXPECT_EQ(face->downloadsEnded, std::make_pair(2, 1));
    EXPECT_EQ(warningFirstLines(), QStringList{"error no. 404 reported"});
    EXPECT_TRUE(alreadyHere().isEmpty());

    // The same bytes as the manifest states, so the signed release needs no new publication.
    publish("b.zip", archives[1].second);
    connectAndDownload(*engine);
    EXPECT_EQ(face->downloadsEnded, std::make_pair(3, 0));
    EXPECT_EQ(alreadyHere(), QStringList({"a.zip", "c.zip"}));
    EXPECT_EQ(requests("a.zip"), 1);
    // One request answered with 404 in the first run and one that brought the archive in the
    // second; the other two were asked for in the first run only.
    EXPECT_EQ(requests("b.zip"), 2);
    EXPECT_EQ(requests("c.zip"), 1);
    EXPECT_EQ(checkItems(*engine), (QList<EngineItem>{{"a.zip", 1, ItemCheck::Ticked},
                                                      {"b.zip", 2, ItemCheck::Ticked},
                                                      {"c.zip", 3, ItemCheck::Ticked}}));
    EXPECT_EQ(face->installAllowed, true);
    EXPECT_EQ(engine->state().successfully_downloaded, 3);
    // The dialogs are not cleared between the runs, so a count of one means that the incomplete
    // first run did not show this text.
    EXPECT_EQ(dialogs.texts().count(AllArchivesArrivedText), 1);
    for (int i = 0; i < names.size(); ++i) {
        EXPECT_EQ(ReadFile(archivePath(archives[i].first)), archives[i].second);
    }
}

TEST_F(HeldArchivesTest, AHeldArchiveThatIsNotTheReleasesIsFetchedAgain) {
    auto engine = makeEngine();
    connectAndDownload(*engine);
    EXPECT_EQ(face->downloadsEnded, std::make_pair(3, 0));
    // The same size, other bytes; a prefix; a folder in its place.
    QByteArray changed = archives[0].second;
    // Inverting every bit guarantees a different byte, whatever it was, while the size stays the
    // same.
    changed[changed.size() / 2] = static_cast<char>(~changed[changed.size() / 2]);
    WriteFile(archivePath("a.zip"), changed);
    WriteFile(archivePath("b.zip"), archives[1].second.left(archives[1].second.size() - 1));
    // The file has to go first, as a folder cannot be made under a name already taken.
    ASSERT_TRUE(QFile::remove(archivePath("c.zip")));
    ASSERT_TRUE(QDir().mkdir(archivePath("c.zip")));

    connectAndDownload(*engine);
    EXPECT_EQ(requests("a.zip"), 2);
    EXPECT_EQ(requests("b.zip"), 2);
    EXPECT_EQ(requests("c.zip"), 2);
    EXPECT_TRUE(alreadyHere().isEmpty());
    EXPECT_EQ(ReadFile(archivePath("a.zip")), archives[0].second);
    EXPECT_EQ(ReadFile(archivePath("b.zip")), archives[1].second);
}

TEST_F(HeldArchivesTest, WithoutTheMakersKeyEveryArchiveIsFetched) {
    // Cleared before the engine is made. The files of the first run stay untouched on disk, yet
    // without a signed release to hold them against, the second run asks for each again.
    settings.cataloguePublicKey.clear();
    auto engine = makeEngine();
    connectAndDownload(*engine);
    connectAndDownload(*engine);
    EXPECT_TRUE(alreadyHere().isEmpty());
    for (const QString& name : names) {
        EXPECT_EQ(requests(name + ".zip"), 2) << name.toStdString();
    }
}

}  // namespace
}  // namespace corvana::testing
