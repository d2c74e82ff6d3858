// Interoperation with Debian's minisign: what the maker's tool signs, minisign verifies, and what
// minisign signs with an unencrypted key, the checker's verification accepts.
#include "catalogue_tool.h"
#include "signatures/minisign_signature.h"
#include "support/process_run.h"
#include "support/temporary_folder.h"

#include <QStandardPaths>

#include <gtest/gtest.h>

namespace corvana {
namespace {

using testing::ProcessRun;
using testing::RunProcess;
using testing::TemporaryFolder;

// Runs minisign and the catalogue tool as separate processes on files in one temporary folder and
// checks one side's signatures with the other. A test starts with a fresh folder holding a
// two-line release file; keys and signatures are then written beside it. Signatures made by
// minisign are read back as bytes and go to VerifyMinisign together with the keys that keysOf
// parses out of the .pub files. SetUp must find minisign first, because every test here starts
// that program.
class MinisignInterop : public ::testing::Test {
protected:
    void SetUp() override {
        // findExecutable searches PATH and gives an empty string when there is no such program;
        // the fatal assertion below then keeps the test body from running.
        minisign = QStandardPaths::findExecutable(QStringLiteral("minisign"));
        ASSERT_FALSE(minisign.isEmpty()) << "minisign is not installed (tools/install-deps)";
        file = dir.write("corvana_release.txt", "corvana-release 1\nserial 3\n");
    }
    // The public key file's key, as the checker's build setting holds it.
    QList<MinisignPublicKey> keysOf(const QStringList& publicKeyFiles) const {
        QStringList lines;
        for (const QString& name : publicKeyFiles) {
            // A minisign public key file holds a comment on its first line and the base64 key on
            // its second, hence index 1. value() gives an empty array for a file with no second
            // line, so the failure shows up in the parse below.
            lines.append(QString::fromLatin1(dir.read(name).split('\n').value(1)));
        }
        QString problem;
        // Several keys travel as one text with ';' between them, so two files become "key1;key2"
        // and give a list of two.
        const auto keys = ParseMinisignPublicKeys(lines.join(u';'), problem);
        EXPECT_TRUE(keys) << problem.toStdString();
        // A fatal assertion cannot be used in a function that returns a value, so a parse failure
        // is recorded above and the caller goes on with an empty list.
        return keys.value_or(QList<MinisignPublicKey>());
    }
    // A key pair made by minisign itself, without a password.
    void minisignKeys(const QString& name) const {
        // -W leaves the secret key unencrypted, so minisign asks for no password and the run needs
        // no terminal.
        const ProcessRun made = RunProcess(minisign, {"-G", "-W", "-p", dir.filePath(name + ".pub"),
                                                      "-s", dir.filePath(name + ".key")});
        ASSERT_EQ(made.exitCode, 0) << made.errText().toStdString();
    }

    TemporaryFolder dir;
    QString minisign;
    QString file;
};

TEST_F(MinisignInterop, OurSignatureVerifiesWithMinisign) {
    ASSERT_EQ(RunProcess(testing::CatalogueToolPath(), {"keygen", "--out", dir.filePath("maker")})
                  .exitCode,
              0);
    // No output name is given: the signature lands beside the file as corvana_release.txt.minisig,
    // the name that minisign looks for by default.
    const ProcessRun signed_ = RunProcess(testing::CatalogueToolPath(),
                                          {"sign", file, "--key", dir.filePath("maker.key")});
    ASSERT_EQ(signed_.exitCode, 0) << signed_.errText().toStdString();
    const ProcessRun verified =
        RunProcess(minisign, {"-Vm", file, "-p", dir.filePath("maker.pub")});
    EXPECT_EQ(verified.exitCode, 0) << verified.errText().toStdString();
    // minisign prints the trusted comment of a signature it accepts, so this also shows that the
    // tool put the file's name there.
    EXPECT_TRUE(verified.outText().contains(u"file:corvana_release.txt"))
        << verified.outText().toStdString();
    // And minisign refuses it for another file.
    const QString other = dir.write("other.txt", "corvana-release 1\nserial 4\n");
    // -x names the first file's signature. Without it minisign would look for other.txt.minisig
    // and fail because that is missing, which would prove nothing about the changed content.
    EXPECT_NE(RunProcess(minisign,
                         {"-Vm", other, "-x", file + ".minisig", "-p", dir.filePath("maker.pub")})
                  .exitCode,
              0);
}

TEST_F(MinisignInterop, MinisignsSignatureVerifiesHereAndItsKeySignsWithTheTool) {
    minisignKeys("theirs");
    const ProcessRun signed_ = RunProcess(
        minisign, {"-S", "-s", dir.filePath("theirs.key"), "-m", file, "-t", "serial:3"});
    ASSERT_EQ(signed_.exitCode, 0) << signed_.errText().toStdString();
    const MinisignVerdict verdict =
        VerifyMinisign(dir.read("corvana_release.txt"), dir.read("corvana_release.txt.minisig"),
                       keysOf({"theirs.pub"}));
    EXPECT_TRUE(verdict.valid) << verdict.problem.toStdString();
    // The comment set with -t must come back exactly, with nothing added around it.
    EXPECT_EQ(verdict.trustedComment, u"serial:3");

    // The tool takes minisign's unencrypted key file as it is.
    const QString copy = dir.write("copy.txt", "another file");
    const ProcessRun ours = RunProcess(testing::CatalogueToolPath(),
                                       {"sign", copy, "--key", dir.filePath("theirs.key")});
    ASSERT_EQ(ours.exitCode, 0) << ours.errText().toStdString();
    EXPECT_EQ(RunProcess(minisign, {"-Vm", copy, "-p", dir.filePath("theirs.pub")}).exitCode, 0);
}

TEST_F(MinisignInterop, WithTwoKeysEitherVerifiesAndAThirdDoesNot) {
    minisignKeys("old");
    minisignKeys("new");
    minisignKeys("stranger");
    // The stranger's key is left out on purpose; its signature is well formed but matches neither
    // key.
    const QList<MinisignPublicKey> both = keysOf({"old.pub", "new.pub"});
    ASSERT_EQ(both.size(), 2);
    for (const char* key : {"old", "new", "stranger"}) {
        // -x gives each signature its own file, so the three signatures of the one release file do
        // not overwrite each other.
        const QString signature = dir.filePath(QStringLiteral("%1.minisig").arg(key));
        ASSERT_EQ(RunProcess(minisign, {"-S", "-s", dir.filePath(key + QStringLiteral(".key")),
                                        "-m", file, "-x", signature})
                      .exitCode,
                  0);
        const QByteArray bytes = dir.read(QStringLiteral("%1.minisig").arg(key));
        // qstrcmp gives 0 for equal strings, so the expected result is true for old and new and
        // false for stranger.
        EXPECT_EQ(VerifyMinisign(dir.read("corvana_release.txt"), bytes, both).valid,
                  qstrcmp(key, "stranger") != 0)
            << key;
    }
}

TEST_F(MinisignInterop, TruncatedOversizedAndOtherFilesSignaturesAreRefused) {
    minisignKeys("theirs");
    ASSERT_EQ(RunProcess(minisign, {"-S", "-s", dir.filePath("theirs.key"), "-m", file}).exitCode,
              0);
    const QByteArray signature = dir.read("corvana_release.txt.minisig");
    const QByteArray message = dir.read("corvana_release.txt");
    const QList<MinisignPublicKey> keys = keysOf({"theirs.pub"});
    // Each case changes one half of a matching pair. Cutting 10 bytes from the end damages the
    // last line, the signature that covers the trusted comment. Adding kMinisignSignatureLimit
    // spaces puts the total over the limit however long the signature itself is.
    const struct {
        const char* what;
        QByteArray message;
        QByteArray signature;
    } cases[] = {
        {"truncated", message, signature.first(signature.size() / 2)},
        {"cut in its last line", message, signature.chopped(10)},
        {"oversized", message, signature + QByteArray(kMinisignSignatureLimit, ' ')},
        {"another file's", message + "serial 4\n", signature},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(VerifyMinisign(c.message, c.signature, keys).valid) << c.what;
    }
}

}  // namespace
}  // namespace corvana
