// corvana-catalogue verify against a live site published to nginx: a good one, and a table of
// sites broken the ways releases are published wrongly.
#include "publish_fixture.h"

#include "catalogue_page/release_manifest_format.h"
#include "signatures/minisign_keys.h"
#include "support/signed_release.h"

#include <QFile>

#include <gtest/gtest.h>

namespace corvana::testing {
namespace {

// Publishes a good release to a live nginx, damages it in one way per table row, and checks what
// the verify command then says. BrokenSite describes the damage, either as server directives in
// force from the start or as a function run after publishing, together with the expected exit code
// and message. The functions receive the fixture itself, so the two types refer to each other and
// the fixture is declared ahead. Damage is done to the served folder and not to the site folder,
// so publish itself still meets a sound site.
class VerifyCommand;

struct BrokenSite {
    // Also the last part of the test's name, so it must be unique in the table and hold just
    // letters, digits or underscores. The test body looks for "ExpiresSoon" here, so renaming that
    // row changes what is made.
    const char* what;
    const char* directives;                // nginx server directives; "$server_port" is nginx's own
    // A plain function pointer: the lambdas in the table convert to it because they capture
    // nothing.
    void (*breakIt)(VerifyCommand& test);  // after the publish; nullptr: nothing
    bool otherKey;                         // verify with a key that did not sign it
    int exitCode;
    const char* said;  // on standard error (standard output for a good site)
};

void PrintTo(const BrokenSite& site, std::ostream* os) {
    *os << site.what;
}

class VerifyCommand : public PublishFixture, public ::testing::WithParamInterface<BrokenSite> {
public:
    using PublishFixture::served;
    using PublishFixture::servedPath;
    void overwriteServed(const QString& name, const QByteArray& bytes) {
        www.write("downloads/version6/" + name, bytes);
    }
    // The served manifest with its expiry in the past, signed again with the maker's key.
    void expireManifest() {
        QString problem;
        std::optional<ReleaseManifest> manifest =
            ParseReleaseManifest(served("corvana_release.txt"), problem);
        ASSERT_TRUE(manifest) << problem.toStdString();
        // A fixed date, since the ExpiredManifest row expects it word for word in the message.
        manifest->expires = QDateTime(QDate(2026, 1, 31), QTime(0, 0), Qt::UTC);
        const QByteArray bytes = WriteReleaseManifest(*manifest);
        const auto key = ParseMinisignSecretKeyFile(keys.read("maker.key"), problem);
        ASSERT_TRUE(key) << problem.toStdString();
        overwriteServed("corvana_release.txt", bytes);
        // The signature is made over the new bytes with the maker's own key and the same serial.
        // With the old signature, verify would have a bad signature to report and not the expiry.
        overwriteServed("corvana_release.txt.minisig", SignRelease(bytes, *key, manifest->serial));
    }
};

TEST_P(VerifyCommand, NamesWhatIsWrongWithTheLiveRelease) {
    const BrokenSite& broken = GetParam();
    startServer(QString::fromUtf8(broken.directives));
    // Ten days are near enough to the end to bring the warning, while 365 keep it out of the other
    // rows.
    make({"--serial", "100", "--valid-days",
          QString::fromUtf8(broken.what) == u"ExpiresSoon" ? "10" : "365"});
    const ProcessRun published = publish();
    ASSERT_EQ(published.exitCode, 0) << published.errText().toStdString();
    // Done after publishing, so that the upload succeeds and verify is the command that meets the
    // damage.
    if (broken.breakIt != nullptr) {
        broken.breakIt(*this);
    }
    QString key = publicKeyPath();
    if (broken.otherKey) {
        // A second key pair, unrelated to the release. The signature stays a good one by the
        // maker's key, but verify is told to accept this other key.
        ASSERT_EQ(tool({"keygen", "--out", work.filePath("other")}).exitCode, 0);
        key = work.filePath("other.pub");
    }
    const ProcessRun run = verify({"--key", key});
    EXPECT_EQ(run.exitCode, broken.exitCode) << run.errText().toStdString();
    // Exit code 0 does not settle where to look: the good site's report is on standard output, but
    // a warning goes to standard error although the run succeeds. The expected text tells the two
    // apart.
    const QString said =
        broken.exitCode == 0 && QString::fromUtf8(broken.said).startsWith(u"the live")
            ? run.outText()
            : run.errText();
    EXPECT_TRUE(said.contains(QString::fromUtf8(broken.said), Qt::CaseInsensitive))
        << "out:\n"
        << run.outText().toStdString() << "err:\n"
        << run.errText().toStdString();
}

// The redirect leads to the same file on the same port, so it is the move to another host name
// that is refused. ExpiresSoon and NoRanges expect exit code 0: they are warnings about a release
// that still verifies.
INSTANTIATE_TEST_SUITE_P(
    Cases, VerifyCommand,
    ::testing::Values(
        BrokenSite{"Good", "", nullptr, false, 0, "the live release at"},
        BrokenSite{"RedirectToAnotherHost",
                   "    location = /downloads/version6/tools.zip {\n"
                   "      return 302 http://localhost:$server_port/downloads/version6/tools.zip;\n"
                   "    }\n",
                   nullptr, false, 1, "tools.zip could not be fetched: the server redirected"},
        BrokenSite{"HtmlPageForAnArchive",
                   "    location = /downloads/version6/tools.zip {\n"
                   "      default_type text/html;\n"
                   "      return 200 \"<html><body>Our downloads moved.</body></html>\";\n"
                   "    }\n",
                   nullptr, false, 1, "tools.zip is answered with an HTML page"},
        BrokenSite{"MissingArchive", "",
                   [](VerifyCommand& test) { QFile::remove(test.servedPath("tools.zip")); }, false,
                   1, "tools.zip is missing"},
        BrokenSite{"WrongSha256", "",
                   [](VerifyCommand& test) {
                       QByteArray bytes = test.served("tools.zip");
                       // Flips the lowest bit of the middle byte. The size stays the same, so the
                       // hash is what gives the change away.
                       bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 1);
                       test.overwriteServed("tools.zip", bytes);
                   },
                   false, 1, "tools.zip: its SHA-256"},
        BrokenSite{"PageChanged", "",
                   [](VerifyCommand& test) {
                       // One added newline is enough, since the manifest describes the exact bytes
                       // of the page.
                       test.overwriteServed("corvana_versions.htm",
                                            test.served("corvana_versions.htm") + "\n");
                   },
                   false, 1, "the page differs from the release manifest"},
        BrokenSite{"UnknownKey", "", nullptr, true, 1, "which is not trusted here"},
        BrokenSite{"ExpiredManifest", "", [](VerifyCommand& test) { test.expireManifest(); }, false,
                   1, "the release manifest expired on 2026-01-31T00:00:00Z"},
        BrokenSite{"MissingSignature", "",
                   [](VerifyCommand& test) {
                       // The manifest itself stays in place, so the message has to name the
                       // signature file.
                       QFile::remove(test.servedPath("corvana_release.txt.minisig"));
                   },
                   false, 1, "corvana_release.txt.minisig could not be fetched"},
        BrokenSite{"ExpiresSoon", "", nullptr, false, 0, "warning: the release expires on"},
        BrokenSite{"NoRanges",
                   "    location = /downloads/version6/tools.zip {\n      max_ranges 0;\n    }\n",
                   nullptr, false, 0, "tools.zip: the server does not answer Range requests"}),
    [](const ::testing::TestParamInfo<BrokenSite>& info) { return info.param.what; });

TEST(VerifyUse, WrongUseAndAnUnreadableKeyAreRefused) {
    const auto run = [](const QStringList& arguments) {
        return RunProcess(CatalogueToolPath(), arguments);
    };
    EXPECT_EQ(run({"verify"}).exitCode, 2);
    // A well-formed address with a scheme other than HTTP counts as wrong use, the same as no
    // address.
    EXPECT_EQ(run({"verify", "ftp://example.org/"}).exitCode, 2);
    TemporaryFolder dir;
    // The test starts no server, and none is needed: the file that holds no key ends the run with
    // exit code 3, the code for something that cannot be read.
    const ProcessRun noKey =
        run({"verify", "http://127.0.0.1:1/", "--key", dir.write("x.pub", "not a key\n")});
    EXPECT_EQ(noKey.exitCode, 3);
    EXPECT_TRUE(noKey.errText().contains(u"cannot use the public key"))
        << noKey.errText().toStdString();
    const ProcessRun help = run({"verify", "--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.outText().startsWith(u"usage: corvana-catalogue verify URL [--key PUBFILE]"));
}

}  // namespace
}  // namespace corvana::testing
