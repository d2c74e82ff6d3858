// corvana-catalogue keygen, sign and make --key, run as the maker runs them; their signatures
// checked with the checker's own verification.
#include "catalogue_tool.h"
#include "signatures/ed25519_signature.h"
#include "support/process_run.h"
#include "support/temporary_folder.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace corvana {
namespace {

using testing::TemporaryFolder;

testing::ProcessRun RunTool(const QStringList& arguments) {
    return testing::RunProcess(testing::CatalogueToolPath(), arguments);
}

class SigningCommands : public ::testing::Test {
protected:
    void SetUp() override {
        const testing::ProcessRun made = RunTool({"keygen", "--out", keyPath()});
        ASSERT_EQ(made.exitCode, 0) << made.errText().toStdString();
        ASSERT_TRUE(made.out.startsWith("CORVANA_CATALOGUE_PUBLIC_KEY=")) << made.out.data();
        const std::optional<QByteArray> key =
            PublicKeyFromHex(made.outText().section(u'=', 1).trimmed());
        ASSERT_TRUE(key);
        publicKey = *key;
    }
    QString keyPath() const { return dir.filePath("maker.key"); }

    TemporaryFolder dir;
    QByteArray publicKey;
};

TEST_F(SigningCommands, KeygenWritesAPrivateKeyFileAndPrintsOnlyThePublicKey) {
    const QFileInfo key(keyPath());
    EXPECT_EQ(key.size(), 64);
    EXPECT_EQ(key.permissions() &
                  ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
              QFileDevice::Permissions());
    const QByteArray secret = dir.read("maker.key");
    // The key file holds the public half after the seed; the seed is printed nowhere.
    EXPECT_EQ(secret.sliced(32), publicKey);

    const testing::ProcessRun again = RunTool({"keygen", "--out", keyPath()});
    EXPECT_EQ(again.exitCode, 3);
    EXPECT_TRUE(again.errText().contains(u"exists already")) << again.errText().toStdString();
    EXPECT_EQ(dir.read("maker.key"), secret);
    EXPECT_FALSE(again.out.contains(secret.first(32).toHex()));
}

TEST_F(SigningCommands, SignWritesADetachedSignatureOfThePageBytes) {
    const QByteArray page = "<html>zipped files\r\n(descending date order)...</html>";
    const QString pagePath = dir.write("corvana_versions.htm", page);
    const testing::ProcessRun signed_ = RunTool({"sign", pagePath, "--key", keyPath()});
    ASSERT_EQ(signed_.exitCode, 0) << signed_.errText().toStdString();
    EXPECT_EQ(signed_.out, QByteArray());
    const QByteArray signature = dir.read("corvana_versions.htm.sig");
    EXPECT_TRUE(VerifyEd25519(page, signature, publicKey));
    EXPECT_FALSE(VerifyEd25519(page + " ", signature, publicKey));
}

struct KeyFileCase {
    const char* what;
    QByteArray bytes;  // null: the generated key
    QFileDevice::Permissions permissions;
    const char* message;
};

void PrintTo(const KeyFileCase& keyCase, std::ostream* os) {
    *os << keyCase.what;
}

class SignKeyFiles : public SigningCommands, public ::testing::WithParamInterface<KeyFileCase> {};

TEST_P(SignKeyFiles, AreRefusedWithTheirReason) {
    const QString pagePath = dir.write("page.htm", "page");
    if (!GetParam().bytes.isNull()) {
        dir.write("maker.key", GetParam().bytes);
    }
    ASSERT_TRUE(QFile::setPermissions(keyPath(), GetParam().permissions));
    const testing::ProcessRun signed_ = RunTool({"sign", pagePath, "--key", keyPath()});
    EXPECT_EQ(signed_.exitCode, 3);
    EXPECT_TRUE(signed_.errText().contains(QString::fromUtf8(GetParam().message)))
        << signed_.errText().toStdString();
    EXPECT_FALSE(QFileInfo::exists(pagePath + ".sig"));
}

constexpr QFileDevice::Permissions kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner;

INSTANTIATE_TEST_SUITE_P(
    Cases, SignKeyFiles,
    ::testing::Values(
        KeyFileCase{"ReadableByOthers", {}, kOwnerOnly | QFile::ReadOther, "chmod 600"},
        KeyFileCase{"ReadableByTheGroup", {}, kOwnerOnly | QFile::ReadGroup, "chmod 600"},
        KeyFileCase{"TooShort", QByteArray(63, 'k'), kOwnerOnly, "not a secret key file"},
        // A seed with a public half that does not belong to it.
        KeyFileCase{"InconsistentHalves", QByteArray(64, 'k'), kOwnerOnly,
                    "not a secret key file"}),
    [](const ::testing::TestParamInfo<KeyFileCase>& info) { return info.param.what; });

TEST_F(SigningCommands, SecretKeyComesFromAFileOnly) {
    const QString pagePath = dir.write("page.htm", "page");
    const testing::ProcessRun noKey = RunTool({"sign", pagePath});
    EXPECT_EQ(noKey.exitCode, 2);
    EXPECT_TRUE(noKey.errText().contains(u"--key is missing")) << noKey.errText().toStdString();
    const testing::ProcessRun missing =
        RunTool({"sign", pagePath, "--key", dir.filePath("no-such.key")});
    EXPECT_EQ(missing.exitCode, 3);
    EXPECT_FALSE(QFileInfo::exists(pagePath + ".sig"));
}

TEST_F(SigningCommands, MakeWithAKeySignsThePageAndWithoutOneDropsTheOldSignature) {
    TemporaryFolder program;
    TemporaryFolder docs;
    TemporaryFolder site;
    docs.write("readme.txt", "abc");
    const QString manifest = dir.write("release.manifest", "docs.zip\treadme.txt\tRead me\n");
    const QStringList make = {"make",       "--program", program.path(), "--documents", docs.path(),
                              "--manifest", manifest,    "--out",        site.path()};
    const testing::ProcessRun signedMake = RunTool(make + QStringList{"--key", keyPath()});
    ASSERT_EQ(signedMake.exitCode, 0) << signedMake.errText().toStdString();
    const QByteArray page = site.read("downloads/version6/corvana_versions.htm");
    EXPECT_TRUE(
        VerifyEd25519(page, site.read("downloads/version6/corvana_versions.htm.sig"), publicKey));

    const testing::ProcessRun unsignedMake = RunTool(make);
    ASSERT_EQ(unsignedMake.exitCode, 0) << unsignedMake.errText().toStdString();
    EXPECT_FALSE(QFileInfo::exists(site.filePath("downloads/version6/corvana_versions.htm.sig")));
}

}  // namespace
}  // namespace corvana
