// Download of a build that holds the maker's key, against nginx: an archive goes in place only as
// the signed release states it.
#include "signed_release_fixture.h"

#include "archives/partial_download.h"
#include "archives/partial_download_record.h"
#include "catalogue_access/version_check_utils.h"
#include "http/THttpCli.h"
#include "program/download/archive_download.h"
#include "support/wait_until.h"

#include <optional>

namespace corvana::testing {
namespace {

// The bytes with two of them swapped: the same size and byte sum, other content.
QByteArray SwappedBytes(QByteArray bytes) {
    for (qsizetype i = bytes.size() / 2; i + 1 < bytes.size(); ++i) {
        if (bytes[i] != bytes[i + 1]) {
            std::swap(bytes[i], bytes[i + 1]);
            return bytes;
        }
    }
    ADD_FAILURE() << "no two different bytes to swap";
    return bytes;
}

class SignedDownloadTest : public SignedReleaseEngineTest {
protected:
    void SetUp() override {
        SignedReleaseEngineTest::SetUp();
        page = CatalogueOfFiles({FreshFileLine("readme.txt", "docs.zip", readme),
                                 FreshFileLine("tools.dll", "tools.zip", tools)});
        docsZip = ZipBytes({{"readme.txt", readme}});
        toolsZip = ZipBytes({{"tools.dll", tools}});
        // What an earlier Download left of tools.zip.
        WriteFile(archivePath("tools.zip"), "the earlier archive");
    }
    // Downloads with a release of listedArchives published, tools.zip served as servedTools
    // (none: the file published before is not written again, so that its validator stays the
    // one a partial holds; nginx's ETag holds the file's time in seconds).
    std::unique_ptr<UpdateEngine> downloadWith(const ReleaseContents& listedArchives,
                                               const std::optional<QByteArray>& servedTools) {
        publish(QStringLiteral("corvana_versions.htm"), page);
        publish("docs.zip", docsZip);
        if (servedTools) {
            publish("tools.zip", *servedTools);
        }
        publishManifest(ReleaseOf(page, listedArchives,
                                  {{"readme.txt", readme}, {"tools.dll", tools}}, 7, expires));
        auto engine = connectedEngine();
        EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join(u'|').toStdString();
        engine->startDownloads();
        EXPECT_TRUE(WaitUntil([&] { return face->downloadsEnded.has_value(); }));
        EXPECT_TRUE(WaitForDownloads(*engine));
        return engine;
    }
    // The one failed archive must be tools.zip with error 20010 and cause, the earlier archive
    // untouched and no part left; docs.zip must have arrived.
    void expectToolsRefused(const UpdateEngine& engine, const QString& cause) {
        EXPECT_EQ(warnings(), QStringList{"error no. 20010 reported\rtools.zip: " + cause});
        EXPECT_EQ(face->downloadsEnded, std::make_pair(1, 1));
        ASSERT_EQ(face->archives.size(), 2);
        for (const ArchiveOutcome& outcome : face->archives) {
            if (outcome.archiveName == u"tools.zip") {
                EXPECT_EQ(outcome.errorNumber, httpErrReleaseMismatch);
                EXPECT_EQ(outcome.errorNumber, 20010);
                EXPECT_EQ(outcome.statusCode, 200);
                EXPECT_EQ(outcome.cause, cause);
            } else {
                EXPECT_TRUE(outcome.arrived()) << outcome.cause.toStdString();
            }
        }
        EXPECT_EQ(checkItems(engine), (QList<EngineItem>{{"docs.zip", 1, ItemCheck::Ticked},
                                                         {"tools.zip", 2, ItemCheck::Grayed}}));
        EXPECT_NE(face->installAllowed, true);
        EXPECT_EQ(ReadFile(archivePath("docs.zip")), docsZip);
        EXPECT_EQ(ReadFile(archivePath("tools.zip")), "the earlier archive");
        EXPECT_TRUE(partFiles().isEmpty()) << partFiles().join(u' ').toStdString();
        EXPECT_EQ(engine.state().successfully_downloaded, 1);
    }

    const QByteArray readme = "read me, version 2";
    const QByteArray tools = QByteArray("tools, version 2 ").repeated(40);
    QByteArray page, docsZip, toolsZip;
};

TEST_F(SignedDownloadTest, ArchivesAsTheReleaseStatesThemArriveAndInstallIsOffered) {
    auto engine = downloadWith({{"docs.zip", docsZip}, {"tools.zip", toolsZip}}, toolsZip);
    EXPECT_TRUE(warnings().isEmpty()) << warnings().join(u'|').toStdString();
    EXPECT_EQ(face->downloadsEnded, std::make_pair(2, 0));
    EXPECT_EQ(face->installAllowed, true);
    EXPECT_EQ(ReadFile(archivePath("tools.zip")), toolsZip);
}

TEST_F(SignedDownloadTest, AnArchiveOfTheSameSizeAndByteSumWithTwoBytesSwappedFails) {
    const QByteArray swapped = SwappedBytes(toolsZip);
    ASSERT_EQ(swapped.size(), toolsZip.size());
    auto engine = downloadWith({{"docs.zip", docsZip}, {"tools.zip", toolsZip}}, swapped);
    expectToolsRefused(*engine, "the archive differs from the release manifest: SHA-256 differs");
}

TEST_F(SignedDownloadTest, AnArchiveOfAnotherSizeFails) {
    auto engine = downloadWith({{"docs.zip", docsZip}, {"tools.zip", toolsZip}}, toolsZip + "more");
    expectToolsRefused(*engine, QStringLiteral("the archive differs from the release manifest: "
                                               "size %1, not %2")
                                    .arg(toolsZip.size() + 4)
                                    .arg(toolsZip.size()));
}

TEST_F(SignedDownloadTest, AnArchiveTheManifestDoesNotListFails) {
    auto engine = downloadWith({{"docs.zip", docsZip}}, toolsZip);
    expectToolsRefused(*engine, "tools.zip is not in the release manifest");
}

// A resumed archive is checked as a whole: the bytes held on disk count towards its SHA-256,
// so held bytes that are not the release's fail it, and it is dropped.
TEST_F(SignedDownloadTest, AResumedArchiveIsCheckedOverTheBytesHeldToo) {
    for (const bool tampered : {false, true}) {
        SCOPED_TRACE(tampered ? "held bytes changed" : "held bytes as served");
        dialogs.clear();
        WriteFile(archivePath("tools.zip"), "the earlier archive");
        publish("tools.zip", toolsZip);
        const QString url =
            ArchiveUrl(DownloadBaseUrl(settings.serverBaseUrl), QStringLiteral("tools.zip"));
        THttpCli probe;
        bool probed = false;
        probe.URL = url;
        probe.OnRequestDone = [&](THttpCli*, THttpRequest, quint16) { probed = true; };
        probe.GetASync();
        ASSERT_TRUE(WaitUntil([&] { return probed; }));
        const QByteArray etag = probe.ResponseHeader("ETag");
        ASSERT_FALSE(etag.isEmpty());
        const qsizetype held = toolsZip.size() / 2;
        const QByteArray heldBytes =
            tampered ? SwappedBytes(toolsZip.left(held)) : toolsZip.left(held);
        WriteFile(programFolder + PartialDownloadFileName("tools.zip"), heldBytes);
        WritePartialRecord(programFolder + PartialRecordFileName("tools.zip"),
                           {.archiveName = "tools.zip",
                            .url = url,
                            .validator = etag,
                            .bytes = held,
                            .time = waitClock.now().toUTC()});

        // Published once, before the probe: nginx's ETag holds the file's time, and a second
        // publication a second later would be another archive to If-Range.
        auto engine = downloadWith({{"docs.zip", docsZip}, {"tools.zip", toolsZip}}, std::nullopt);
        EXPECT_TRUE(nginx->accessLog().contains(
            QStringLiteral("GET /downloads/version6/tools.zip HTTP/1.1\" 206")))
            << nginx->accessLog().toStdString();
        if (tampered) {
            // Not the release's: asked once more whole, past every cache, which brings it.
            EXPECT_TRUE(warnings().isEmpty()) << warnings().join(u'|').toStdString();
            EXPECT_TRUE(nginx->accessLog().contains(
                QStringLiteral("GET /downloads/version6/tools.zip HTTP/1.1\" 200")))
                << nginx->accessLog().toStdString();
            EXPECT_EQ(ReadFile(archivePath("tools.zip")), toolsZip);
            EXPECT_TRUE(partFiles().isEmpty()) << partFiles().join(u' ').toStdString();
        } else {
            EXPECT_TRUE(warnings().isEmpty()) << warnings().join(u'|').toStdString();
            EXPECT_EQ(ReadFile(archivePath("tools.zip")), toolsZip);
            EXPECT_TRUE(partFiles().isEmpty()) << partFiles().join(u' ').toStdString();
        }
    }
}

}  // namespace
}  // namespace corvana::testing
