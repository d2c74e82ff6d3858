// SHA-256 against the published test vectors and Qt's own implementation.
#include "signatures/sha256.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

namespace corvana {
namespace {

TEST(Sha256, KnownVectors) {
    EXPECT_EQ(Sha256::Of("").toHex(),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Sha256::Of("abc").toHex(),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Sha256, PiecesGiveTheDigestOfTheWholeAndFinishStartsAgain) {
    QByteArray bytes;
    for (int i = 0; i < 300'000; ++i) {
        bytes.append(static_cast<char>(i * 7 + i / 251));
    }
    Sha256 hasher;
    // Pieces of uneven sizes, across the 64-byte blocks.
    for (qsizetype at = 0, piece = 1; at < bytes.size();
         at += piece, piece = piece * 3 % 9973 + 1) {
        hasher.add(QByteArrayView(bytes).sliced(at, std::min(piece, bytes.size() - at)));
    }
    EXPECT_EQ(hasher.finish(), QCryptographicHash::hash(bytes, QCryptographicHash::Sha256));
    hasher.add("abc");
    EXPECT_EQ(hasher.finish(), Sha256::Of("abc"));
}

}  // namespace
}  // namespace corvana
