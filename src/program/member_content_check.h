#pragma once

#include <QString>

#include <cstdint>
#include <span>

namespace corvana {

// What a row of the update table says a new file must be: its size (column 7) and byte sum
// (column 8); an empty column is a mismatch, as nothing would then prove the content. The byte
// sum is taken from the bytes as they are written, so the file is never read back.
class MemberContentCheck {
public:
    MemberContentCheck(const QString& sizeColumn, const QString& checksumColumn);

    // A new member begins: its sum starts from 0.
    void start() { sum_ = 0; }
    // The next bytes of the member being written.
    void add(std::span<const unsigned char> bytes);
    // Empty when the member of the given size and the bytes added agree with the row; else
    // says which of the two differs and how.
    QString verdict(std::uint64_t size) const;
    // Empty when a member of the given size may agree with the row; else says how it differs.
    QString sizeVerdict(std::uint64_t size) const;

private:
    QString sizeColumn_;
    QString checksumColumn_;
    std::uint64_t sum_ = 0;
};

}  // namespace corvana
