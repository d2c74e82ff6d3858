// The brakes end to end: a release made and published by the maker's tool to a real nginx,
// taken (or held back) by an installation's unattended runs in process, with the maker's key
// built in and the machine's policy read from a file of the test's own.
#include "publish_fixture.h"

#include "archives/install_undo.h"
#include "catalogue_access/accepted_serial.h"
#include "catalogue_access/release_rollout.h"
#include "catalogue_page/release_manifest_format.h"
#include "platform/console_dialogs.h"
#include "program/command_line_options.h"
#include "program/fleet/installation_id.h"
#include "program/unattended/installation_status.h"
#include "program/unattended/rollback_run.h"
#include "program/unattended/unattended_run.h"
#include "signatures/minisign_signature.h"
#include "support/fake_clock.h"
#include "support/fake_system_services.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QTextStream>
#include <QUrl>

#include <gtest/gtest.h>

#include <unistd.h>

namespace corvana::testing {
namespace {

// Joins the two ends of the road: the inherited fixture plays the maker and the server, this class
// an installation with a program folder and a documents folder. release() publishes, then
// update(), check() and rollback() run the unattended code in process, and a test looks at the
// files, the notes in lines, the text in out and status(). A test steers the next run by setting
// server, metered or policyPath beforehand.
class BrakesRoad : public PublishFixture {
protected:
    void SetUp() override {
        PublishFixture::SetUp();
        startServer();
    }

    // A manifest that does not parse is reported as a non-fatal failure and comes back as a
    // default one.
    ReleaseManifest siteManifest() const {
        QString problem;
        const std::optional<ReleaseManifest> read =
            ParseReleaseManifest(inSite("corvana_release.txt"), problem);
        EXPECT_TRUE(read) << problem.toStdString();
        return read.value_or(ReleaseManifest{});
    }
    // make with extra options, then publish to nginx.
    void release(const QStringList& extra) {
        make(extra);
        const ProcessRun published = publish();
        // ASSERT_EQ leaves release() only; the calling test goes on to its own checks.
        ASSERT_EQ(published.exitCode, 0) << published.errText().toStdString();
    }
    // Points the fake system at the two folders and builds the settings anew for each run. Setting
    // those paths is a side effect that status() relies on. The callbacks capture the fixture, so
    // the result must not outlive it.
    UnattendedEnvironment environment(const Clock& clock) {
        system.programFile = installation.filePath("Corvana_version_check6");
        system.documents = home.path();
        system.route = true;
        QString problem;
        // A minisign public key file has a comment on its first line and the key on its second.
        // value(1) gives an empty text when there is no second line, which then shows as a parse
        // failure.
        const auto keys = ParseMinisignPublicKeys(
            QString::fromLatin1(keys_.read("maker.pub").split('\n').value(1)), problem);
        EXPECT_TRUE(keys) << problem.toStdString();
        BuildSettings settings{server.isEmpty() ? nginx->url(QString()) : server, QString(),
                               QString(), MinisignPublicKeyLine(keys->front()).toLatin1()};
        settings.updatePolicyPath = policyPath;
        return UnattendedEnvironment{
            .dialogs = dialogs,
            .system = system,
            .clock = clock,
            .settings = settings,
            .logging = false,
            .note = [this](const QString& line) { lines << line; },
            .metered = [this] { return metered; },
        };
    }
    int update(const Clock& clock) { return RunUpdate(environment(clock)); }
    int rollback() { return RunRollback(environment(SystemClock())); }
    // Every file of the installation and the documents, by relative path, the checker's own
    // records and the downloaded archives aside.
    QMap<QString, QByteArray> files() const {
        // Both folders go into one map, and the prefix keeps equal names apart: data.bin is
        // "program/data.bin" in the installation and "home/data.bin" in the documents.
        QMap<QString, QByteArray> all;
        for (const TemporaryFolder* folder : {&installation, &home}) {
            QDirIterator it(folder->path(), QDir::Files | QDir::Hidden,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                const QString name = QDir(folder->path()).relativeFilePath(path);
                // The names are relative, so the "starts with" tests match at the top of a folder
                // and leave out whole subfolders, as with ".corvana-undo/undo.txt".
                // ".corvana-install.journal" passes all of these tests, so a journal left behind
                // would show up as a difference.
                if (!name.startsWith(u"corvana_") && !name.startsWith(u".corvana-undo") &&
                    !name.startsWith(u".corvana-kept-") && !name.contains(u".lock") &&
                    !name.endsWith(u".zip")) {
                    QFile file(path);
                    if (file.open(QIODevice::ReadOnly)) {
                        all[(folder == &home ? u"home/"_qs : u"program/"_qs) + name] =
                            file.readAll();
                    }
                }
            }
        }
        return all;
    }
    // out is emptied first and so holds just this run's text, while lines keeps growing until a
    // test clears it.
    int check(const Clock& clock) {
        out.clear();
        QTextStream stream(&out);
        return RunCheck(environment(clock), stream);
    }
    // A policy file of the test's own, as root would leave it (owned by root, 0644): only a
    // test that runs as root can have one.
    bool writePolicy(const QByteArray& text) {
        // Without root the file could not have the owner a policy needs; callers skip the test or
        // leave out the part that needs it.
        if (::geteuid() != 0) {
            return false;
        }
        policyPath = work.write("update-policy.ini", text);
        // Sets the mode outright, since the one a new file gets depends on the umask.
        QFile::setPermissions(
            policyPath, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
        return true;
    }
    // An id whose place in serial's rollout is at least place.
    QByteArray idPlacedFrom(std::int64_t serial, int place) {
        // Tries 0, 1, 2 and so on, padded with zeros to 32 digits, until one lands at or past
        // place. The search has no end of its own, so place must be one that RolloutPlace can
        // reach. It draws nothing at random: the same serial and place give the same id in each
        // run.
        for (int i = 0;; ++i) {
            const QByteArray id = QByteArray::number(i).rightJustified(32, '0');
            if (RolloutPlace(id, serial) >= place) {
                installation.write(QString::fromUtf16(InstallationIdFileName), id + '\n');
                return id;
            }
        }
    }
    // What --status prints, parsed.
    QJsonObject status() {
        environment(SystemClock());  // the installation's folders
        QJsonParseError error{};
        // The default settings do not carry policyPath, so a policy file written by the test plays
        // no part in this status.
        const QJsonDocument document = QJsonDocument::fromJson(
            InstallationStatusJson(ReadInstallationStatus(system, BuildSettings{})), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
        return document.object();
    }
    // Tells only that data.bin is there, not from which release, so tests delete it before they
    // look for another install.
    bool installed() const { return QFileInfo::exists(installation.filePath("data.bin")); }
    QString said() const { return lines.join(u'\n'); }

    // A second name for the inherited folder: in environment() the local variable keys hides it,
    // even inside that variable's own initializer.
    const TemporaryFolder& keys_ = keys;
    TemporaryFolder installation;
    TemporaryFolder home;
    FakeSystemServices system;
    QStringList lines;
    QString out;
    QString policyPath;
    QString server;        // empty: nginx
    bool metered = false;  // what the system says of the connection
    // Writes to the same list as the environment's note, so said() gives both in the order they
    // came.
    ConsoleDialogs dialogs{[this](const QString& line) { lines << line; }};
};

TEST_F(BrakesRoad, ARolloutHoldsTheReleaseUntilItReachesThisInstallation) {
    release({"--serial", "100", "--rollout-days", "10"});
    const ReleaseManifest manifest = siteManifest();
    ASSERT_TRUE(manifest.rollout);
    idPlacedFrom(100, 2000);  // due after a fifth of the ten days
    FakeClock clock;
    // A fifth of ten days is two days, so one day in the release is still held, whichever id from
    // 2000 up was found.
    clock.current = manifest.rollout->start.addDays(1);

    // A held release does not count as an available update: the exit code is the one for up to
    // date.
    EXPECT_EQ(check(clock), kExitUpToDate) << said().toStdString();
    // The date starts with its year, so "20" shows that a date follows without fixing which one.
    EXPECT_TRUE(out.startsWith(u"release 100 reaches this installation at 20"))
        << out.toStdString();
    EXPECT_EQ(out.count(u'\n'), 1);
    EXPECT_EQ(update(clock), kExitUpToDate) << said().toStdString();
    EXPECT_TRUE(said().contains(u"release 100 reaches this installation at "))
        << said().toStdString();
    EXPECT_FALSE(installed());
    // The serial was accepted all the same: an older release cannot come back meanwhile.
    EXPECT_EQ(ReadAcceptedSerial(installation.path()), 100);
    const QJsonObject held = status();
    EXPECT_EQ(held["acceptedSerial"].toInteger(), 100);
    EXPECT_EQ(held["releaseExpires"].toString(), manifest.expires.toString(Qt::ISODate));
    EXPECT_EQ(held["rollout"]["serial"].toInteger(), 100);
    // The status gives the due time in ISO form and --check in a readable one. Converting the
    // first and looking for it in the text of the earlier check shows that both name the same
    // moment.
    EXPECT_TRUE(out.contains(QDateTime::fromString(held["rollout"]["due"].toString(), Qt::ISODate)
                                 .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))))
        << out.toStdString();
    // The run is stamped with the clock it was given, not with the machine's time.
    EXPECT_EQ(held["lastUpdate"]["time"].toString(), clock.current.toString(Qt::ISODate));
    EXPECT_TRUE(held["lastCheck"]["outcome"].toString().startsWith(u"release 100 reaches"));
    EXPECT_TRUE(held["lastUpdate"]["outcome"].toString().startsWith(u"release 100 reaches"));
    // Holding a release back does not hide it: what it would bring is still listed as pending, and
    // the list is empty once it is installed.
    EXPECT_EQ(held["pending"].toArray().size(), 2);
    EXPECT_TRUE(held["serverNotBefore"].isNull());
    EXPECT_TRUE(held["skippedSerial"].isNull());
    EXPECT_EQ(held["policy"]["mode"].toString(), u"on");

    // At the end of the rollout every installation takes it.
    clock.current = manifest.rollout->start.addDays(10);
    lines.clear();
    EXPECT_EQ(update(clock), kExitUpToDate) << said().toStdString();
    EXPECT_TRUE(installed()) << said().toStdString();
    const QJsonObject done = status();
    EXPECT_TRUE(done["rollout"].isNull());
    EXPECT_EQ(done["pending"].toArray().size(), 0);
    EXPECT_EQ(done["lastUpdate"]["outcome"].toString(), u"up to date");
    EXPECT_EQ(done["lastCheck"]["outcome"].toString(), u"up to date");
}

TEST_F(BrakesRoad, AReleaseWithoutARolloutIsForEveryoneAtOnce) {
    release({"--serial", "100"});
    // Under a ten-day rollout a place of 9000 or later would wait nine days or more, so an install
    // on the first run shows that the id has no say here.
    idPlacedFrom(100, 9000);
    const SystemClock clock;
    EXPECT_EQ(update(clock), kExitUpToDate) << said().toStdString();
    EXPECT_TRUE(installed());
}

TEST_F(BrakesRoad, TheInstallationDrawsItsIdOnceAndKeepsIt) {
    release({"--serial", "100", "--rollout-days", "10"});
    FakeClock clock;
    // Nothing has written an id yet, so the first update has to draw one.
    clock.current = siteManifest().rollout->start;
    update(clock);
    const QByteArray id = installation.read(QString::fromUtf16(InstallationIdFileName));
    // 32 characters and the newline, the same form that idPlacedFrom writes.
    EXPECT_EQ(id.size(), 33) << id.data();
    EXPECT_TRUE(id.endsWith('\n'));
    update(clock);
    EXPECT_EQ(installation.read(QString::fromUtf16(InstallationIdFileName)), id);
    // A damaged id is replaced by a new one.
    installation.write(QString::fromUtf16(InstallationIdFileName), "not an id\n");
    update(clock);
    const QByteArray redrawn = installation.read(QString::fromUtf16(InstallationIdFileName));
    EXPECT_EQ(redrawn.size(), 33);
    // The old id is not remembered anywhere: the replacement is a fresh draw.
    EXPECT_NE(redrawn, id);
}

TEST_F(BrakesRoad, ThePolicyTable) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "a policy is read only from a file owned by root";
    }
    release({"--serial", "100", "--rollout-days", "10"});
    const ReleaseManifest manifest = siteManifest();
    // One id serves the whole table. From 2000 up it is not yet due a minute into the rollout and
    // is due at the end, so the rings and clocks alone decide which cases wait.
    idPlacedFrom(100, 2000);
    FakeClock atStart;
    atStart.current = manifest.rollout->start.addSecs(60);
    FakeClock atEnd;
    atEnd.current = manifest.rollout->start.addDays(10);
    // Each row is one policy text, the moment of the run and what must come of it; a null says
    // means that no message is checked. The clocks are held by reference and so are declared
    // before the table. "EARLY" shows that case does not matter in a ring's name, and "sometimes"
    // that a wrong value is passed over, leaving updates on.
    const struct {
        const char* what;
        QByteArray policy;
        const Clock& clock;
        int exitCode;
        bool installs;
        const char* says;
    } cases[] = {
        {"off", "[updates]\nmode = off\n", atEnd, kExitUpToDate, false,
         "updates are turned off by the machine's policy "},
        {"check only", "[updates]\nmode = check-only\n", atEnd, kExitUpdatesAvailable, false,
         "allows checks only: nothing is downloaded or installed"},
        {"pinned below", "[updates]\npin-serial = 99\n", atEnd, kExitUpToDate, false,
         "release 100 is past the pinned serial 99: not taken"},
        {"pinned at it", "[updates]\npin-serial = 100\n", atEnd, kExitUpToDate, true, nullptr},
        {"late ring before the end", "[updates]\nring = late\n", atStart, kExitUpToDate, false,
         "reaches this installation at "},
        {"late ring at the end", "[updates]\nring = late\n", atEnd, kExitUpToDate, true, nullptr},
        {"early ring", "[updates]\nring = EARLY\n", atStart, kExitUpToDate, true, nullptr},
        {"a wrong value", "[updates]\nmode = sometimes\n", atEnd, kExitUpToDate, true,
         "mode = sometimes is not on, check-only or off; ignored"},
        {"another section", "[other]\nmode = off\n", atEnd, kExitUpToDate, true, nullptr},
    };
    for (const auto& c : cases) {
        // Both files go before each case: data.bin so that installed() speaks of this run, and the
        // accepted serial so that the case starts as if release 100 had not been seen.
        QFile::remove(installation.filePath("data.bin"));
        QFile::remove(installation.filePath("corvana_release_serial.txt"));
        ASSERT_TRUE(writePolicy(c.policy));
        lines.clear();
        EXPECT_EQ(update(c.clock), c.exitCode) << c.what << ": " << said().toStdString();
        EXPECT_EQ(installed(), c.installs) << c.what << ": " << said().toStdString();
        if (c.says != nullptr) {
            EXPECT_TRUE(said().contains(QLatin1StringView(c.says)))
                << c.what << ": " << said().toStdString();
        }
    }  // Check-only checks once, and says a wrong value once.
    // The accepted serial stays this time, so the missing data.bin alone is what makes an update
    // available.
    QFile::remove(installation.filePath("data.bin"));
    ASSERT_TRUE(writePolicy("[updates]\nmode = check-only\nring = first\n"));
    lines.clear();
    EXPECT_EQ(update(atEnd), kExitUpdatesAvailable) << said().toStdString();
    EXPECT_EQ(said().count(u"ring = first is not early, normal or late; ignored"), 1)
        << said().toStdString();
}

TEST_F(BrakesRoad, APolicyOthersCanChangeIsRefused) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can make a file of root's and hand one to another user";
    }
    release({"--serial", "100"});
    const SystemClock clock;
    // The plus sign turns each lambda into a plain function pointer. Without it every lambda would
    // have a type of its own, and the pairs could not stand in one list.
    for (const auto& [what, change] :
         {std::pair{"writable by others",
                    +[](const QString& path) {
                        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner |
                                                        QFile::ReadOther | QFile::WriteOther);
                    }},
          std::pair{"writable by its group",
                    +[](const QString& path) {
                        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner |
                                                        QFile::ReadGroup | QFile::WriteGroup);
                    }},
          std::pair{"owned by nobody", +[](const QString& path) {
                        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
                    }}}) {
        QFile::remove(installation.filePath("data.bin"));
        QFile::remove(installation.filePath("corvana_release_serial.txt"));
        // The policy turns updates off, so an install in spite of it proves that the file was not
        // obeyed.
        ASSERT_TRUE(writePolicy("[updates]\nmode = off\n"));
        change(policyPath);
        lines.clear();
        EXPECT_EQ(update(clock), kExitUpToDate) << what << ": " << said().toStdString();
        EXPECT_TRUE(installed()) << what;  // as if there were no policy
        EXPECT_TRUE(said().contains(
            QStringLiteral("warning: the update policy %1 is refused: ").arg(policyPath)))
            << what << ": " << said().toStdString();
        // Leaves no changed owner or mode for the next round to meet.
        QFile::remove(policyPath);
    }
    // A missing policy file is no policy, and says nothing.
    QFile::remove(installation.filePath("data.bin"));
    QFile::remove(installation.filePath("corvana_release_serial.txt"));
    policyPath = work.filePath("no-such-policy.ini");
    lines.clear();
    EXPECT_EQ(update(clock), kExitUpToDate) << said().toStdString();
    EXPECT_TRUE(installed());
    EXPECT_FALSE(said().contains(u"policy")) << said().toStdString();
}

TEST_F(BrakesRoad, ThePolicysMirrorIsAsked) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "a policy is read only from a file owned by root";
    }
    release({"--serial", "100"});
    server = QStringLiteral("http://127.0.0.1:9");  // the built-in server answers nothing
    // Only the policy's address leads to nginx now, so an install shows that it takes the place of
    // the built-in server.
    ASSERT_TRUE(writePolicy("[updates]\nserver = " + nginx->url(QString()).toUtf8() + "\n"));
    const SystemClock clock;
    EXPECT_EQ(update(clock), kExitUpToDate) << said().toStdString();
    EXPECT_TRUE(installed());
}

// A mirror on a disk: the published folder named by a file:/// address, taken with every check
// of one fetched over HTTP, and asking no server.
TEST_F(BrakesRoad, ASiteInAFolderIsTakenAndCheckedAsOneOverHttp) {
    release({"--serial", "100"});
    server = QUrl::fromLocalFile(www.path()).toString();
    metered = true;  // a folder costs the connection nothing
    const SystemClock clock;
    // The log is kept from before the run; finding it unchanged afterwards proves that nginx was
    // not asked.
    const QString asked = nginx->accessLog();
    EXPECT_EQ(update(clock), kExitUpToDate) << said().toStdString();
    EXPECT_EQ(installation.read("data.bin"), "some data");
    EXPECT_EQ(nginx->accessLog(), asked);

    // An archive changed on the disk after its release is refused as one changed on a server.
    program.write("data.bin", "more data");
    release({"--serial", "101"});
    QFile archive(servedPath("tools.zip"));
    ASSERT_TRUE(archive.open(QIODevice::ReadWrite));
    QByteArray bytes = archive.readAll();
    // A byte XORed with 0x55 always differs from what it was, and the length stays the same. The
    // size in the manifest therefore still agrees, and the digest has to give the change away.
    bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x55);
    // readAll left the position at the end; without the seek the bytes would be appended instead
    // of replacing the old ones.
    ASSERT_TRUE(archive.seek(0) && archive.write(bytes) == bytes.size());
    archive.close();
    lines.clear();
    EXPECT_EQ(update(clock), kExitFailed) << said().toStdString();
    EXPECT_TRUE(said().contains(u"20010")) << said().toStdString();
    // The refused release leaves the file of release 100 in place.
    EXPECT_EQ(installation.read("data.bin"), "some data");

    // A page changed on the disk breaks its signature there too.
    QFile page(servedPath("corvana_versions.htm"));
    // An HTML comment at the end changes the page's bytes but nothing it lists. The archive is
    // still damaged as well, so an error about the signature shows that the page is judged before
    // the archives.
    ASSERT_TRUE(page.open(QIODevice::Append));
    page.write("<!-- -->");
    page.close();
    lines.clear();
    EXPECT_EQ(update(clock), kExitFailed) << said().toStdString();
    EXPECT_TRUE(said().contains(u"signature")) << said().toStdString();
    EXPECT_EQ(installation.read("data.bin"), "some data");

    // The machine's policy may name such a folder as its mirror.
    if (writePolicy("[updates]\nserver = " + QUrl::fromLocalFile(site.path()).toEncoded() + "\n")) {
        server = QStringLiteral("http://127.0.0.1:9");  // the built-in server answers nothing
        lines.clear();
        EXPECT_EQ(update(clock), kExitUpToDate) << said().toStdString();
        // The changes above were made to the served copies. The maker's own folder still holds
        // release 101 as it was made, so it passes the same checks and its data arrive.
        EXPECT_EQ(installation.read("data.bin"), "more data");
    }
}

TEST_F(BrakesRoad, AMeteredConnectionChecksButDownloadsNothing) {
    release({"--serial", "100"});
    metered = true;
    const SystemClock clock;
    // Holding back on a metered connection is not an error: the exit code is the one for up to
    // date, and the note tells the rest.
    EXPECT_EQ(update(clock), kExitUpToDate) << said().toStdString();
    EXPECT_FALSE(installed());
    EXPECT_TRUE(said().contains(u"the connection is metered: checked, nothing downloaded"))
        << said().toStdString();
    // The server's log is the proof: the run reached nginx without asking for an archive.
    EXPECT_FALSE(nginx->accessLog().contains(u".zip")) << nginx->accessLog().toStdString();
    const QJsonObject held = status();
    EXPECT_TRUE(held["lastUpdate"]["outcome"].toString().startsWith(u"the connection is metered"));
    // --check is the same on any connection.
    EXPECT_EQ(check(clock), kExitUpdatesAvailable);
    if (writePolicy("[updates]\nmetered = allow\n")) {
        lines.clear();
        EXPECT_EQ(update(clock), kExitUpToDate) << said().toStdString();
        EXPECT_TRUE(installed());
    }
    // Off the metered connection the archives come.
    QFile::remove(installation.filePath("data.bin"));
    // With the policy gone, an install can come only from the connection no longer being metered,
    // not from "metered = allow".
    policyPath.clear();
    metered = false;
    lines.clear();
    EXPECT_EQ(update(clock), kExitUpToDate) << said().toStdString();
    EXPECT_TRUE(installed());
}

TEST_F(BrakesRoad, RollbackPutsBackTheLastInstallAndSkipsItsSerial) {
    const SystemClock clock;
    EXPECT_EQ(rollback(), kExitFailed);  // no Install yet
    EXPECT_TRUE(said().contains(u"nothing to undo: no Install is kept to take back in "))
        << said().toStdString();

    release({"--serial", "100"});
    ASSERT_EQ(update(clock), kExitUpToDate) << said().toStdString();
    // The state that the rollback further down must restore, taken while release 100 is installed.
    const QMap<QString, QByteArray> before = files();
    ASSERT_EQ(before.value(u"program/data.bin"_qs), "some data");

    // Release 200 changes data.bin and adds new.bin.
    writeRelease(
        "docs.zip\treadme.txt\tRead me\ntools.zip\tdata.bin\tdata\ntools.zip\tnew.bin\tnew\n",
        "the second data");
    program.write("new.bin", "a new file");
    release({"--serial", "200"});
    lines.clear();
    ASSERT_EQ(update(clock), kExitUpToDate) << said().toStdString();
    ASSERT_EQ(installation.read("data.bin"), "the second data");
    ASSERT_EQ(installation.read("new.bin"), "a new file");

    lines.clear();
    ASSERT_EQ(rollback(), kExitUpToDate) << said().toStdString();
    // data.bin is the one file put back and new.bin the one removed; readme.txt counts as neither.
    EXPECT_TRUE(
        said().contains(u"rolled back the last Install: 1 files put back, 1 removed; "
                        u"release 200 is skipped here from now on"))
        << said().toStdString();
    EXPECT_EQ(files(), before);  // byte for byte the files before it
    EXPECT_FALSE(QFileInfo::exists(installation.filePath(".corvana-install.journal")));
    EXPECT_EQ(status()["skippedSerial"].toInteger(), 200);
    // Once undone, nothing is left to undo.
    lines.clear();
    // Only the last Install can be taken back: the one of release 100 is not undone in its turn.
    EXPECT_EQ(rollback(), kExitFailed);

    // Release 200 is not taken again.
    lines.clear();
    // A skipped release is no failure, for --check below as well: both exit as up to date.
    EXPECT_EQ(update(clock), kExitUpToDate) << said().toStdString();
    EXPECT_TRUE(said().contains(u"release 200 was undone here: not taken again"))
        << said().toStdString();
    EXPECT_EQ(files(), before);
    EXPECT_EQ(check(clock), kExitUpToDate);
    EXPECT_TRUE(out.startsWith(u"release 200 was undone here")) << out.toStdString();

    // The next serial installs as usual.
    release({"--serial", "300"});
    lines.clear();
    // Release 300 carries the same files as the undone 200 and is still taken, so the skip goes by
    // the serial and not by the content.
    EXPECT_EQ(update(clock), kExitUpToDate) << said().toStdString();
    EXPECT_EQ(installation.read("data.bin"), "the second data");
    EXPECT_EQ(installation.read("new.bin"), "a new file");
}

TEST_F(BrakesRoad, AnUndoRecordThatReachesOutsideTheInstallationIsRefused) {
    const TemporaryFolder elsewhere;
    // The file lies in a folder that belongs to neither the installation nor the documents, so no
    // Install could have put it there.
    const QString victim = elsewhere.write("victim.txt", "not the checker's");
    environment(SystemClock());  // the installation's folders
    QDir(installation.path()).mkdir(QLatin1StringView(kUndoFolderName));
    // A record written by hand in the form the rollback reads: a header with its version, the
    // serial, one entry and the closing "end". A "new" entry names, in hex, a file that the
    // Install added, so obeying this one would delete the victim.
    installation.write(
        QLatin1StringView(kUndoFolderName) + u"/undo.txt"_qs,
        "corvana-undo 1\nserial 5\nnew " + QFile::encodeName(victim).toHex() + "\nend\n");
    EXPECT_EQ(rollback(), kExitFailed);
    EXPECT_TRUE(said().contains(QStringLiteral("error: the undo record asks for %1: refused; "
                                               "nothing was put back")
                                    .arg(victim)))
        << said().toStdString();
    // The message alone would not prove it: the file must still be there with its content.
    EXPECT_EQ(elsewhere.read("victim.txt"), "not the checker's");
}

}  // namespace
}  // namespace corvana::testing
