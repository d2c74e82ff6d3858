// Polls of a signed release against real nginx: conditional requests answered 304 from the kept
// copies and verified in full, compressed text within its bounds, and a caching nginx in front
// that still serves the release before.
#include "signed_release_fixture.h"

#include "catalogue_access/catalogue_fetch_outcome.h"
#include "catalogue_access/catalogue_signature.h"
#include "catalogue_access/kept_copies.h"
#include "catalogue_access/server_backoff.h"
#include "catalogue_access/version_check_utils.h"
#include "http/THttpCli.h"
#include "platform/user_state_folder.h"
#include "program/download/download_messages.h"
#include "support/scoped_env.h"
#include "support/wait_until.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <functional>

namespace corvana::testing {
namespace {

// Every request nginx answered, as "METHOD URI STATUS BYTES_SENT BODY_BYTES ACCEPT_ENCODING".
constexpr char kLogFormat[] =
    "  log_format poll '$request_method $uri $status $bytes_sent $body_bytes_sent "
    "\"$http_accept_encoding\"';\n";
// gzip_min_length 0 lets even a short file be compressed, and gzip_types adds text/plain to
// text/html, which nginx compresses without being told. gzip_vary makes a cache in front keep the
// compressed and the plain answer apart.
constexpr char kGzip[] =
    "  gzip on;\n  gzip_min_length 0;\n  gzip_types text/plain;\n  gzip_vary on;\n";

QString Uri(const char* name) {
    return QLatin1String(DownloadPath) + QLatin1String(name);
}

// A test publishes a release, lets an engine connect, and then reads from nginx's log which files
// were asked for and how they were answered. An ASSERT inside one of these helpers leaves only the
// helper, not the test that called it.
class CataloguePollTest : public SignedReleaseEngineTest {
protected:
    void SetUp() override {
        SignedReleaseEngineTest::SetUp();
        QList<FileLine> lines;
        // The number is not padded, so by name module0.dll comes first and module99.dll last of
        // the 300; expectCompared checks these two ends.
        for (int i = 0; i < 300; ++i) {
            lines.append(FreshFileLine(QStringLiteral("module%1.dll").arg(i), "docs.zip",
                                       "module " + QByteArray::number(i)));
        }
        page = CatalogueOfFiles(lines);
        restartNginx(QString(kGzip));
    }

    // nginx again over the same site, with these http directives besides the poll log.
    void restartNginx(const QString& http, const QString& server = {}) {
        // The old runner goes before the new one is made; a plain assignment would build the new
        // one first. seen_ keeps its line counts over a restart, so restart before the first
        // answers() of a test.
        nginx.reset();
        nginx = std::make_unique<NginxRunner>(site.path());
        nginx->httpDirectives = QLatin1String(kLogFormat) + http;
        nginx->serverDirectives = QStringLiteral("    access_log %DIR%/poll.log poll;\n") + server;
        QString why;
        ASSERT_TRUE(nginx->start(&why)) << why.toStdString();
        settings.serverBaseUrl = nginx->url(QString());
    }

    // The release, its files dated an hour back as a publication before this poll leaves them.
    void publishAged(std::int64_t serial = 7) {
        publishRelease(page, {{"docs.zip", archive}}, {}, serial);
        age();
    }
    void age() {
        const QDateTime hourAgo = QDateTime::currentDateTimeUtc().addSecs(-3600);
        for (const QString& name :
             QDir(site.path() + QLatin1String(DownloadPath)).entryList(QDir::Files)) {
            QFile file(site.path() + QLatin1String(DownloadPath) + name);
            // setFileTime needs an open file, and ReadWrite opens it without emptying it, as
            // WriteOnly alone would.
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.setFileTime(hourAgo, QFileDevice::FileModificationTime));
        }
    }

    // The poll log's lines for name since the last call, as "STATUS BYTES_SENT BODY ENCODING",
    // once at least expected arrived (nginx logs a request after its answer went).
    QStringList answers(const char* name, qsizetype expected = 1) {
        // Reads the whole log anew at each try and looks only at lines past the count stored for
        // this name. The count covers every line, not just the matching ones, but is kept per
        // name: if the log has three lines when the page is asked for, the next call for the page
        // starts at index 3, and the first one for the manifest still at 0. When the wait ends
        // without enough lines, what was found is returned and left to the caller's comparison.
        QStringList found;
        qsizetype total = 0;
        const auto read = [&] {
            QFile log(nginx->folder() + QStringLiteral("/poll.log"));
            if (!log.open(QIODevice::ReadOnly)) {
                return false;
            }
            const QStringList lines =
                QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts);
            // The closing space keeps a longer name that begins with this one from matching.
            const QString prefix = QStringLiteral("GET ") + Uri(name) + u' ';
            found.clear();
            for (qsizetype i = seen_.value(name, 0); i < lines.size(); ++i) {
                if (lines[i].startsWith(prefix)) {
                    found.append(lines[i].mid(prefix.size()));
                }
            }
            total = lines.size();
            return found.size() >= expected;
        };
        WaitUntil(read);
        seen_[name] = total;
        return found;
    }
    // Once the prefix is cut off, field 0 is the status, 1 the bytes sent with headers, 2 the body
    // alone and 3 the quoted Accept-Encoding.
    static QStringList statuses(const QStringList& answered) {
        QStringList codes;
        for (const QString& line : answered) {
            codes.append(line.section(u' ', 0, 0));
        }
        return codes;
    }

    void expectCompared(UpdateEngine& engine, std::int64_t serial) {
        dialogs.clear();
        ASSERT_EQ(engine.connect({}), ConnectOutcome::Compared)
            << dialogs.texts().join(u'|').toStdString();
        ASSERT_TRUE(engine.release().has_value());
        EXPECT_EQ(engine.release()->serial, serial);
        EXPECT_EQ(engine.table().row(1).fileName, u"module0.dll");
        EXPECT_EQ(engine.table().row(300).fileName, u"module99.dll");
    }

    QString keptPath(const char* name) const {
        return programFolder + QLatin1String(kKeptCopyPrefix) + QLatin1String(name);
    }

    QByteArray page;
    const QByteArray archive = ZipBytes({{"module0.dll", "module 0"}});
    QHash<QString, qsizetype> seen_;
};

// The first connect fetches all three files whole and leaves a copy of each; the second gets 304
// for all three and still fills the table.
TEST_F(CataloguePollTest, AnUnchangedReleaseIsAnsweredNotModifiedAndVerifiedInFull) {
    publishAged();
    expectCompared(*makeEngine(), 7);
    for (const char* name : {"corvana_versions.htm", kReleaseManifestName, kReleaseSignatureName}) {
        EXPECT_EQ(statuses(answers(name)), QStringList{"200"}) << name;
        EXPECT_TRUE(QFileInfo(keptPath(name)).isFile()) << name;
    }
    expectCompared(*makeEngine(), 7);
    qint64 sent = 0;
    for (const char* name : {"corvana_versions.htm", kReleaseManifestName, kReleaseSignatureName}) {
        const QStringList answered = answers(name);
        ASSERT_EQ(statuses(answered), QStringList{"304"}) << name;
        // Field 1 counts headers too, so the limit below is on all that the poll's answers cost:
        // 1536 bytes for three, 512 each on average.
        sent += answered[0].section(u' ', 1, 1).toLongLong();
    }
    EXPECT_LE(sent, 1536);
    EXPECT_EQ(recordedSerial(), 7);
}

// Each case first takes the release normally, then changes one thing on the client's side while
// the site stays as it was. The answers are 304, yet expiry and serial are checked as for a fresh
// fetch, and the table stays empty.
TEST_F(CataloguePollTest, ANotModifiedAnswerNeverLetsARefusedReleaseThrough) {
    const struct {
        const char* what;
        std::function<void()> change;
        QString text;
    } cases[] = {
        {"the manifest expired meanwhile", [&] { waitClock.current = expires.addSecs(1); },
         "The catalogue expired on 2027-01-31 (UTC)."},
        {"a newer release was taken meanwhile",
         [&] { WriteFile(programFolder + "corvana_release_serial.txt", "serial 9\n"); },
         "The catalogue is older than the one already used (serial 7, last 9)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The case before may have left the clock past the expiry date and a serial on record, so
        // both are put back.
        waitClock.current = expires.addDays(-3);
        QFile::remove(programFolder + "corvana_release_serial.txt");
        publishAged();
        expectCompared(*makeEngine(), 7);
        // Moves the log positions past the first connect. These calls also wait until its lines
        // are written, so none can turn up in the checks below.
        answers("corvana_versions.htm");
        answers(kReleaseManifestName);
        c.change();
        dialogs.clear();
        auto engine = makeEngine();
        EXPECT_EQ(engine->connect({}), ConnectOutcome::FetchFailed);
        EXPECT_EQ(errorBoxes(), QStringList{c.text});
        EXPECT_FALSE(engine->release().has_value());
        EXPECT_TRUE(engine->table().row(1).fileName.isEmpty());
        EXPECT_EQ(statuses(answers("corvana_versions.htm")), QStringList{"304"});
        EXPECT_EQ(statuses(answers(kReleaseManifestName)), QStringList{"304"});
    }
}

TEST_F(CataloguePollTest, APersonsConnectStillAsksABusyServer) {
    publishAged();
    // A wait of one hour after a 503 goes on record in the folder of the kept copies. connect({})
    // asks the server all the same, and afterwards the record is gone.
    RecordServerBackoff(KeptCopiesFolder(programFolder),
                        {QDateTime::currentDateTimeUtc().addSecs(3600), 503, true});
    expectCompared(*makeEngine(), 7);
    EXPECT_EQ(statuses(answers("corvana_versions.htm")), QStringList{"200"});
    EXPECT_FALSE(ReadServerBackoff(KeptCopiesFolder(programFolder)).has_value());
}

TEST_F(CataloguePollTest, AUserWhoCannotWriteTheProgramFolderKeepsTheCopiesInTheirStateFolder) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root writes into a read-only folder (tools/run-unprivileged runs it)";
    }
    const ScopedEnv stateHome("XDG_STATE_HOME", QFile::encodeName(root.filePath("state")));
    publishAged();
    ASSERT_TRUE(QFile::setPermissions(programFolder, QFile::ReadOwner | QFile::ExeOwner));
    system.unwritableFolders.append(programFolder);
    expectCompared(*makeEngine(), 7);
    const QString kept = UserStateFolder(programFolder) + QStringLiteral("/") +
                         QLatin1String(kKeptCopyPrefix) + QStringLiteral("corvana_versions.htm");
    EXPECT_TRUE(QFileInfo(kept).isFile()) << kept.toStdString();
    EXPECT_FALSE(QFileInfo::exists(keptPath("corvana_versions.htm")));
    expectCompared(*makeEngine(), 7);
    // One reading covers both connects. The 304 on the second shows that the copy in the state
    // folder was used, since the program folder has none.
    EXPECT_EQ(statuses(answers("corvana_versions.htm", 2)), (QStringList{"200", "304"}));
    // Removing files from a folder takes write permission on it, so the cleanup needs it back.
    QFile::setPermissions(programFolder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Each kind of damage must lead to a full fetch and an accepted release, not to a failed connect.
// A plain open of a FIFO for reading waits for a writer, so it has to be recognised before such an
// open. The link leads to the right bytes and is still not used: the kind of file counts as well
// as its content.
TEST_F(CataloguePollTest, AKeptCopyThatIsDamagedOrNoRegularFileIsFetchedWhole) {
    publishAged();
    expectCompared(*makeEngine(), 7);
    const QString kept = keptPath("corvana_versions.htm");
    const QByteArray good = ReadFile(kept);
    const struct {
        const char* what;
        std::function<void()> damage;
    } cases[] = {
        {"cut short", [&] { WriteFile(kept, good.left(good.size() - 10)); }},
        {"a byte changed",
         [&] {
             QByteArray changed = good;
             // Flips the lowest bit of one byte, so the length stays right and only the content
             // can give it away.
             changed[changed.size() - 20] = changed[changed.size() - 20] ^ 1;
             WriteFile(kept, changed);
         }},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(QFile::encodeName(kept).constData(), 0644), 0); }},
        {"a link to a good copy",
         [&] {
             WriteFile(programFolder + "elsewhere", good);
             ASSERT_TRUE(QFile::link(programFolder + "elsewhere", kept));
         }},
        {"a folder", [&] { ASSERT_TRUE(QDir().mkpath(kept)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Skips the connect made before this round: the one above for the first case, the previous
        // round's last one after that.
        answers("corvana_versions.htm");
        QFile::remove(kept);
        QDir(kept).removeRecursively();
        c.damage();
        expectCompared(*makeEngine(), 7);
        EXPECT_EQ(statuses(answers("corvana_versions.htm")), QStringList{"200"});
        // Cleared again, so that the copy compared below can only come from the next connect.
        QFile::remove(kept);
        QDir(kept).removeRecursively();
        expectCompared(*makeEngine(), 7);  // kept again once accepted
        EXPECT_EQ(ReadFile(kept), good);
    }
}

TEST_F(CataloguePollTest, AnUnsignedBuildKeepsAndUsesThePageTheSameWay) {
    // With no public key the page alone is fetched, and the manifest is not asked for.
    settings.cataloguePublicKey.clear();
    publish("corvana_versions.htm", page);
    age();
    for (const char* status : {"200", "304"}) {
        auto engine = makeEngine();
        ASSERT_EQ(engine->connect({}), ConnectOutcome::Compared) << status;
        EXPECT_EQ(engine->table().row(300).fileName, u"module99.dll");
        EXPECT_EQ(statuses(answers("corvana_versions.htm")), QStringList{status});
    }
    // With 0 expected, the first look at the log is enough; the default would wait for a line that
    // must not come.
    EXPECT_TRUE(answers(kReleaseManifestName, 0).isEmpty());
}

// Field 3 shows what each request asked for: gzip for the page and the manifest, identity for the
// signature and the archive. The archive on disk has to equal the published bytes.
TEST_F(CataloguePollTest, ThePageAndManifestComeCompressedAndArchivesNever) {
    publishAged();
    auto engine = makeEngine();
    expectCompared(*engine, 7);
    const QStringList pageAnswer = answers("corvana_versions.htm");
    ASSERT_EQ(pageAnswer.size(), 1);
    EXPECT_EQ(pageAnswer[0].section(u' ', 3), u"\"gzip\"");
    EXPECT_LE(pageAnswer[0].section(u' ', 1, 1).toDouble(), 0.3 * page.size())
        << pageAnswer[0].toStdString();
    EXPECT_EQ(answers(kReleaseManifestName)[0].section(u' ', 3), u"\"gzip\"");
    EXPECT_EQ(answers(kReleaseSignatureName)[0].section(u' ', 3), u"\"identity\"");
    engine->startDownloads();
    ASSERT_TRUE(WaitUntil([&] { return face->downloadsEnded.has_value(); }));
    const QStringList archiveAnswer = answers("docs.zip");
    ASSERT_EQ(archiveAnswer.size(), 1);
    EXPECT_EQ(archiveAnswer[0].section(u' ', 3), u"\"identity\"");
    EXPECT_EQ(ReadFile(archivePath("docs.zip")), archive);
}

TEST_F(CataloguePollTest, ALargeCompressedPageArrivesWholeAndVerified) {
    QList<FileLine> lines;
    for (int i = 0; i < 40000; ++i) {
        // Padding to five digits makes order by name equal to order by number, so file39999.txt is
        // row 40000.
        lines.append(FreshFileLine(QStringLiteral("file%1.txt").arg(i, 5, 10, QChar(u'0')),
                                   "docs.zip", "file " + QByteArray::number(i)));
    }
    const QByteArray large = CatalogueOfFiles(lines);
    ASSERT_GT(large.size(), 4 * 1024 * 1024);
    publishRelease(large, {{"docs.zip", archive}}, {});
    auto engine = makeEngine();
    ASSERT_EQ(engine->connect({}), ConnectOutcome::Compared)  // its SHA-256 is the manifest's
        << dialogs.texts().join(u'|').toStdString();
    EXPECT_EQ(engine->table().row(40000).fileName, u"file39999.txt");
    const QStringList answered = answers("corvana_versions.htm");
    ASSERT_EQ(answered.size(), 1);
    EXPECT_EQ(answered[0].section(u' ', 3), u"\"gzip\"");
    EXPECT_LT(answered[0].section(u' ', 2, 2).toLongLong(), large.size() / 3);
}

// bytes in gzip's form, made here.
QByteArray Gzip(const QByteArray& bytes) {
    z_stream stream{};
    // Window bits 15 plus 16 ask for a gzip wrapper instead of zlib's own; level 1 favours speed.
    EXPECT_EQ(deflateInit2(&stream, 1, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound gives the largest size the result can have, so a single deflate call with
    // Z_FINISH can reach Z_STREAM_END.
    QByteArray out(static_cast<qsizetype>(deflateBound(&stream, bytes.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(static_cast<qsizetype>(stream.total_out));
    deflateEnd(&stream);
    return out;
}

TEST_F(CataloguePollTest, ADecompressionBombEndsTheFetchAsAFailureInWords) {
    // Stored compressed and sent as such: what a hostile or broken server can do.
    restartNginx({}, QStringLiteral("    location ~ \\.(htm|txt)$ {\n"
                                    "      add_header Content-Encoding gzip;\n    }\n"));
    // The oversized body in each case is one byte past its limit once decoded, though far less is
    // sent, so the limit has to count decoded bytes. The end of the status text tells the two
    // cases apart.
    const struct {
        const char* what;
        QByteArray pageBytes;
        QByteArray manifestBytes;
        QString status;
    } cases[] = {
        {"a page past 64 MiB",
         Gzip(QByteArray(kCatalogueBodyLimit + 1, ' ')),
         {},
         ": the page is larger than 64 MiB"},
        // The page whole and sound: its decoded bytes are the release's.
        {"a manifest past 1 MiB", Gzip(page), Gzip(QByteArray(kReleaseFileBodyLimit + 1, ' ')),
         SignatureNotFetchedText()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A sound signed release goes out first in each round, then the case's bytes replace its
        // files, so the page and manifest of the round before are gone.
        publishRelease(page, {{"docs.zip", archive}}, {});
        publish("corvana_versions.htm", c.pageBytes);
        if (!c.manifestBytes.isEmpty()) {
            publish(QString::fromLatin1(kReleaseManifestName), c.manifestBytes);
        }
        auto engine = makeEngine();
        dialogs.clear();
        EXPECT_EQ(engine->connect({}), ConnectOutcome::FetchFailed);
        EXPECT_TRUE(StatusText(engine->status(), QLocale()).endsWith(c.status))
            << StatusText(engine->status(), QLocale()).toStdString();
    }
}

// A caching nginx in front of the site's, keeping every answer for ten minutes; one that
// honours a client's no-cache fetches past its copy (and keeps the new one).
class CacheRaceTest : public CataloguePollTest {
protected:
    // From here on the engine talks to the cache, while nginx stays the site behind it. answers()
    // still reads the site's log, so it sees only the requests the cache passed on.
    void startCache(bool honoursNoCache) {
        cache = std::make_unique<NginxRunner>(empty.path());
        cache->httpDirectives =
            QStringLiteral("  proxy_cache_path %DIR%/cache keys_zone=race:1m;\n");
        cache->serverDirectives =
            QStringLiteral(
                "    location / {\n      proxy_pass http://127.0.0.1:%1;\n"
                "      proxy_cache race;\n      proxy_cache_valid 200 10m;\n%2"
                "    }\n")
                .arg(nginx->port())
                .arg(honoursNoCache ? "      proxy_cache_bypass $http_pragma;\n" : "");
        QString why;
        ASSERT_TRUE(cache->start(&why)) << why.toStdString();
        settings.serverBaseUrl = cache->url(QString());
    }
    // One GET through the cache, so that it holds the file as the site serves it now (text
    // asked as the checker asks it: the site's answer varies by Accept-Encoding).
    void warm(const char* name) {
        THttpCli http;
        bool done = false;
        http.URL = cache->url(Uri(name));
        // docs.zip is asked for plain and the page compressed; with the other choice the cache
        // could hold a variant that the checker's request does not match.
        http.AcceptCompressed = !QByteArrayView(name).endsWith(".zip");
        http.OnRequestDone = [&](THttpCli*, THttpRequest, quint16) { done = true; };
        http.GetASync();
        ASSERT_TRUE(WaitUntil([&] { return done; }));
        ASSERT_EQ(http.StatusCode(), 200);
    }
    // The release of serial, its page naming the serial so that each is another page.
    void publishSerial(std::int64_t serial, const QByteArray& docs) {
        // The added comment changes the page's bytes, and so its hash, but none of its rows.
        const QByteArray named = page + "<!-- release " + QByteArray::number(serial) + " -->";
        publishRelease(named, {{"docs.zip", docs}}, {{"module0.dll", "module 0"}}, serial);
        age();
    }

    // Declared before cache, so it is destroyed after the runner that was given its path.
    QTemporaryDir empty;
    std::unique_ptr<NginxRunner> cache;
    // Has one entry more than archive, so the docs.zip of the two releases differ in their bytes.
    const QByteArray newArchive = ZipBytes({{"module0.dll", "module 0"}, {"new.txt", "new"}});
};

// Only the page was warmed, so manifest and signature come fresh from the site and belong to
// release 8, while the cache still gives the page of release 7. That page does not match the
// manifest; a second request past the cache brings the right one, and no dialog appears.
TEST_F(CacheRaceTest, ACacheStillHoldingTheOldPageIsAskedPastOnceAndTheNewReleaseTaken) {
    publishSerial(7, archive);
    startCache(true);
    warm("corvana_versions.htm");
    publishSerial(8, archive);  // the cache still serves release 7's page
    expectCompared(*makeEngine(), 8);
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join(u'|').toStdString();
    // The site saw the page twice: the warming, and the look past the cache.
    EXPECT_EQ(statuses(answers("corvana_versions.htm", 2)), (QStringList{"200", "200"}));
    EXPECT_EQ(recordedSerial(), 8);
}

// This cache ignores the client's no-cache, so the second look brings release 7's page again and
// the connect fails. No release was accepted in this test, so there is no serial on record, which
// recordedSerial() gives as -1.
TEST_F(CacheRaceTest, ASecondMismatchIsRefusedWithTheTextOfToday) {
    publishSerial(7, archive);
    startCache(false);
    warm("corvana_versions.htm");
    publishSerial(8, archive);
    auto engine = makeEngine();
    EXPECT_EQ(engine->connect({}), ConnectOutcome::FetchFailed);
    EXPECT_EQ(errorBoxes(), QStringList{SignatureNotValidText()});
    EXPECT_FALSE(engine->release().has_value());
    EXPECT_EQ(recordedSerial(), -1);
}

// Only docs.zip is stale here, so the connect succeeds and the mismatch shows at the download.
TEST_F(CacheRaceTest, AnArchiveTheCacheHoldsFromTheReleaseBeforeIsFetchedAgainPastIt) {
    publishSerial(7, archive);
    startCache(true);
    warm("docs.zip");
    publishSerial(8, newArchive);
    auto engine = makeEngine();
    expectCompared(*engine, 8);
    engine->startDownloads();
    ASSERT_TRUE(WaitUntil([&] { return face->downloadsEnded.has_value(); }));
    EXPECT_TRUE(warnings().isEmpty()) << warnings().join(u'|').toStdString();
    EXPECT_EQ(ReadFile(archivePath("docs.zip")), newArchive);
    // One request came from warm and one from the try past the cache; the first try was answered
    // by the cache and did not reach the site.
    EXPECT_EQ(statuses(answers("docs.zip", 2)), (QStringList{"200", "200"}));
}

// Both tries get release 7's docs.zip. One warning is shown, and the wrong archive is not left
// under its name.
TEST_F(CacheRaceTest, AnArchiveStillWrongPastTheCacheIsRefused) {
    publishSerial(7, archive);
    startCache(false);
    warm("docs.zip");
    publishSerial(8, newArchive);
    auto engine = makeEngine();
    expectCompared(*engine, 8);
    engine->startDownloads();
    ASSERT_TRUE(WaitUntil([&] { return face->downloadsEnded.has_value(); }));
    EXPECT_EQ(warningFirstLines(), QStringList{"error no. 20010 reported"});
    EXPECT_FALSE(QFile::exists(archivePath("docs.zip")));
}

}  // namespace
}  // namespace corvana::testing
