// minisign's key formats: the public key line and file, the unencrypted secret key file.
#include "signatures/minisign_keys.h"

#include <gtest/gtest.h>

namespace corvana {
namespace {

TEST(MinisignKeys, PublicKeyLineAndFileReadBack) {
    const MinisignSecretKey secret = MinisignSecretKey::Generate();
    const MinisignPublicKey key = secret.publicKey();
    const QString line = MinisignPublicKeyLine(key);
    // A key line is base64 of 42 bytes: 2 for the algorithm, 8 for the key id and 32 for the key.
    // That is 42 / 3 * 4 = 56 characters with no padding. The algorithm bytes "Ed" come first and
    // fix the two leading characters as "RW".
    EXPECT_EQ(line.size(), 56);
    EXPECT_TRUE(line.startsWith(u"RW"));
    QString problem;
    const std::optional<MinisignPublicKey> read = ParseMinisignPublicKeyLine(line, problem);
    ASSERT_TRUE(read) << problem.toStdString();
    EXPECT_EQ(read->keyId, key.keyId);
    EXPECT_EQ(read->key, key.key);
    const QByteArray file = MinisignPublicKeyFile(key);
    // The whole file is compared, so the id in the comment, the order of the two lines and the
    // final line end are all held fixed.
    EXPECT_EQ(file, "untrusted comment: minisign public key " +
                        MinisignKeyIdText(key.keyId).toLatin1() + '\n' + line.toLatin1() + '\n');
}

TEST(MinisignKeys, KeyIdIsShownAsALittleEndianNumber) {
    // The last stored byte is printed first, as the most significant one.
    EXPECT_EQ(MinisignKeyIdText(QByteArray::fromHex("0102030405060708")), u"0807060504030201");
}

TEST(MinisignKeys, TwoKeysSplitBySemicolon) {
    const MinisignPublicKey a = MinisignSecretKey::Generate().publicKey();
    const MinisignPublicKey b = MinisignSecretKey::Generate().publicKey();
    QString problem;
    // The keys must come back in the order they were written; one is checked by its id and the
    // other by its key bytes, so both fields are covered.
    const auto keys = ParseMinisignPublicKeys(
        MinisignPublicKeyLine(a) + u';' + MinisignPublicKeyLine(b), problem);
    ASSERT_TRUE(keys) << problem.toStdString();
    ASSERT_EQ(keys->size(), 2);
    EXPECT_EQ((*keys)[0].keyId, a.keyId);
    EXPECT_EQ((*keys)[1].key, b.key);
}

TEST(MinisignKeys, OtherSettingTextsAreRefused) {
    const QString a = MinisignPublicKeyLine(MinisignSecretKey::Generate().publicKey());
    const QString b = MinisignPublicKeyLine(MinisignSecretKey::Generate().publicKey());
    // Changing the second byte from "d" to "D" and encoding again keeps the length and valid
    // base64, so the algorithm is the only thing left to object to.
    QByteArray signatureAlgorithm = QByteArray::fromBase64(a.toLatin1());
    signatureAlgorithm[1] = 'D';  // "ED" names a signature, not a key
    // Each text is close to a valid setting. Cutting four characters leaves 52, which is still
    // well-formed base64, so the length of the decoded key has to be checked as well. Blanks are
    // not trimmed, neither around a key nor after the semicolon, and a second key must be present
    // and different once a semicolon is written.
    const struct {
        const char* what;
        QString text;
    } cases[] = {
        {"empty", QString()},
        {"hex of the old raw key", QString(64, u'a')},
        {"blank around", u' ' + a},
        {"cut short", a.chopped(4)},
        {"one character more", a + u'A'},
        {"not base64", a.chopped(1) + u'*'},
        {"another algorithm", QString::fromLatin1(signatureAlgorithm.toBase64())},
        {"three keys", a + u';' + b + u';' + a},
        {"the same key twice", a + u';' + a},
        {"an empty second", a + u';'},
        {"blank after the semicolon", a + QStringLiteral("; ") + b},
    };
    for (const auto& c : cases) {
        // A new string for each case, so an explanation left by an earlier one cannot satisfy the
        // check.
        QString problem;
        EXPECT_FALSE(ParseMinisignPublicKeys(c.text, problem)) << c.what;
        EXPECT_FALSE(problem.isEmpty()) << c.what;
    }
}

TEST(MinisignKeys, SecretKeyFileReadsBackTheSameKey) {
    const MinisignSecretKey key = MinisignSecretKey::Generate();
    const QByteArray file = MinisignSecretKeyFile(key);
    EXPECT_TRUE(file.startsWith("untrusted comment: "));
    QString problem;
    const std::optional<MinisignSecretKey> read = ParseMinisignSecretKeyFile(file, problem);
    ASSERT_TRUE(read) << problem.toStdString();
    EXPECT_EQ(read->keyId, key.keyId);
    // The id alone would not show that the secret survived, so the key bytes are compared too.
    EXPECT_EQ(read->key.bytes(), key.key.bytes());
    // Windows line ends are read as well.
    QByteArray crlf = file;
    crlf.replace("\n", "\r\n");
    EXPECT_TRUE(ParseMinisignSecretKeyFile(crlf, problem)) << problem.toStdString();
}

TEST(MinisignKeys, DamagedOrEncryptedSecretKeysAreRefusedWithTheirReason) {
    const QByteArray file = MinisignSecretKeyFile(MinisignSecretKey::Generate());
    // Keeps the line end with the comment, so comment + base64 + line end gives a complete file
    // again.
    const QByteArray comment = file.first(file.indexOf('\n') + 1);
    const QByteArray secret = QByteArray::fromBase64(file.sliced(comment.size()).trimmed());
    // Overwrites bytes in the decoded key without changing its length and encodes the result. The
    // file stays well formed, so the refusal comes from the changed field and not from broken
    // base64.
    const auto with = [&](qsizetype at, QByteArray bytes) {
        QByteArray changed = secret;
        changed.replace(at, bytes.size(), bytes);
        return comment + changed.toBase64() + '\n';
    };
    // Offset 2 holds the key derivation field, where "Sc" stands for scrypt and so for a key under
    // a password. Offset 4 holds the checksum algorithm. Offset 60 lies in the part the checksum
    // covers, so that change is noticed only by computing the checksum. The remaining cases break
    // the two-line layout, the kind of key or the size limit.
    const struct {
        const char* what;
        QByteArray bytes;
        const char* reason;
    } cases[] = {
        {"encrypted", with(2, "Sc"), "encrypted"},
        {"another checksum", with(4, "XX"), "not an Ed25519"},
        {"a changed key byte", with(60, "\x01\x02"), "damaged"},
        {"a public key file", MinisignPublicKeyFile(MinisignSecretKey::Generate().publicKey()),
         "not a minisign secret key"},
        {"no comment line", secret.toBase64() + '\n', "not a minisign secret key"},
        {"a third line", file + "more\n", "not a minisign secret key"},
        {"too large", comment + QByteArray(5000, 'A') + '\n', "not a minisign secret key"},
    };
    for (const auto& c : cases) {
        QString problem;
        EXPECT_FALSE(ParseMinisignSecretKeyFile(c.bytes, problem)) << c.what;
        // Matching part of the message ties each case to its own reason; a refusal on other
        // grounds would fail here.
        EXPECT_TRUE(problem.contains(QLatin1StringView(c.reason)))
            << c.what << ": " << problem.toStdString();
    }
}

}  // namespace
}  // namespace corvana
