// corvana-catalogue keygen, sign and make --key, run as the maker runs them; their signatures
// checked with the checker's own verification.
#include "catalogue_tool.h"
#include "signatures/minisign_signature.h"
#include "support/process_run.h"
#include "support/temporary_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace corvana {
namespace {

using testing::TemporaryFolder;

// Runs keygen, sign and make as processes and checks the files they leave behind with the same
// functions that parse keys and verify signatures elsewhere in the program. SetUp makes a new key
// pair for each test and takes the public key from what keygen prints, so every verification here
// also depends on that printed line being right. The secret key stays in the test's folder as
// maker.key, and tests hand its path to the tool with --key. Refusals are checked twice over: by
// exit code and by the absence of a signature file.
testing::ProcessRun RunTool(const QStringList& arguments) {
    return testing::RunProcess(testing::CatalogueToolPath(), arguments);
}

class SigningCommands : public ::testing::Test {
protected:
    void SetUp() override {
        const testing::ProcessRun made = RunTool({"keygen", "--out", dir.filePath("maker")});
        ASSERT_EQ(made.exitCode, 0) << made.errText().toStdString();
        ASSERT_TRUE(made.out.startsWith("CORVANA_CATALOGUE_PUBLIC_KEY=")) << made.out.data();
        QString problem;
        // section() from field 1 on takes everything after the first '=', so a further '=' inside
        // the key text would be kept; trimmed() drops the line break that follows it.
        const auto keys =
            ParseMinisignPublicKeys(made.outText().section(u'=', 1).trimmed(), problem);
        ASSERT_TRUE(keys) << problem.toStdString();
        publicKeys = *keys;
    }
    QString keyPath() const { return dir.filePath("maker.key"); }
    MinisignVerdict verify(const QByteArray& message, const QByteArray& signature) const {
        return VerifyMinisign(message, signature, publicKeys);
    }

    TemporaryFolder dir;
    QList<MinisignPublicKey> publicKeys;
};

TEST_F(SigningCommands, KeygenWritesAPrivateKeyFileAndAPublicKeyFile) {
    const QFileInfo key(keyPath());
    // Takes the owner's read and write bits away and expects nothing to be left: no access for
    // group or others, and no execute bit. Qt reports the owner's rights a second time as those of
    // the current user, so both pairs are masked.
    EXPECT_EQ(key.permissions() &
                  ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
              QFileDevice::Permissions());
    QString problem;
    const std::optional<MinisignSecretKey> secret =
        ParseMinisignSecretKeyFile(dir.read("maker.key"), problem);
    ASSERT_TRUE(secret) << problem.toStdString();
    // Together with the next check this ties three outputs to one pair: the printed key, the
    // secret key file and the public key file.
    EXPECT_EQ(secret->keyId, publicKeys.front().keyId);
    EXPECT_EQ(dir.read("maker.pub"), MinisignPublicKeyFile(publicKeys.front()));
}

TEST_F(SigningCommands, KeygenNeverReplacesAKeyFile) {
    const QByteArray secret = dir.read("maker.key");
    // Either half of a pair is enough to stop keygen, so both are tried, each alone in a new
    // folder.
    for (const char* existing : {"maker.key", "maker.pub"}) {
        TemporaryFolder other;
        other.write(existing, "kept");
        const testing::ProcessRun again = RunTool({"keygen", "--out", other.filePath("maker")});
        EXPECT_EQ(again.exitCode, 3) << existing;
        EXPECT_TRUE(again.errText().contains(u"exists already")) << again.errText().toStdString();
        EXPECT_EQ(other.read(existing), "kept");
        // Neither half is written beside a file that is kept.
        EXPECT_EQ(QDir(other.path()).entryList(QDir::Files), QStringList{existing});
    }
    // With both halves present the answer is the same, and the secret key's bytes must be
    // unchanged afterwards.
    EXPECT_EQ(RunTool({"keygen", "--out", dir.filePath("maker")}).exitCode, 3);
    EXPECT_EQ(dir.read("maker.key"), secret);
}

TEST_F(SigningCommands, SignWritesAMinisignSignatureOfTheFile) {
    // The CR LF inside shows that the bytes are signed as they are, with no change of line ends.
    const QByteArray file = "<html>zipped files\r\n(descending date order)...</html>";
    const QString path = dir.write("page.htm", file);
    const testing::ProcessRun signed_ = RunTool({"sign", path, "--key", keyPath()});
    ASSERT_EQ(signed_.exitCode, 0) << signed_.errText().toStdString();
    EXPECT_EQ(signed_.out, QByteArray());
    const QByteArray signature = dir.read("page.htm.minisig");
    const MinisignVerdict verdict = verify(file, signature);
    EXPECT_TRUE(verdict.valid) << verdict.problem.toStdString();
    // The fields of the trusted comment are separated by tabs. The file field holds the bare name,
    // page.htm, and not the path given to the tool.
    EXPECT_TRUE(verdict.trustedComment.contains(u"\tfile:page.htm\t"))
        << verdict.trustedComment.toStdString();
    // One added space must be enough to make the signature invalid.
    EXPECT_FALSE(verify(file + " ", signature).valid);
}

struct KeyFileCase {
    const char* what;
    QByteArray bytes;  // null: the generated key
    // Set on the key file in every case, also when the generated key is kept.
    QFileDevice::Permissions permissions;
    const char* message;
};

// googletest finds this function by its name and argument type and uses it to show the case;
// otherwise it would print the raw bytes of the struct.
void PrintTo(const KeyFileCase& keyCase, std::ostream* os) {
    *os << keyCase.what;
}

// SigningCommands already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class SignKeyFiles : public SigningCommands, public ::testing::WithParamInterface<KeyFileCase> {};

TEST_P(SignKeyFiles, AreRefusedWithTheirReason) {
    const QString pagePath = dir.write("page.htm", "page");
    // A case with bytes of its own overwrites the key from SetUp; the others keep that valid key.
    if (!GetParam().bytes.isNull()) {
        dir.write("maker.key", GetParam().bytes);
    }
    // Comes after the write, so that the mode the tool sees is the case's own whichever content is
    // in place.
    ASSERT_TRUE(QFile::setPermissions(keyPath(), GetParam().permissions));
    const testing::ProcessRun signed_ = RunTool({"sign", pagePath, "--key", keyPath()});
    EXPECT_EQ(signed_.exitCode, 3);
    EXPECT_TRUE(signed_.errText().contains(QString::fromUtf8(GetParam().message)))
        << signed_.errText().toStdString();
    // A refused key must not leave a signature file behind, not even an empty one.
    EXPECT_FALSE(QFileInfo::exists(pagePath + ".minisig"));
}

constexpr QFileDevice::Permissions kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner;

// Each case has one thing wrong: the first two use a valid key with one extra read bit, the last
// two a file with mode 600 that is no key. 5000 bytes are refused with the same message as 64. The
// lambda makes the case's name part of the test's name, so it may hold just letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, SignKeyFiles,
    ::testing::Values(
        KeyFileCase{"ReadableByOthers", {}, kOwnerOnly | QFile::ReadOther, "chmod 600"},
        KeyFileCase{"ReadableByTheGroup", {}, kOwnerOnly | QFile::ReadGroup, "chmod 600"},
        KeyFileCase{"RawKeyOfOldBuilds", QByteArray(64, 'k'), kOwnerOnly,
                    "not a minisign secret key file"},
        KeyFileCase{"TooLarge", QByteArray(5000, 'k'), kOwnerOnly,
                    "not a minisign secret key file"}),
    [](const ::testing::TestParamInfo<KeyFileCase>& info) { return info.param.what; });

TEST_F(SigningCommands, SecretKeyComesFromAFileOnly) {
    const QString pagePath = dir.write("page.htm", "page");
    const testing::ProcessRun noKey = RunTool({"sign", pagePath});
    // Leaving --key out is wrong use and gives 2; naming a file that does not exist is a read
    // failure and gives 3.
    EXPECT_EQ(noKey.exitCode, 2);
    EXPECT_TRUE(noKey.errText().contains(u"--key is missing")) << noKey.errText().toStdString();
    const testing::ProcessRun missing =
        RunTool({"sign", pagePath, "--key", dir.filePath("no-such.key")});
    EXPECT_EQ(missing.exitCode, 3);
    EXPECT_FALSE(QFileInfo::exists(pagePath + ".minisig"));
}

TEST_F(SigningCommands, MakeWithAKeySignsTheManifestAndWithoutOneDropsTheOldSignature) {
    TemporaryFolder program;
    TemporaryFolder docs;
    TemporaryFolder site;
    docs.write("readme.txt", "abc");
    // A manifest line has three fields with tabs between them: archive, file and description.
    const QString manifest = dir.write("release.manifest", "docs.zip\treadme.txt\tRead me\n");
    // Both runs below share these arguments and the same site folder, so the second one meets what
    // the first one left.
    const QStringList make = {"make",       "--program", program.path(), "--documents", docs.path(),
                              "--manifest", manifest,    "--out",        site.path()};
    // The folder has to be there before the first make, because a leftover signature is planted in
    // it for that run to remove.
    ASSERT_TRUE(QDir().mkpath(site.filePath("downloads/version6")));
    site.write("downloads/version6/corvana_versions.htm.sig", "an old build's page signature");
    const testing::ProcessRun signedMake =
        RunTool(make + QStringList{"--key", keyPath(), "--serial", "77"});
    ASSERT_EQ(signedMake.exitCode, 0) << signedMake.errText().toStdString();
    const QByteArray release = site.read("downloads/version6/corvana_release.txt");
    const MinisignVerdict verdict =
        verify(release, site.read("downloads/version6/corvana_release.txt.minisig"));
    EXPECT_TRUE(verdict.valid) << verdict.problem.toStdString();
    // The serial must appear in two places, the signature's trusted comment and the release file
    // itself, and both must say 77.
    EXPECT_TRUE(verdict.trustedComment.contains(u"\tserial:77\t"))
        << verdict.trustedComment.toStdString();
    EXPECT_TRUE(release.contains("\nserial 77\n"));
    EXPECT_FALSE(QFileInfo::exists(site.filePath("downloads/version6/corvana_versions.htm.sig")));
    EXPECT_TRUE(signedMake.outText().contains(QStringLiteral("signed with key ") +
                                              MinisignKeyIdText(publicKeys.front().keyId)))
        << signedMake.outText().toStdString();

    // Made over the signed site without a key. The signature from the first run belongs to the
    // earlier release file, so it has to go, while the new release file stays.
    const testing::ProcessRun unsignedMake = RunTool(make);
    ASSERT_EQ(unsignedMake.exitCode, 0) << unsignedMake.errText().toStdString();
    EXPECT_FALSE(
        QFileInfo::exists(site.filePath("downloads/version6/corvana_release.txt.minisig")));
    EXPECT_TRUE(QFileInfo::exists(site.filePath("downloads/version6/corvana_release.txt")));
    EXPECT_TRUE(unsignedMake.outText().contains(u"not signed"));
}

}  // namespace
}  // namespace corvana
