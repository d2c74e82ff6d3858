/*
 * Writes and checks minisign signature files, which have four lines: a free comment, the
 * signature, the trusted comment and a global signature. The message is hashed first and the
 * digest is signed; the global signature then covers that signature followed by the trusted
 * comment's bytes. Verification goes from cheap checks of size and shape to the choice of a key by
 * id and last to the two signature checks. The trusted comment is handed out only after both have
 * passed. A bad file gives a verdict with a reason, while a bad comment given for signing throws.
 */
#include "signatures/minisign_signature.h"

#include "core/errors.h"

#include <QStringDecoder>

#include <sodium.h>

#include <optional>

namespace corvana {
namespace {

// The two markers differ only in the case of the second letter, so comparisons must stay
// case-sensitive.
constexpr char kPrehashedAlgorithm[] = "ED";
constexpr char kLegacyAlgorithm[] = "Ed";
constexpr char kCommentPrefix[] = "untrusted comment: ";
constexpr char kTrustedPrefix[] = "trusted comment: ";
// Both limits count the whole line, prefix included.
constexpr qsizetype kCommentLimit = 1024;
constexpr qsizetype kTrustedCommentLimit = 8192;
constexpr qsizetype kBlake2bBytes = 64;

const unsigned char* Bytes(QByteArrayView view) {
    return reinterpret_cast<const unsigned char*>(view.data());
}

QByteArray Blake2b512(QByteArrayView message) {
    QByteArray digest(kBlake2bBytes, Qt::Uninitialized);
    crypto_generichash(reinterpret_cast<unsigned char*>(digest.data()), kBlake2bBytes,
                       Bytes(message), static_cast<unsigned long long>(message.size()), nullptr, 0);
    return digest;
}

bool Verify(QByteArrayView message, QByteArrayView signature, QByteArrayView key) {
    return VerifyEd25519(message, signature, key);
}

// The four lines of a signature file, without their ends; nothing but a line end may follow.
bool SplitLines(QByteArrayView bytes, QByteArrayView (&lines)[4]) {
    // Each turn takes one line off the front of bytes. When the text runs out, the remaining lines
    // become empty, and the caller's prefix and size checks refuse them.
    for (QByteArrayView& line : lines) {
        const qsizetype end = bytes.indexOf('\n');
        line = end < 0 ? bytes : bytes.first(end);
        bytes = end < 0 ? QByteArrayView() : bytes.sliced(end + 1);
        if (line.endsWith('\r')) {
            line.chop(1);
        }
    }
    return bytes.isEmpty();
}

// Printable UTF-8 without control characters (a tab is allowed), as one line needs.
std::optional<QString> CommentText(QByteArrayView bytes) {
    // Stateless makes a sequence cut off at the end count as an error instead of being held back
    // for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    // Line feeds and carriage returns are control characters too, so refusing them keeps a comment
    // from adding lines to the file.
    for (const QChar c : text) {
        if ((c.category() == QChar::Other_Control && c != u'\t') || c == u'\x7f') {
            return std::nullopt;
        }
    }
    return text;
}

MinisignVerdict Refused(const QString& problem) {
    return {false, {}, problem};
}

}  // namespace

// The comment is checked before anything is signed. The 32 bytes held back from the limit cover
// the 17-byte prefix: a comment of 8160 bytes makes a line of 8177, which VerifyMinisign still
// accepts.
QByteArray SignMinisign(QByteArrayView message, const MinisignSecretKey& key,
                        const QString& trustedComment) {
    const QByteArray comment = trustedComment.toUtf8();
    if (!CommentText(comment) || comment.size() > kTrustedCommentLimit - 32) {
        throw Exception(QStringLiteral("The trusted comment is not one line of text"));
    }
    const QByteArray signature = key.key.sign(Blake2b512(message));
    // Covers the 64 raw signature bytes and the comment without its prefix or line end;
    // VerifyMinisign has to rebuild exactly these bytes.
    const QByteArray global = key.key.sign(signature + comment);
    // The second line encodes 2 + 8 + 64 = 74 bytes, the size VerifyMinisign demands.
    return QByteArray(kCommentPrefix) + "signature from corvana-catalogue secret key " +
           MinisignKeyIdText(key.keyId).toLatin1() + '\n' +
           (kPrehashedAlgorithm + key.keyId + signature).toBase64() + '\n' + kTrustedPrefix +
           comment + '\n' + global.toBase64() + '\n';
}

MinisignVerdict VerifyMinisign(QByteArrayView message, QByteArrayView signatureFile,
                               const QList<MinisignPublicKey>& keys) {
    // Tested first, so that an oversized file is neither searched for lines nor decoded.
    if (signatureFile.size() > kMinisignSignatureLimit) {
        return Refused(QStringLiteral("the signature file is larger than 1 MiB"));
    }
    QByteArrayView lines[4];
    if (!SplitLines(signatureFile, lines) || !lines[0].startsWith(kCommentPrefix) ||
        lines[0].size() > kCommentLimit || !lines[2].startsWith(kTrustedPrefix) ||
        lines[2].size() > kTrustedCommentLimit) {
        return Refused(QStringLiteral("not a minisign signature file"));
    }
    const std::optional<QByteArray> signature = StrictBase64(lines[1]);
    const std::optional<QByteArray> global = StrictBase64(lines[3]);
    const qsizetype signatureStructBytes = 2 + kMinisignKeyIdBytes + kEd25519SignatureBytes;
    if (!signature || signature->size() != signatureStructBytes || !global ||
        global->size() != kEd25519SignatureBytes) {
        return Refused(QStringLiteral("not a minisign signature file"));
    }
    const QByteArrayView algorithm = QByteArrayView(*signature).first(2);
    // Told apart from unknown algorithms so that the message can say how to sign again.
    if (algorithm == kLegacyAlgorithm) {
        return Refused(
            QStringLiteral("a legacy signature of the whole file; sign with minisign's "
                           "default (prehashed) form"));
    }
    if (algorithm != kPrehashedAlgorithm) {
        return Refused(QStringLiteral("an unknown signature algorithm"));
    }
    const QByteArrayView keyId = QByteArrayView(*signature).sliced(2, kMinisignKeyIdBytes);
    const MinisignPublicKey* key = nullptr;
    // The id only selects which key to try; the signature checks below decide. Should the list
    // repeat an id, the last key with it is used.
    for (const MinisignPublicKey& candidate : keys) {
        if (candidate.keyId == keyId) {
            key = &candidate;
        }
    }
    if (key == nullptr) {
        return Refused(QStringLiteral("signed with the key %1, which is not trusted here")
                           .arg(MinisignKeyIdText(keyId)));
    }
    // sizeof counts the terminating NUL, so 18 - 1 = 17 bytes are skipped.
    const QByteArrayView trusted = lines[2].sliced(sizeof kTrustedPrefix - 1);
    const std::optional<QString> trustedText = CommentText(trusted);
    const QByteArrayView edSignature = QByteArrayView(*signature).last(kEd25519SignatureBytes);
    if (!trustedText) {
        return Refused(QStringLiteral("the trusted comment is not printable text"));
    }
    if (!Verify(Blake2b512(message), edSignature, key->key)) {
        return Refused(QStringLiteral("the signature does not match the file"));
    }
    // Uses the comment's raw bytes from the file, not the decoded text, since those are what was
    // signed.
    if (!Verify(edSignature.toByteArray() + trusted.toByteArray(), *global, key->key)) {
        return Refused(QStringLiteral("the trusted comment's signature does not verify"));
    }
    return {true, *trustedText, {}};
}

}  // namespace corvana
