// A download run of more archives than the open-file limit has descriptors: every archive
// arrives and installs.
#include "engine_fixture.h"

#include "support/soft_open_file_limit.h"

#include <QDir>
#include <QTest>

namespace corvana::testing {
namespace {

using namespace std::chrono_literals;

// The number makes each document's bytes differ, so the comparison at the end of the test notices
// a document that was installed from another archive.
QByteArray DocumentOf(int archive) {
    return QByteArray("document ") + QByteArray::number(archive);
}

QString ArchiveName(int archive) {
    return QStringLiteral("a%1.zip").arg(archive);
}

// Whole archives, and archives of which only one member is wanted (fetched by its range).
class ManyDownloadsTest : public DownloadEngineTest, public ::testing::WithParamInterface<bool> {};

// With 600 archives against a limit of 256, a run that kept a descriptor open for each archive
// until the end would fail part way. The parameter picks the content: false gives archives with
// one wanted member, true adds a member that is already in place locally.
TEST_P(ManyDownloadsTest, MoreArchivesThanOpenFilesAllArriveAndInstall) {
    const bool someMembers = GetParam();
    constexpr int kArchives = 600;
    const SoftOpenFileLimit limit(256);
    ASSERT_TRUE(limit.set());
    QList<FileLine> files;
    for (int i = 0; i < kArchives; ++i) {
        const QString document = QStringLiteral("doc%1.txt").arg(i);
        std::vector<ZipMember> members{{.name = document, .data = DocumentOf(i)}};
        files.append(FreshFileLine(document, ArchiveName(i), DocumentOf(i)));
        if (someMembers) {
            // Already in place, so not marked: only doc's member is fetched.
            const QString kept = QStringLiteral("kept%1.txt").arg(i);
            const QByteArray keptBytes = QByteArray(3000, 'k') + DocumentOf(i);
            WriteFile(docs() + u'/' + kept, keptBytes);
            members.push_back({.name = kept, .data = keptBytes, .method = ZipMethod::Stored});
            files.append(FreshFileLine(kept, ArchiveName(i), keptBytes));
        }
        HttpTestServer::Response archive = HttpTestServer::ok(ZipBytes(members));
        archive.servesRanges = someMembers;
        if (someMembers) {  // ranges of an archive are only taken under a validator
            // The quotes are part of an ETag's syntax. Archive 7 gets "7", so no two archives
            // share a validator.
            archive.headers.append({"ETag", "\"" + QByteArray::number(i) + "\""});
        }
        server.setResponse(QString::fromLatin1(DownloadPath) + ArchiveName(i), archive);
    }
    serveCatalogue(CatalogueOfFiles(files));
    auto engine = connectedEngine();
    // Archives are counted here, not rows: the true case lists 1200 rows, two for each archive,
    // and still plans 600 downloads.
    ASSERT_EQ(engine->state().downloadlist.count(), kArchives);

    engine->startDownloads();
    // Whatever box comes first ends the wait, so a failure shows up in the comparison of texts
    // below instead of using up the 120 seconds.
    ASSERT_TRUE(WaitUntil([&] { return !dialogs.shown().isEmpty(); }, 120s));
    ASSERT_TRUE(WaitForDownloads(*engine));
    EXPECT_EQ(dialogs.texts(), QStringList{QString::fromLatin1(AllArchivesArrivedText)})
        << warnings().size() << " warnings, the first: " << warnings().value(0).toStdString();
    EXPECT_EQ(face->downloadsEnded, std::make_pair(kArchives, 0));
    EXPECT_TRUE(partFiles().isEmpty()) << partFiles().size();
    int whole = 0;
    for (const HttpTestServer::Request& request : server.requests()) {
        // A request without a Range header asks for the whole archive. Counting them proves which
        // way the bytes came: a silent fall back to whole archives would also install correctly,
        // and only this count would show it.
        whole += request.path.endsWith(u".zip") && request.header("Range").isEmpty() ? 1 : 0;
    }
    EXPECT_EQ(whole, someMembers ? 0 : kArchives);

    // The answer has to be queued beforehand, because install() returns only with its final
    // result.
    dialogs.answerNext(DialogButton::Yes);
    const InstallResult result = engine->install();
    EXPECT_EQ(result.outcome, InstallResult::Outcome::Done)
        << dialogs.texts().join(u'|').toStdString();
    for (int i = 0; i < kArchives; ++i) {
        // ASSERT stops at the first wrong document, which spares up to 600 reports of the same
        // failure.
        ASSERT_EQ(ReadFile(docs() + QStringLiteral("/doc%1.txt").arg(i)), DocumentOf(i)) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Downloads, ManyDownloadsTest, ::testing::Values(false, true),
                         [](const auto& info) {
                             // Without these names GoogleTest would number the two cases 0 and 1.
                             return std::string(info.param ? "SomeMembers" : "WholeArchives");
                         });

}  // namespace
}  // namespace corvana::testing
