/*
 * Converts minisign keys between memory and their text forms, and refuses text that departs from
 * the exact layout. Reading goes in layers: a key file is cut into lines, the base64 line is
 * decoded strictly, the decoded size is checked, and only then are fields taken at fixed offsets.
 * Writing joins the same fields in the same order, so a change to the layout has to be made on
 * both sides. The reader and writer of secret key files wipe their own working buffers, and the
 * parsers report a refusal as nullopt with the reason in problem.
 */
#include "signatures/minisign_keys.h"

#include "core/errors.h"

#include <sodium.h>

#include <algorithm>

namespace corvana {
namespace {

constexpr char kAlgorithm[] = "Ed";
constexpr char kChecksumAlgorithm[] = "B2";
constexpr char kCommentPrefix[] = "untrusted comment: ";
constexpr qsizetype kSaltBytes = 32;
constexpr qsizetype kChecksumBytes = 32;
// sig_alg, kdf_alg, chk_alg, salt, opslimit, memlimit, key id, secret key, checksum.
constexpr qsizetype kSecretKeyStructBytes =
    2 + 2 + 2 + kSaltBytes + 8 + 8 + kMinisignKeyIdBytes + kEd25519SecretKeyBytes + kChecksumBytes;
// The 158 decoded bytes make 212 base64 characters, so this bound leaves ample room for the
// comment line.
constexpr qsizetype kSecretKeyFileLimit = 4096;

const unsigned char* Bytes(QByteArrayView view) {
    return reinterpret_cast<const unsigned char*>(view.data());
}

// BLAKE2b-256 over algorithm, id and secret key: minisign's check that a key came out whole.
QByteArray SecretKeyChecksum(QByteArrayView keyId, QByteArrayView secretKey) {
    QByteArray checksum(kChecksumBytes, Qt::Uninitialized);
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, kChecksumBytes);
    // The lengths are explicit, so the NUL that ends kAlgorithm stays out of the hash. keyId and
    // secretKey must hold at least 8 and 64 bytes, since their own sizes are not looked at.
    crypto_generichash_update(&state, Bytes(kAlgorithm), 2);
    crypto_generichash_update(&state, Bytes(keyId), kMinisignKeyIdBytes);
    crypto_generichash_update(&state, Bytes(secretKey), kEd25519SecretKeyBytes);
    crypto_generichash_final(&state, reinterpret_cast<unsigned char*>(checksum.data()),
                             kChecksumBytes);
    // The state has absorbed the secret key, so it is cleared before the stack space is reused.
    sodium_memzero(&state, sizeof state);
    return checksum;
}

// The first two lines of a key file, each without its line end; false when there are fewer.
bool SplitKeyFile(QByteArrayView bytes, QByteArrayView& comment, QByteArrayView& body) {
    // Both results are views into bytes, so no further copy of a secret is made and the caller's
    // buffer must outlive them.
    const qsizetype first = bytes.indexOf('\n');
    if (first < 0) {
        return false;
    }
    comment = bytes.first(first);
    QByteArrayView rest = bytes.sliced(first + 1);
    const qsizetype second = rest.indexOf('\n');
    body = second < 0 ? rest : rest.first(second);
    // The second line may lack its line end, and blank space may follow it, but any further text
    // refuses the file.
    if (second >= 0 && !rest.sliced(second + 1).trimmed().isEmpty()) {
        return false;
    }
    if (comment.endsWith('\r')) {
        comment.chop(1);
    }
    if (body.endsWith('\r')) {
        body.chop(1);
    }
    return comment.startsWith(kCommentPrefix);
}

}  // namespace

// Decodes, encodes the result again and compares it with the input, so that one value has one
// accepted spelling. The byte "A" is "QQ==", while "QR==" carries the same eight bits plus a stray
// low bit and is refused. On success the decoded bytes go to the caller, who has to wipe them if
// they are secret.
std::optional<QByteArray> StrictBase64(QByteArrayView text) {
    // The copies are wiped, since the text may be a secret key's.
    QByteArray copy = text.toByteArray();
    auto decoded = QByteArray::fromBase64Encoding(copy, QByteArray::AbortOnBase64DecodingErrors);
    QByteArray again = decoded ? decoded.decoded.toBase64() : QByteArray();
    // The comparison has to come before the wipes below, which destroy both of its operands.
    const bool canonical = decoded && again == copy;
    WipeSecretBytes(copy.data(), static_cast<std::size_t>(copy.size()));
    WipeSecretBytes(again.data(), static_cast<std::size_t>(again.size()));
    if (!canonical) {
        // Even a refused text can leave decoded parts of a secret behind.
        WipeSecretBytes(decoded.decoded.data(), static_cast<std::size_t>(decoded.decoded.size()));
        return std::nullopt;
    }
    return std::move(decoded.decoded);
}

MinisignSecretKey MinisignSecretKey::Generate() {
    MinisignSecretKey secret{QByteArray(kMinisignKeyIdBytes, Qt::Uninitialized),
                             Ed25519SecretKey::Generate()};
    // The id is random and not derived from the key; it fills the storage left uninitialized
    // above.
    randombytes_buf(secret.keyId.data(), kMinisignKeyIdBytes);
    return secret;
}

MinisignPublicKey MinisignSecretKey::publicKey() const {
    return {keyId, key.publicKey()};
}

// The stored bytes 01 02 03 04 05 06 07 08 give "0807060504030201", as the lowest byte comes first
// in storage and last in the text.
QString MinisignKeyIdText(QByteArrayView keyId) {
    QByteArray reversed = keyId.toByteArray();
    std::reverse(reversed.begin(), reversed.end());
    return QString::fromLatin1(reversed.toHex().toUpper());
}

QString MinisignPublicKeyLine(const MinisignPublicKey& key) {
    return QString::fromLatin1((QByteArray(kAlgorithm) + key.keyId + key.key).toBase64());
}

std::optional<MinisignPublicKey> ParseMinisignPublicKeyLine(QStringView line, QString& problem) {
    // A character outside Latin-1 turns into "?" here, which is not in the base64 alphabet, so it
    // cannot slip through. The size wanted is 2 + 8 + 32 = 42 bytes, which fills 56 characters
    // without padding.
    const std::optional<QByteArray> bytes = StrictBase64(line.toLatin1());
    if (!bytes || bytes->size() != 2 + kMinisignKeyIdBytes + kEd25519PublicKeyBytes ||
        line.size() != bytes->toBase64().size()) {
        problem = QStringLiteral("not a minisign public key (56 base64 characters)");
        return std::nullopt;
    }
    if (!bytes->startsWith(kAlgorithm)) {
        problem = QStringLiteral("not an Ed25519 minisign public key");
        return std::nullopt;
    }
    return MinisignPublicKey{bytes->sliced(2, kMinisignKeyIdBytes),
                             bytes->sliced(2 + kMinisignKeyIdBytes)};
}

std::optional<QList<MinisignPublicKey>> ParseMinisignPublicKeys(QStringView text,
                                                                QString& problem) {
    // Empty parts are kept, so a trailing ";" yields an empty line that fails to parse instead of
    // being ignored.
    const QList<QStringView> lines = text.split(u';');
    if (lines.size() > 2) {
        problem = QStringLiteral("more than two public keys");
        return std::nullopt;
    }
    QList<MinisignPublicKey> keys;
    for (const QStringView line : lines) {
        std::optional<MinisignPublicKey> key = ParseMinisignPublicKeyLine(line, problem);
        if (!key) {
            return std::nullopt;
        }
        // Looking at the front key is enough while two keys are the limit; a higher limit would
        // need a comparison with each earlier key. Ids must differ because a signature picks its
        // key by id.
        if (!keys.isEmpty() && keys.front().keyId == key->keyId) {
            problem =
                QStringLiteral("the key id %1 is given twice").arg(MinisignKeyIdText(key->keyId));
            return std::nullopt;
        }
        keys.append(std::move(*key));
    }
    return keys;
}

QByteArray MinisignPublicKeyFile(const MinisignPublicKey& key) {
    return kCommentPrefix + ("minisign public key " + MinisignKeyIdText(key.keyId)).toLatin1() +
           '\n' + MinisignPublicKeyLine(key).toLatin1() + '\n';
}

QByteArray MinisignSecretKeyFile(const MinisignSecretKey& key) {
    QByteArray secret;
    // Reserving the full 158 bytes up front keeps the appends from reallocating, which would leave
    // parts of the key in freed memory that the wipe below cannot reach.
    secret.reserve(kSecretKeyStructBytes);
    secret += kAlgorithm;
    secret += QByteArray(2, '\0');  // no key derivation: the key is not encrypted
    secret += kChecksumAlgorithm;
    // Salt, opslimit and memlimit, 48 bytes in all, serve only key derivation and stay zero.
    secret += QByteArray(kSaltBytes + 8 + 8, '\0');
    secret += key.keyId;
    secret += key.key.bytes();
    secret += SecretKeyChecksum(key.keyId, key.key.bytes());
    QByteArray encoded = secret.toBase64();
    QByteArray file = QByteArray(kCommentPrefix) + "minisign secret key, not encrypted\n";
    // Room for the key line and its line end, reserved before the secret text goes in, for the
    // same reason as above.
    file.reserve(file.size() + encoded.size() + 1);
    file += encoded;
    file += '\n';
    WipeSecretBytes(secret.data(), static_cast<std::size_t>(secret.size()));
    WipeSecretBytes(encoded.data(), static_cast<std::size_t>(encoded.size()));
    return file;
}

// Tries the checks from the outside in, so that problem names the first one that fails: file
// shape, algorithms, encryption, checksum, then the key's two halves. The general message is set
// first and stands for every failure without a message of its own.
std::optional<MinisignSecretKey> ParseMinisignSecretKeyFile(QByteArrayView bytes,
                                                            QString& problem) {
    QByteArrayView comment;
    QByteArrayView body;
    problem = QStringLiteral("not a minisign secret key file");
    if (bytes.size() > kSecretKeyFileLimit || !SplitKeyFile(bytes, comment, body)) {
        return std::nullopt;
    }
    std::optional<QByteArray> secret = StrictBase64(body);
    std::optional<MinisignSecretKey> key;
    if (secret && secret->size() == kSecretKeyStructBytes) {
        const QByteArrayView s(*secret);
        // The fields before the id take 2 + 2 + 2 + 32 + 16 = 54 bytes, so the id is at 54, the
        // secret key at 62 and the checksum at 126. These are views into secret and must not be
        // used after the wipe below.
        const QByteArrayView id = s.sliced(2 + 2 + 2 + kSaltBytes + 16, kMinisignKeyIdBytes);
        const QByteArrayView raw =
            s.sliced(2 + 2 + 2 + kSaltBytes + 16 + kMinisignKeyIdBytes, kEd25519SecretKeyBytes);
        // A checksum of all zeros is taken as absent, and the key then depends on the check of its
        // halves alone.
        const QByteArrayView checksum = s.last(kChecksumBytes);
        // The encryption test that follows gives its length explicitly, because a view made from a
        // literal ends at the first NUL and would be empty.
        if (!s.startsWith(kAlgorithm) || s.sliced(4, 2) != kChecksumAlgorithm) {
            problem = QStringLiteral("not an Ed25519 minisign secret key");
        } else if (s.sliced(2, 2) != QByteArrayView("\0\0", 2)) {
            problem = QStringLiteral(
                "the key is encrypted; make one without a password (minisign -G -W, or "
                "corvana-catalogue keygen)");
        } else if (checksum != QByteArray(kChecksumBytes, '\0') &&
                   checksum != SecretKeyChecksum(id, raw)) {
            problem = QStringLiteral("the key is damaged (its checksum differs)");
        } else if (std::optional<Ed25519SecretKey> ed = Ed25519SecretKey::FromBytes(raw)) {
            key = MinisignSecretKey{id.toByteArray(), std::move(*ed)};
            problem.clear();
        } else {
            problem = QStringLiteral("the key is damaged (its halves differ)");
        }
    }
    // Placed after the whole chain, so that accepted and refused keys alike are wiped; key holds
    // copies of its own by now.
    if (secret) {
        WipeSecretBytes(secret->data(), static_cast<std::size_t>(secret->size()));
    }
    return key;
}

}  // namespace corvana
