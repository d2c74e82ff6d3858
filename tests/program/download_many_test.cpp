// A download run of more archives than the open-file limit has descriptors: every archive
// arrives and installs.
#include "engine_fixture.h"

#include "support/soft_open_file_limit.h"

#include <QDir>
#include <QTest>

namespace corvana::testing {
namespace {

using namespace std::chrono_literals;

QByteArray DocumentOf(int archive) {
    return QByteArray("document ") + QByteArray::number(archive);
}

QString ArchiveName(int archive) {
    return QStringLiteral("a%1.zip").arg(archive);
}

TEST_F(DownloadEngineTest, MoreArchivesThanOpenFilesAllArriveAndInstall) {
    constexpr int kArchives = 600;
    const SoftOpenFileLimit limit(256);
    ASSERT_TRUE(limit.set());
    QList<FileLine> files;
    for (int i = 0; i < kArchives; ++i) {
        const QString document = QStringLiteral("doc%1.txt").arg(i);
        files.append(FreshFileLine(document, ArchiveName(i), DocumentOf(i)));
        server.setResponse(
            QString::fromLatin1(DownloadPath) + ArchiveName(i),
            HttpTestServer::ok(ZipBytes({{.name = document, .data = DocumentOf(i)}})));
    }
    serveCatalogue(CatalogueOfFiles(files));
    auto engine = connectedEngine();
    ASSERT_EQ(engine->state().downloadlist.count(), kArchives);

    engine->startDownloads();
    ASSERT_TRUE(WaitUntil([&] { return !dialogs.shown().isEmpty(); }, 120s));
    ASSERT_TRUE(WaitForDownloads(*engine));
    EXPECT_EQ(dialogs.texts(), QStringList{QString::fromLatin1(AllArchivesArrivedText)})
        << warnings().size() << " warnings, the first: " << warnings().value(0).toStdString();
    EXPECT_EQ(face->downloadsEnded, std::make_pair(kArchives, 0));
    EXPECT_TRUE(partFiles().isEmpty()) << partFiles().size();

    dialogs.answerNext(DialogButton::Yes);
    const InstallResult result = engine->install();
    EXPECT_EQ(result.outcome, InstallResult::Outcome::Done)
        << dialogs.texts().join(u'|').toStdString();
    for (int i = 0; i < kArchives; ++i) {
        ASSERT_EQ(ReadFile(docs() + QStringLiteral("/doc%1.txt").arg(i)), DocumentOf(i)) << i;
    }
}

}  // namespace
}  // namespace corvana::testing
