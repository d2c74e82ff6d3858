// corvana-catalogue resign: a new serial and expiry for the same page and archives, published
// and then taken by an installation that had accepted the earlier serial.
#include "publish_fixture.h"

#include "catalogue_access/accepted_serial.h"
#include "catalogue_page/release_manifest_format.h"
#include "platform/console_dialogs.h"
#include "program/command_line_options.h"
#include "program/unattended/unattended_run.h"
#include "signatures/minisign_signature.h"
#include "support/fake_clock.h"
#include "support/fake_system_services.h"
#include "support/signed_release.h"

#include <QFile>

#include <gtest/gtest.h>

namespace corvana::testing {
namespace {

// Makes a release with the real tool, lets an in-process update install it from nginx, then
// re-signs the site and checks what changed. The manifest is read back from the site folder
// through siteManifest, while update reads what nginx serves, so a re-signed manifest reaches the
// installation only after another publish. The installation folder lives as long as the test,
// which is how the serial accepted by one update is still there for the next. Tests that call
// update need startServer first, because it asks nginx for the address.
class ResignCommand : public PublishFixture {
protected:
    // A manifest that does not parse is recorded as a failure and a default one is returned, so
    // the test goes on and its later checks fail on default values.
    ReleaseManifest siteManifest() const {
        QString problem;
        const std::optional<ReleaseManifest> read =
            ParseReleaseManifest(inSite("corvana_release.txt"), problem);
        EXPECT_TRUE(read) << problem.toStdString();
        return read.value_or(ReleaseManifest{});
    }
    // --update of the installation in process with the maker's key built in, on clock.
    int update(const Clock& clock) {
        // The program file lies in the installation folder, which is where the test then looks for
        // data.bin and the accepted serial.
        system.programFile = installation.filePath("Corvana_version_check6");
        system.documents = home.path();
        system.route = true;
        QString problem;
        // The key stands on the second line of the public key file, below its comment line;
        // value(1) gives an empty text if there is no such line.
        const auto keys = ParseMinisignPublicKeys(
            QString::fromLatin1(keys_.read("maker.pub").split('\n').value(1)), problem);
        EXPECT_TRUE(keys) << problem.toStdString();
        UnattendedEnvironment env{
            .dialogs = dialogs,
            .system = system,
            .clock = clock,
            .settings = BuildSettings{nginx->url(QString()), QString(), QString(),
                                      MinisignPublicKeyLine(keys->front()).toLatin1()},
            .logging = false,
            .note = [this](const QString& line) { lines << line; },
        };
        return RunUpdate(env);
    }

    // A second name for the fixture's key folder, for use where a local variable called keys hides
    // it, as in update.
    const TemporaryFolder& keys_ = keys;
    TemporaryFolder installation;
    TemporaryFolder home;
    FakeSystemServices system;
    QStringList lines;
    // The dialogs write to the same list as the note callback in update, so a test clears lines
    // before an update whose messages it wants to see alone.
    ConsoleDialogs dialogs{[this](const QString& line) { lines << line; }};
};

TEST_F(ResignCommand, KeepsAnExpiringReleaseAliveForInstallationsThatTookIt) {
    startServer();
    make({"--serial", "100", "--valid-days", "2"});
    // Kept from before the re-signing, to be compared byte for byte afterwards.
    const QByteArray page = inSite("corvana_versions.htm");
    const QByteArray tools = inSite("tools.zip");
    ASSERT_EQ(publish().exitCode, 0);
    const SystemClock clock;
    ASSERT_EQ(update(clock), kExitUpToDate) << lines.join(u'\n').toStdString();
    ASSERT_EQ(ReadAcceptedSerial(installation.path()), 100);
    EXPECT_EQ(installation.read("data.bin"), "some data");

    // Three days on, nobody re-signed: the installation refuses the release.
    FakeClock later;
    // Three days from now is past the two valid days given to make, while the clock of the first
    // update was still inside them.
    later.current = QDateTime::currentDateTimeUtc().addDays(3);
    lines.clear();
    EXPECT_EQ(update(later), kExitFailed);
    EXPECT_TRUE(lines.join(u'\n').contains(u"expired")) << lines.join(u'\n').toStdString();

    // The tool runs on the real clock, so 30 days from now also covers the installation's clock,
    // which stands at three days from now.
    const ProcessRun resigned =
        tool({"resign", site.path(), "--key", keyPath(), "--valid-days", "30"});
    ASSERT_EQ(resigned.exitCode, 0) << resigned.errText().toStdString();
    const ReleaseManifest manifest = siteManifest();
    EXPECT_GT(manifest.serial, 100);
    EXPECT_TRUE(
        resigned.outText().contains(QStringLiteral("serial %1 (was 100)").arg(manifest.serial)))
        << resigned.outText().toStdString();
    // One day less than the 30 asked for, because some time passes between the signing and this
    // check.
    EXPECT_GE(manifest.expires, QDateTime::currentDateTimeUtc().addDays(29));
    // The same page and archives, not made again.
    EXPECT_EQ(inSite("corvana_versions.htm"), page);
    EXPECT_EQ(inSite("tools.zip"), tools);
    const ProcessRun published = publish({"--url", nginx->url(QString())});
    ASSERT_EQ(published.exitCode, 0) << published.errText().toStdString();
    EXPECT_TRUE(published.outText().contains(u"2 archives (2 uploaded, 0 already there)"));

    lines.clear();
    // The clock is the same one that led to the refusal, so the newly published manifest is what
    // makes the difference.
    EXPECT_EQ(update(later), kExitUpToDate) << lines.join(u'\n').toStdString();
    EXPECT_EQ(ReadAcceptedSerial(installation.path()), manifest.serial);
}

TEST_F(ResignCommand, TheNewSignatureVerifiesAndTheSerialAlwaysRises) {
    make({"--serial", "99999999999"});  // a serial past the clock's seconds
    const ProcessRun resigned = tool({"resign", site.path(), "--key", keyPath()});
    ASSERT_EQ(resigned.exitCode, 0) << resigned.errText().toStdString();
    const ReleaseManifest manifest = siteManifest();
    // The earlier serial is already above the present time in seconds, so the new one is the
    // earlier plus one: 99999999999 + 1 = 100000000000.
    EXPECT_EQ(manifest.serial, 100000000000);
    QString problem;
    const auto keys = ParseMinisignPublicKeys(
        QString::fromLatin1(keys_.read("maker.pub").split('\n').value(1)), problem);
    ASSERT_TRUE(keys) << problem.toStdString();
    const MinisignVerdict verdict =
        VerifyMinisign(inSite("corvana_release.txt"), inSite("corvana_release.txt.minisig"), *keys);
    EXPECT_TRUE(verdict.valid) << verdict.problem.toStdString();
    // The tabs on both sides make the whole number match, not a part of a longer one.
    EXPECT_TRUE(verdict.trustedComment.contains(u"\tserial:100000000000\t"))
        << verdict.trustedComment.toStdString();
}

TEST_F(ResignCommand, KeepsARolloutLineOrStartsANewOne) {
    make({"--serial", "100", "--rollout-days", "5"});
    const std::optional<ReleaseRollout> made = siteManifest().rollout;
    ASSERT_TRUE(made);
    ASSERT_EQ(tool({"resign", site.path(), "--key", keyPath()}).exitCode, 0);
    // Without --rollout-days the line is carried over whole, with its start as well as its 5 days.
    EXPECT_EQ(siteManifest().rollout, made);
    const ProcessRun resigned =
        tool({"resign", site.path(), "--key", keyPath(), "--rollout-days", "2"});
    ASSERT_EQ(resigned.exitCode, 0) << resigned.errText().toStdString();
    const ReleaseManifest manifest = siteManifest();
    ASSERT_TRUE(manifest.rollout);
    EXPECT_EQ(manifest.rollout->days, 2);
    // The start may be equal, since both commands can run within the same unit of time.
    EXPECT_GE(manifest.rollout->start, made->start);
    // Zero days is wrong use, exit code 2, and not a way to drop the rollout.
    EXPECT_EQ(tool({"resign", site.path(), "--key", keyPath(), "--rollout-days", "0"}).exitCode, 2);
}

TEST_F(ResignCommand, ASiteChangedByHandIsNotSignedAgain) {
    make({"--serial", "100"});
    const QByteArray manifest = inSite("corvana_release.txt");
    const QByteArray signature = inSite("corvana_release.txt.minisig");
    // Changes the archive behind the manifest's back: the manifest still describes the one that
    // make wrote.
    site.write("downloads/version6/docs.zip", "not the archive that was made");
    const ProcessRun resigned = tool({"resign", site.path(), "--key", keyPath()});
    EXPECT_EQ(resigned.exitCode, 1);
    EXPECT_TRUE(resigned.errText().contains(u"docs.zip differs from the release manifest"))
        << resigned.errText().toStdString();
    // A refused re-signing leaves both files as they were, so the manifest and its signature still
    // belong together.
    EXPECT_EQ(inSite("corvana_release.txt"), manifest);
    EXPECT_EQ(inSite("corvana_release.txt.minisig"), signature);
    // The site is still the changed one, yet the code is 2 and not 1: a missing key or zero valid
    // days is reported ahead of the differing archive.
    EXPECT_EQ(tool({"resign", site.path()}).exitCode, 2);
    EXPECT_EQ(tool({"resign", site.path(), "--key", keyPath(), "--valid-days", "0"}).exitCode, 2);
}

}  // namespace
}  // namespace corvana::testing
