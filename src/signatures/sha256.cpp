/*
 * Computes SHA-256 digests through an OpenSSL context that each hasher owns from construction to
 * destruction. Any failure reported by the library becomes an exception, so a digest that is
 * returned is complete.
 */
#include "signatures/sha256.h"

#include "core/errors.h"

#include <openssl/evp.h>

namespace corvana {
namespace {

[[noreturn]] void HashFailed() {
    throw Exception(QStringLiteral("The SHA-256 library failed"));
}

void Start(EVP_MD_CTX* context) {
    if (EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1) {
        HashFailed();
    }
}

}  // namespace

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
    if (context_ == nullptr) {
        HashFailed();
    }
    Start(context_);
}

Sha256::~Sha256() {
    EVP_MD_CTX_free(context_);
}

void Sha256::add(QByteArrayView bytes) {
    // Empty input changes nothing, and skipping it keeps a null data pointer from reaching the
    // library.
    if (!bytes.isEmpty() &&
        EVP_DigestUpdate(context_, bytes.data(), static_cast<std::size_t>(bytes.size())) != 1) {
        HashFailed();
    }
}

QByteArray Sha256::finish() {
    QByteArray digest(kSha256Bytes, Qt::Uninitialized);
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(context_, reinterpret_cast<unsigned char*>(digest.data()), &size) != 1 ||
        size != kSha256Bytes) {
        HashFailed();
    }
    // A finalized context takes no more data until it is initialized again.
    Start(context_);
    return digest;
}

QByteArray Sha256::Of(QByteArrayView bytes) {
    Sha256 hasher;
    hasher.add(bytes);
    return hasher.finish();
}

}  // namespace corvana
