// Connect of a build that holds the maker's key, against nginx: which signed releases are taken.
#include "signed_release_fixture.h"

#include "catalogue_access/accepted_serial.h"
#include "catalogue_access/catalogue_signature.h"
#include "program/program_folder_access.h"
#include "support/scoped_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

#include <functional>

namespace corvana::testing {
namespace {

// Each test publishes a catalogue page with a signed manifest, connects an engine and judges the
// result through one of two shared checks, one for a release that is taken and one for a refusal.
// What varies is the published bytes, the signer, the clock, the server or the rights on the
// program folder. The recorded serial outlives the engine that wrote it, so the order of connects
// within a test matters: a later engine is measured against what an earlier one accepted. Settings
// and clock are changed before the engine that should see them is made.
class SignedConnectTest : public SignedReleaseEngineTest {
protected:
    void SetUp() override {
        SignedReleaseEngineTest::SetUp();
        page = CatalogueOfFiles({FreshFileLine("readme.txt", "docs.zip", member)});
        archive = ZipBytes({{"readme.txt", member}});
    }
    // Connect must take the release with serial.
    void expectAccepted(UpdateEngine& engine, std::int64_t serial) {
        // The dialogs are shared by all engines of a test; boxes left by an earlier refusal would
        // fail the check for none below.
        dialogs.clear();
        EXPECT_EQ(engine.connect({}), ConnectOutcome::Compared);
        EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join(u'|').toStdString();
        // An assertion, not an expectation, because the next line reads through the optional.
        ASSERT_TRUE(engine.release().has_value());
        EXPECT_EQ(engine.release()->serial, serial);
        EXPECT_TRUE(engine.releaseRefusal().isEmpty());
        EXPECT_EQ(engine.table().row(1).fileName, u"readme.txt");
        EXPECT_EQ(recordedSerial(), serial);
    }
    // Connect must refuse the release with the box text, a failed fetch that the status names:
    // no table, no downloads, no record.
    void expectRefused(UpdateEngine& engine, const QString& text, std::int64_t recorded = -1) {
        dialogs.clear();
        EXPECT_EQ(engine.connect({}), ConnectOutcome::FetchFailed) << text.toStdString();
        EXPECT_EQ(engine.connectStage(), ConnectStage::Online);
        EXPECT_EQ(StatusText(engine.status(), QLocale()), text);
        EXPECT_EQ(errorBoxes(), QStringList{text});
        EXPECT_EQ(engine.releaseRefusal(), text);
        EXPECT_FALSE(engine.release().has_value());
        EXPECT_TRUE(engine.table().row(1).fileName.isEmpty());
        EXPECT_TRUE(engine.state().downloadlist.isEmpty());
        EXPECT_EQ(face->downloadAllowed, false);
        // A refusal must leave the record as it was: -1 when nothing was accepted before,
        // otherwise the last accepted serial, such as 9 after 9 was taken and 5 refused.
        EXPECT_EQ(recordedSerial(), recorded);
    }

    // The same bytes go into the page's file line, the zip and the manifest's file list, so a
    // release agrees with itself unless a test changes one of them.
    const QByteArray member = "read me, version 2";
    QByteArray page;
    QByteArray archive;
};

// No serial is passed, so the release carries the default 7. The archive is still grayed at the
// end because Connect only compares and fetches no archive.
TEST_F(SignedConnectTest, AVerifiedFreshReleaseIsKeptWithTheTableAndItsSerialRecorded) {
    publishRelease(page, {{"docs.zip", archive}}, {{"readme.txt", member}});
    auto engine = makeEngine();
    expectAccepted(*engine, 7);
    ASSERT_NE(engine->release()->archive("docs.zip"), nullptr);
    EXPECT_EQ(engine->release()->archive("docs.zip")->sha256, Sha256::Of(archive));
    EXPECT_EQ(checkItems(*engine), (QList<EngineItem>{{"docs.zip", 1, ItemCheck::Grayed}}));
}

TEST_F(SignedConnectTest, ReleasesThatDoNotVerifyAreRefused) {
    const QString notValid = SignatureNotValidText();
    // This text also covers a missing manifest and a signature padded past the body limit: in both
    // cases the fetch fails before there is anything to verify.
    const QString notFetched = SignatureNotFetchedText();
    // The wording is pinned here once, since the cases below compare only with what the two
    // functions return.
    EXPECT_EQ(notValid, u"The catalogue page's signature is not valid.");
    EXPECT_EQ(notFetched, u"The catalogue page's signature could not be fetched.");
    const ReleaseManifest release =
        ReleaseOf(page, {{"docs.zip", archive}}, {{"readme.txt", member}}, 7, expires);
    const QByteArray manifest = WriteReleaseManifest(release);
    // Made once over these exact manifest bytes, so that a case can pair it with something it does
    // not fit. The case that signs with 8 keeps the manifest at 7, and only the serial named by
    // the signature disagrees.
    const QByteArray signature = SignRelease(manifest, key);
    const MinisignSecretKey stranger = MinisignSecretKey::Generate();
    const struct {
        const char* what;
        // Run inside the loop, not when the table is built; otherwise the cases would overwrite
        // each other's files before the first Connect.
        std::function<void()> publishIt;
        QString text;
    } cases[] = {
        {"a tampered page",
         [&] {
             // Manifest and signature are both genuine here. Only the page no longer matches what
             // the manifest states, and that is refused with the same text as a bad signature.
             publishSigned(manifest, signature);
             publish("corvana_versions.htm", page + "<!-- changed -->");
         },
         notValid},
        {"the signature of another manifest",
         [&] {
             // Signed by the right key, so the signature is sound in itself and fails only because
             // it belongs to other bytes.
             ReleaseManifest other = release;
             other.files.clear();
             other.index();
             publishSigned(manifest, SignRelease(WriteReleaseManifest(other), key));
         },
         notValid},
        {"a truncated signature",
         [&] { publishSigned(manifest, signature.first(signature.size() / 2)); }, notValid},
        {"an oversized signature",
         [&] { publishSigned(manifest, signature + QByteArray(kReleaseFileBodyLimit, ' ')); },
         notFetched},
        {"a signature by a key not built in", [&] { publishManifest(release, &stranger); },
         notValid},
        {"a signature naming another serial",
         [&] { publishSigned(manifest, SignRelease(manifest, key, 8)); }, notValid},
        {"no signature",
         [&] {
             // Both files are published before one is removed, so exactly one is missing whatever
             // the case before left behind.
             publishSigned(manifest, signature);
             unpublish(QString::fromLatin1(kReleaseSignatureName));
         },
         notFetched},
        {"no manifest",
         [&] {
             publishSigned(manifest, signature);
             unpublish(QString::fromLatin1(kReleaseManifestName));
         },
         notFetched},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Puts the intact page back, since the first case leaves a changed one. No case is
        // accepted, so the record stays at -1 throughout.
        publish("corvana_versions.htm", page);
        c.publishIt();
        auto engine = makeEngine();
        expectRefused(*engine, c.text);
    }
}

TEST_F(SignedConnectTest, AnOlderSerialAfterANewerIsRefusedAndTheSameOneAgainIsNot) {
    // A mirror that still serves an older release, beside the maker's own site.
    QTemporaryDir mirrorSite;
    ASSERT_TRUE(mirrorSite.isValid());
    ASSERT_TRUE(QDir().mkpath(mirrorSite.path() + QLatin1String(DownloadPath)));
    // Serial 5 must be copied to the mirror before 9 is published, because both releases are
    // written to the same files of the site.
    publishRelease(page, {{"docs.zip", archive}}, {{"readme.txt", member}}, 5);
    for (const char* name :
         {"corvana_versions.htm", "docs.zip", kReleaseManifestName, kReleaseSignatureName}) {
        const QString from = site.path() + QLatin1String(DownloadPath) + QLatin1String(name);
        WriteFile(mirrorSite.path() + QLatin1String(DownloadPath) + QLatin1String(name),
                  ReadFile(from));
    }
    // Declared after its folder, so the server is destroyed before the files it serves.
    NginxRunner mirror(mirrorSite.path());
    QString why;
    ASSERT_TRUE(mirror.start(&why)) << why.toStdString();
    publishRelease(page, {{"docs.zip", archive}}, {{"readme.txt", member}}, 9);

    expectAccepted(*makeEngine(), 9);
    const QString makersSite = settings.serverBaseUrl;
    settings.serverBaseUrl = mirror.url(QString());
    // The record does not belong to one server: the 9 taken from the first site rules out the
    // mirror's 5.
    expectRefused(*makeEngine(),
                  "The catalogue is older than the one already used (serial 5, "
                  "last 9).",
                  9);
    settings.serverBaseUrl = makersSite;
    // An equal serial passes; only a lower one counts as older.
    expectAccepted(*makeEngine(), 9);
}

// A user of a packaged install: the program folder is not theirs to write.
TEST_F(SignedConnectTest, AUserWhoCannotWriteTheProgramFolderConnectsOnTheirOwnRecord) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root writes into a read-only folder (tools/run-unprivileged runs it)";
    }
    // Keeps the user's own record under the test's folder, away from the real state folder of
    // whoever runs the test.
    const ScopedEnv stateHome("XDG_STATE_HOME", QFile::encodeName(root.filePath("state")));
    const QString shared = programFolder + QString::fromUtf16(AcceptedSerialFileName);
    // Must be written while the folder still allows it, before the permissions change.
    WriteFile(shared, "serial 5\n");
    ASSERT_TRUE(QFile::setPermissions(programFolder, QFile::ReadOwner | QFile::ExeOwner));
    system.unwritableFolders.append(programFolder);
    publishRelease(page, {{"docs.zip", archive}}, {{"readme.txt", member}}, 7);

    expectAccepted(*makeEngine(), 7);
    EXPECT_EQ(ReadFile(shared), "serial 5\n");
    EXPECT_EQ(ReadFile(UserAcceptedSerialPath(programFolder)), "serial 7\n");

    // 6 is newer than the shared record's 5 but older than the user's 7, so this refusal shows
    // that the user's own record is the one that counts.
    publishRelease(page, {{"docs.zip", archive}}, {{"readme.txt", member}}, 6);
    expectRefused(*makeEngine(),
                  "The catalogue is older than the one already used (serial 6, last 7).", 7);

    publishRelease(page, {{"docs.zip", archive}}, {{"readme.txt", member}}, 7);
    auto engine = makeEngine();
    expectAccepted(*engine, 7);
    dialogs.clear();
    engine->startDownloads();
    EXPECT_EQ(dialogs.texts(), QStringList{ProgramFolderNotWritableText(
                                   programFolder, QFileInfo(programFolder).owner())});
    EXPECT_TRUE(WaitForDownloads(*engine));
    // Still one box after the downloads have ended: the folder's message was not followed by an
    // error for the archive.
    EXPECT_EQ(dialogs.texts().size(), 1) << "nothing tried";
    // Entries cannot be removed from a folder without write permission, so it is given back for
    // the clean-up.
    QFile::setPermissions(programFolder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST_F(SignedConnectTest, AnExpiredReleaseIsRefusedAndAClockBeforeItsMakingIsNot) {
    publishRelease(page, {{"docs.zip", archive}}, {{"readme.txt", member}});
    // One second past the expiry, 12:00:01 UTC. This refusal comes first, while no serial is
    // recorded and the default of -1 still holds.
    waitClock.current = expires.addSecs(1);
    expectRefused(*makeEngine(), "The catalogue expired on 2027-01-31 (UTC).");
    waitClock.current = expires;  // still valid at that second
    expectAccepted(*makeEngine(), 7);
    // A clock far behind the release's making (the fake clock's 2024) is no reason to refuse.
    waitClock.current = QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
    expectAccepted(*makeEngine(), 7);
}

TEST_F(SignedConnectTest, WithTwoKeysBuiltInEitherVerifiesAndAThirdDoesNot) {
    const MinisignSecretKey next = MinisignSecretKey::Generate();
    const MinisignSecretKey stranger = MinisignSecretKey::Generate();
    // Several keys stand in one setting, separated by a semicolon.
    settings.cataloguePublicKey = KeySetting(key) + ';' + KeySetting(next);
    const ReleaseManifest release =
        ReleaseOf(page, {{"docs.zip", archive}}, {{"readme.txt", member}}, 7, expires);
    // The page is published once, because publishManifest writes only the manifest and its
    // signature.
    publish("corvana_versions.htm", page);
    for (const MinisignSecretKey* signer : {&key, &next}) {
        publishManifest(release, signer);
        expectAccepted(*makeEngine(), 7);
    }
    // The serial is still 7, equal to the recorded one, so age cannot be the reason for this
    // refusal; only the signer has changed.
    publishManifest(release, &stranger);
    expectRefused(*makeEngine(), SignatureNotValidText(), 7);
}

TEST_F(SignedConnectTest, ASignedPageIsReadFromItsBytesWhateverCharsetTheServerNames) {
    const QByteArray utf8Page = CatalogueOfFiles({FreshFileLine("café.bin", "docs.zip", member)});
    publishRelease(utf8Page, {{"docs.zip", archive}}, {{"café.bin", member}});
    // A second server over the same folder: the signed files are identical and only the charset in
    // the response differs.
    NginxRunner latin(site.path());
    latin.htmlCharset = QStringLiteral("windows-1252");
    QString why;
    ASSERT_TRUE(latin.start(&why)) << why.toStdString();
    settings.serverBaseUrl = latin.url(QString());

    auto engine = makeEngine();
    // The shared check is not used here because it expects readme.txt in the first row.
    ASSERT_EQ(engine->connect({}), ConnectOutcome::Compared)
        << dialogs.texts().join(u'|').toStdString();
    EXPECT_EQ(engine->table().row(1).fileName, u"café.bin");

    // Unsigned, the response's charset is followed as before.
    settings.cataloguePublicKey.clear();
    auto unsignedEngine = makeEngine();
    ASSERT_EQ(unsignedEngine->connect({}), ConnectOutcome::Compared);
    // In UTF-8 é is the two bytes C3 A9, which windows-1252 reads as Ã and ©. The signed Connect
    // above got é from the same response.
    EXPECT_EQ(unsignedEngine->table().row(1).fileName, u"cafÃ©.bin");
}

}  // namespace
}  // namespace corvana::testing
