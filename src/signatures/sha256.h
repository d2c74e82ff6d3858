#pragma once

#include <QByteArray>
#include <QByteArrayView>

struct evp_md_ctx_st;

namespace corvana {

// Size of a SHA-256 digest, in bytes.
inline constexpr qsizetype kSha256Bytes = 32;

// SHA-256 over bytes given piece by piece, from OpenSSL's libcrypto (which uses the processor's
// SHA instructions where it has them).
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    // Adds the bytes to the digest.
    void add(QByteArrayView bytes);
    // The 32-byte digest of everything added; the hasher then starts again, empty.
    QByteArray finish();

    // The digest of bytes in one call.
    static QByteArray Of(QByteArrayView bytes);

private:
    evp_md_ctx_st* context_;
};

}  // namespace corvana
