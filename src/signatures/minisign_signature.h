#pragma once

#include "signatures/minisign_keys.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

namespace corvana {

// A signature file beyond this is not a signature.
inline constexpr qsizetype kMinisignSignatureLimit = 1024 * 1024;

// The bytes of a minisign signature file for message: the Ed25519 signature of its BLAKE2b-512
// (minisign's default, "ED"), the trusted comment (one line of printable text) and the global
// signature that binds the comment to it.
QByteArray SignMinisign(QByteArrayView message, const MinisignSecretKey& key,
                        const QString& trustedComment);

// What a signature file says of a message.
struct MinisignVerdict {
    bool valid = false;
    QString trustedComment;  // only when valid
    QString problem;         // why not, when not valid
};

// Checks a minisign signature file over message under any of the keys: valid only when the
// file is well formed (at most kMinisignSignatureLimit bytes), names one of the keys, and both
// its signature and its global signature verify. The legacy form that signs the message itself
// ("Ed") is refused: minisign has made the prehashed form by default since 0.8.
MinisignVerdict VerifyMinisign(QByteArrayView message, QByteArrayView signatureFile,
                               const QList<MinisignPublicKey>& keys);

}  // namespace corvana
