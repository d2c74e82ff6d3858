/*
 * Makes, loads and uses Ed25519 keys through libsodium. A key comes from Generate or FromBytes;
 * sign then makes detached signatures, which VerifyEd25519 checks with the public half. These four
 * start the library themselves, so a caller needs no set-up call.
 */
#include "signatures/ed25519_signature.h"

#include "core/errors.h"

#include <sodium.h>

#include <cstring>

namespace corvana {
namespace {

void InitSodium() {
    // Safe to call more than once; fails only when no random source can be opened.
    if (sodium_init() < 0) {
        throw Exception(QStringLiteral("The signature library cannot start"));
    }
}

const unsigned char* Bytes(QByteArrayView view) {
    return reinterpret_cast<const unsigned char*>(view.data());
}

}  // namespace

Ed25519SecretKey::Ed25519SecretKey() = default;

Ed25519SecretKey::~Ed25519SecretKey() {
    sodium_memzero(key_.data(), key_.size());
}

// The bytes are copied, not handed over, so the source must be wiped or the secret would exist
// twice.
Ed25519SecretKey::Ed25519SecretKey(Ed25519SecretKey&& other) noexcept : key_(other.key_) {
    sodium_memzero(other.key_.data(), other.key_.size());
}

Ed25519SecretKey& Ed25519SecretKey::operator=(Ed25519SecretKey&& other) noexcept {
    // Without this test, assigning a key to itself would wipe it.
    if (this != &other) {
        key_ = other.key_;
        sodium_memzero(other.key_.data(), other.key_.size());
    }
    return *this;
}

Ed25519SecretKey Ed25519SecretKey::Generate() {
    InitSodium();
    Ed25519SecretKey key;
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    crypto_sign_keypair(publicKey, key.key_.data());
    return key;
}

std::optional<Ed25519SecretKey> Ed25519SecretKey::FromBytes(QByteArrayView bytes) {
    if (bytes.size() != kEd25519SecretKeyBytes) {
        return std::nullopt;
    }
    InitSodium();
    // The public half must be the one the seed gives, or signatures would not verify.
    Ed25519SecretKey key;
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    crypto_sign_seed_keypair(publicKey, key.key_.data(), Bytes(bytes));
    // The key is the 32-byte seed followed by the 32-byte public key, so a mismatch can only lie
    // in the second half. sodium_memcmp takes the same time wherever the bytes differ.
    if (sodium_memcmp(key.key_.data(), Bytes(bytes), key.key_.size()) != 0) {
        return std::nullopt;
    }
    return key;
}

// The view borrows the key's own storage: it must not outlive the key, and it reads zeros once the
// key has been moved from.
QByteArrayView Ed25519SecretKey::bytes() const {
    return {reinterpret_cast<const char*>(key_.data()), static_cast<qsizetype>(key_.size())};
}

QByteArray Ed25519SecretKey::publicKey() const {
    QByteArray publicKey(kEd25519PublicKeyBytes, Qt::Uninitialized);
    crypto_sign_ed25519_sk_to_pk(reinterpret_cast<unsigned char*>(publicKey.data()), key_.data());
    return publicKey;
}

QByteArray Ed25519SecretKey::sign(QByteArrayView message) const {
    InitSodium();
    QByteArray signature(kEd25519SignatureBytes, Qt::Uninitialized);
    crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                         Bytes(message), static_cast<unsigned long long>(message.size()),
                         key_.data());
    return signature;
}

bool VerifyEd25519(QByteArrayView message, QByteArrayView signature, QByteArrayView publicKey) {
    // libsodium takes both pointers without lengths and reads fixed sizes, so a shorter input must
    // be turned away before the call.
    if (signature.size() != kEd25519SignatureBytes || publicKey.size() != kEd25519PublicKeyBytes) {
        return false;
    }
    InitSodium();
    return crypto_sign_verify_detached(Bytes(signature), Bytes(message),
                                       static_cast<unsigned long long>(message.size()),
                                       Bytes(publicKey)) == 0;
}

void WipeSecretBytes(void* bytes, std::size_t size) {
    // Unlike a plain memset, this is not dropped by the optimiser when the memory is not read
    // again.
    sodium_memzero(bytes, size);
}

}  // namespace corvana
