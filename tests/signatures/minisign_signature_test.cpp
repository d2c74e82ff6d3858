// minisign signature files: what this program signs verifies, and every changed or foreign
// signature is refused with its reason.
#include "signatures/minisign_signature.h"

#include <sodium.h>

#include <gtest/gtest.h>

namespace corvana {
namespace {

const QByteArray kMessage = "corvana-release 1\nserial 5\n";

// Signs and verifies with one key made anew for each test, so verify trusts exactly the key that
// sign uses. Tests about foreign keys call SignMinisign and VerifyMinisign directly.
class MinisignSignature : public ::testing::Test {
protected:
    QByteArray sign(const QByteArray& message) const {
        return SignMinisign(message, key, QStringLiteral("timestamp:1\tserial:5\thashed"));
    }
    MinisignVerdict verify(const QByteArray& message, const QByteArray& signature) const {
        return VerifyMinisign(message, signature, {key.publicKey()});
    }
    // The signature file's lines, without their ends.
    static QList<QByteArray> Lines(const QByteArray& signature) {
        QList<QByteArray> lines = signature.split('\n');
        // The file ends with a line end, so splitting four lines gives five parts, the last one
        // empty.
        lines.removeLast();
        return lines;
    }

    const MinisignSecretKey key = MinisignSecretKey::Generate();
};

TEST_F(MinisignSignature, VerifiesAndGivesTheTrustedComment) {
    const QByteArray signature = sign(kMessage);
    const QList<QByteArray> lines = Lines(signature);
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines[0].startsWith("untrusted comment: "));
    // The two leading bytes name the algorithm; "ED" says that a hash of the message is signed,
    // while "Ed" is the legacy form.
    EXPECT_TRUE(QByteArray::fromBase64(lines[1]).startsWith("ED"));  // prehashed
    EXPECT_EQ(lines[2], "trusted comment: timestamp:1\tserial:5\thashed");
    const MinisignVerdict verdict = verify(kMessage, signature);
    EXPECT_TRUE(verdict.valid) << verdict.problem.toStdString();
    EXPECT_EQ(verdict.trustedComment, u"timestamp:1\tserial:5\thashed");
    QByteArray crlf = signature;
    // replace changes crlf in place, which is why it works on a copy of the signature.
    EXPECT_TRUE(verify(kMessage, crlf.replace("\n", "\r\n")).valid);
}

TEST_F(MinisignSignature, EitherOfTwoKeysVerifies) {
    const MinisignSecretKey other = MinisignSecretKey::Generate();
    // The key that signed most recently made files in this fixture stands second, so a verifier
    // that stopped at the first key would refuse its signature.
    const QList<MinisignPublicKey> both = {other.publicKey(), key.publicKey()};
    EXPECT_TRUE(VerifyMinisign(kMessage, sign(kMessage), both).valid);
    EXPECT_TRUE(VerifyMinisign(kMessage, SignMinisign(kMessage, other, "t"), both).valid);
    // Signed by a third key that is in neither place of the list; the reason must speak of trust
    // and not of a changed file.
    const MinisignVerdict foreign =
        VerifyMinisign(kMessage, SignMinisign(kMessage, MinisignSecretKey::Generate(), "t"), both);
    EXPECT_FALSE(foreign.valid);
    EXPECT_TRUE(foreign.problem.contains(u"not trusted")) << foreign.problem.toStdString();
}

TEST_F(MinisignSignature, ChangedFilesAndSignaturesAreRefused) {
    const QByteArray signature = sign(kMessage);
    const QList<QByteArray> lines = Lines(signature);
    // The reverse of Lines: it puts back the line end after the last line as well, so only the
    // edited line differs from the real file.
    const auto joined = [](const QList<QByteArray>& parts) { return parts.join('\n') + '\n'; };
    QList<QByteArray> otherComment = lines;
    otherComment[2] = "trusted comment: timestamp:1\tserial:6\thashed";
    QList<QByteArray> flipped = lines;
    QByteArray raw = QByteArray::fromBase64(lines[1]);
    // After 2 algorithm bytes and 8 key id bytes the signature starts at byte 10, so byte 20 is
    // inside it. The id still matches, and the reason is a mismatch, not an unknown key.
    raw[20] = static_cast<char>(raw[20] ^ 1);
    flipped[1] = raw.toBase64();
    // The legacy form signs the message itself.
    QByteArray legacyRaw = QByteArray::fromBase64(lines[1]);
    legacyRaw[1] = 'd';
    QList<QByteArray> legacy = lines;
    legacy[1] = legacyRaw.toBase64();
    // Cutting 30 bytes leaves four lines, but the last has 59 characters in place of the 88 that
    // encode 64 bytes. The oversized case adds as many line ends as the limit allows in total, so
    // it is over by the length of the signature, and its reason shows that size is judged before
    // the line count.
    const struct {
        const char* what;
        QByteArray message;
        QByteArray signature;
        const char* reason;
    } cases[] = {
        {"another file", kMessage + " ", signature, "does not match"},
        {"the trusted comment changed", kMessage, joined(otherComment), "trusted comment"},
        {"a bit of the signature", kMessage, joined(flipped), "does not match"},
        {"truncated", kMessage, signature.first(signature.size() - 30), "not a minisign"},
        {"three lines", kMessage, joined(lines.first(3)), "not a minisign"},
        {"a fifth line", kMessage, signature + "more\n", "not a minisign"},
        {"oversized", kMessage, signature + QByteArray(kMinisignSignatureLimit, '\n'),
         "larger than 1 MiB"},
        {"legacy", kMessage, joined(legacy), "legacy"},
        {"empty", kMessage, QByteArray(), "not a minisign"},
        {"not base64", kMessage, joined({lines[0], "****", lines[2], lines[3]}), "not a minisign"},
    };
    for (const auto& c : cases) {
        const MinisignVerdict verdict = verify(c.message, c.signature);
        EXPECT_FALSE(verdict.valid) << c.what;
        // A refused signature must not hand out its comment, or a caller could use text that was
        // not verified.
        EXPECT_TRUE(verdict.trustedComment.isEmpty()) << c.what;
        EXPECT_TRUE(verdict.problem.contains(QLatin1StringView(c.reason)))
            << c.what << ": " << verdict.problem.toStdString();
    }
}

TEST_F(MinisignSignature, ATrustedCommentMustBeOneLineOfText) {
    // A line end inside the comment would add a fifth line to the four-line file, so signing has
    // to throw and not produce a file that verification refuses.
    EXPECT_ANY_THROW(SignMinisign(kMessage, key, "two\nlines"));
}

}  // namespace
}  // namespace corvana
