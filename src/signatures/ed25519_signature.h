#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <array>
#include <cstddef>
#include <optional>

namespace corvana {

// Sizes of Ed25519 keys and detached signatures, in bytes.
inline constexpr qsizetype kEd25519PublicKeyBytes = 32;
inline constexpr qsizetype kEd25519SecretKeyBytes = 64;
inline constexpr qsizetype kEd25519SignatureBytes = 64;

// An Ed25519 secret key (seed and public half, libsodium's form); wiped when it goes.
class Ed25519SecretKey {
public:
    Ed25519SecretKey();
    ~Ed25519SecretKey();
    Ed25519SecretKey(const Ed25519SecretKey&) = delete;
    Ed25519SecretKey& operator=(const Ed25519SecretKey&) = delete;

    // A fresh key pair from the system's random source.
    static Ed25519SecretKey Generate();
    // The key from its 64 bytes; nullopt when they are not a consistent Ed25519 secret key.
    static std::optional<Ed25519SecretKey> FromBytes(QByteArrayView bytes);

    // The 64 bytes, for writing the key file; the caller wipes its copy.
    QByteArrayView bytes() const;
    // The 32-byte public key.
    QByteArray publicKey() const;
    // The 64-byte detached signature of message.
    QByteArray sign(QByteArrayView message) const;

    Ed25519SecretKey(Ed25519SecretKey&& other) noexcept;
    Ed25519SecretKey& operator=(Ed25519SecretKey&& other) noexcept;

private:
    std::array<unsigned char, kEd25519SecretKeyBytes> key_{};
};

// True when signature is a valid detached Ed25519 signature of message under publicKey; false
// for any wrong size.
bool VerifyEd25519(QByteArrayView message, QByteArrayView signature, QByteArrayView publicKey);

// Overwrites the bytes with zeros in a way the compiler keeps (for copies of secrets).
void WipeSecretBytes(void* bytes, std::size_t size);

}  // namespace corvana
