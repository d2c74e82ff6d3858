#pragma once

#include "signatures/ed25519_signature.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>

namespace corvana {

// Size of a minisign key id, in bytes.
inline constexpr qsizetype kMinisignKeyIdBytes = 8;

// A minisign public key: its 8-byte id (which signatures name) and its Ed25519 key.
struct MinisignPublicKey {
    QByteArray keyId;
    QByteArray key;
};

// A minisign secret key, unencrypted: its id and its Ed25519 key.
struct MinisignSecretKey {
    QByteArray keyId;
    Ed25519SecretKey key;

    // A fresh key with a random id, from the system's random source.
    static MinisignSecretKey Generate();
    // The public key that verifies this key's signatures.
    MinisignPublicKey publicKey() const;
};

// The key id as minisign shows it: 16 upper-case hex digits of the id read as a little-endian
// number.
QString MinisignKeyIdText(QByteArrayView keyId);

// The public key's base64 line (56 characters), as `minisign -P` and the build setting take it.
QString MinisignPublicKeyLine(const MinisignPublicKey& key);

// A public key from its base64 line (nothing around it); nullopt with the reason in problem.
std::optional<MinisignPublicKey> ParseMinisignPublicKeyLine(QStringView line, QString& problem);

// One or two public keys, base64 lines separated by ";" (the build setting); nullopt with the
// reason in problem for any other text, a third key or a key id given twice.
std::optional<QList<MinisignPublicKey>> ParseMinisignPublicKeys(QStringView text, QString& problem);

// A minisign public key file: "untrusted comment: minisign public key ID" and the base64 line.
QByteArray MinisignPublicKeyFile(const MinisignPublicKey& key);

// The bytes of an unencrypted minisign secret key file (as `minisign -G -W` writes it); the
// caller wipes its copy.
QByteArray MinisignSecretKeyFile(const MinisignSecretKey& key);

// The key from an unencrypted minisign secret key file of at most 4 KiB; nullopt with the
// reason in problem for an encrypted key, another algorithm, a damaged or inconsistent key.
std::optional<MinisignSecretKey> ParseMinisignSecretKeyFile(QByteArrayView bytes, QString& problem);

// The base64 text of bytes, only when it is their one canonical encoding; nullopt otherwise.
std::optional<QByteArray> StrictBase64(QByteArrayView text);

}  // namespace corvana
