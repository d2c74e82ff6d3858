/*
 * Holds the signatures, fixed sizes and marker values of ZIP records, with helpers that move
 * little-endian numbers between byte buffers and integers. Reading works on spans and writing on
 * QByteArray, with Bytes as the bridge from one to the other. No helper checks bounds, so callers
 * compare offset plus width with the buffer's size first.
 */
#pragma once

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <span>

// The ZIP format's fixed records, as the member-range reader and assembler read and write them.
namespace corvana::zip {

inline constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
inline constexpr std::uint32_t kCentralEntrySignature = 0x02014b50;
inline constexpr std::uint32_t kEndSignature = 0x06054b50;
inline constexpr std::uint32_t kEnd64Signature = 0x06064b50;
inline constexpr std::uint32_t kEnd64LocatorSignature = 0x07064b50;
inline constexpr std::uint32_t kDataDescriptorSignature = 0x08074b50;

// Sizes of the fixed parts only; names, extra fields and comments follow them and are counted
// separately.
inline constexpr std::size_t kLocalHeaderSize = 30;
inline constexpr std::size_t kCentralEntrySize = 46;
inline constexpr std::size_t kEndSize = 22;
inline constexpr std::size_t kEnd64Size = 56;
inline constexpr std::size_t kEnd64LocatorSize = 20;
// Signature and CRC of 4 bytes each, then two zip64 sizes of 8 each: 4 + 4 + 8 + 8 = 24.
inline constexpr std::size_t kLargestDataDescriptor = 24;
inline constexpr std::size_t kLargestComment = 0xffff;
inline constexpr std::size_t kLargestExtra = 0xffff;

inline constexpr std::uint16_t kZip64ExtraId = 0x0001;
inline constexpr std::uint16_t kUnicodePathExtraId = 0x7075;
inline constexpr std::uint16_t kDataDescriptorFlag = 1 << 3;
inline constexpr std::uint16_t kStoredMethod = 0;
// In ZIP, a size, offset or count field with all bits set says that the real value stands in a
// zip64 record.
inline constexpr std::uint16_t kNo16 = 0xffff;
inline constexpr std::uint32_t kNo32 = 0xffffffff;

// Little-endian fields of bytes at an offset the caller has checked.
inline std::uint64_t Read(std::span<const unsigned char> bytes, std::size_t at, int width) {
    std::uint64_t value = 0;
    // Starts at the highest byte, so 50 4b 03 04 reads as 0x04034b50; width may be at most 8.
    for (int i = width - 1; i >= 0; --i) {
        value = (value << 8) | bytes[at + static_cast<std::size_t>(i)];
    }
    return value;
}
inline std::uint16_t Read16(std::span<const unsigned char> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(Read(bytes, at, 2));
}
inline std::uint32_t Read32(std::span<const unsigned char> bytes, std::size_t at) {
    return static_cast<std::uint32_t>(Read(bytes, at, 4));
}
inline std::uint64_t Read64(std::span<const unsigned char> bytes, std::size_t at) {
    return Read(bytes, at, 8);
}

inline void Put(QByteArray& out, std::uint64_t value, int width) {
    // Lowest byte first, and bits above width are dropped: 0x1234 with width 2 appends 34 12.
    for (int i = 0; i < width; ++i) {
        out.append(static_cast<char>((value >> (8 * i)) & 0xff));
    }
}
inline void Overwrite(QByteArray& out, qsizetype at, std::uint64_t value, int width) {
    // Replaces bytes in place, so at + width must not pass the end; the length stays as it was.
    for (int i = 0; i < width; ++i) {
        out[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
    }
}

inline std::span<const unsigned char> Bytes(const QByteArray& bytes) {
    // The span borrows the array's memory: it must not outlive the array or be used after the
    // array changes.
    return {reinterpret_cast<const unsigned char*>(bytes.constData()),
            static_cast<std::size_t>(bytes.size())};
}

}  // namespace corvana::zip
