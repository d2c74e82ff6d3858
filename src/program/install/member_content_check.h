#pragma once

#include "catalogue_page/release_manifest_format.h"
#include "signatures/sha256.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <span>

namespace corvana {

// What a row of the update table says a new file must be: its size (column 7) and byte sum
// (column 8); an empty column is a mismatch, as nothing would then prove the content. With the
// signed release's line for the file, also its size and SHA-256, which a byte sum cannot stand
// in for (two bytes swapped keep the sum). Both are taken from the bytes as they are written,
// so the file is never read back.
class MemberContentCheck {
public:
    MemberContentCheck(const QString& sizeColumn, const QString& checksumColumn,
                       std::optional<ReleaseItem> release = std::nullopt);

    // A new member begins: its sum and digest start from nothing.
    void start();
    // The next bytes of the member being written.
    void add(std::span<const unsigned char> bytes);
    // None when the member of the given size and the bytes added agree with the row (and the
    // release's line, which is judged first and alone); else says what differs and how.
    std::optional<QString> verdict(std::uint64_t size);
    // None when a member of the given size may agree with the row (and the release's line);
    // else says how it differs.
    std::optional<QString> sizeVerdict(std::uint64_t size) const;

private:
    QString sizeColumn_;
    QString checksumColumn_;
    std::optional<ReleaseItem> release_;
    std::uint64_t sum_ = 0;
    Sha256 digest_;
};

}  // namespace corvana
