/*
 * Writes a small PE file byte by byte, without any toolchain. WritePeImage() fills a zeroed buffer
 * of two 0x200-byte blocks, headers first and then one resource section, and notes the offset of
 * each structure in the layout as it goes. Later offsets are derived from earlier ones, so the
 * order of the assignments matters. Fields that are not written stay zero.
 */
#include "support/pe_writer.h"

namespace corvana::testing {

namespace {

constexpr qsizetype kFileAlignment = 0x200;
constexpr std::uint32_t kSectionRva = 0x1000;
// Set in an entry's offset, this bit means that it leads to another directory; without it the
// offset leads to a data entry.
constexpr std::uint32_t kSubdirectory = 0x80000000u;
// The array includes the terminating zero, which belongs to the stored key: 16 characters, 32
// bytes.
constexpr char16_t kVersionKey[] = u"VS_VERSION_INFO";

// A directory is a 16-byte header, with the count of id entries at 14, followed by 8-byte entries.
// With one entry it takes 0x18 bytes, the spacing used for the three directories below.
void PutDirectory(QByteArray& image, qsizetype at, std::uint32_t name, std::uint32_t offset) {
    PutU16(image, at + 14, 1);  // one id entry
    PutU32(image, at + 16, name);
    PutU32(image, at + 20, offset);
}

}  // namespace

// The bytes must already exist: the store does not grow the image.
void PutU16(QByteArray& image, qsizetype offset, std::uint16_t value) {
    image[offset] = static_cast<char>(value & 0xFF);
    image[offset + 1] = static_cast<char>(value >> 8);
}

void PutU32(QByteArray& image, qsizetype offset, std::uint32_t value) {
    PutU16(image, offset, static_cast<std::uint16_t>(value & 0xFFFF));
    PutU16(image, offset + 2, static_cast<std::uint16_t>(value >> 16));
}

PeImage WritePeImage(const PeImageOptions& options) {
    PeImage result;
    PeImageLayout& l = result.layout;
    QByteArray& image = result.bytes;
    image = QByteArray(2 * kFileAlignment, '\0');

    PutU16(image, 0, 0x5A4D);  // "MZ"
    l.peHeader = 0x40;
    PutU32(image, 0x3C, static_cast<std::uint32_t>(l.peHeader));
    PutU32(image, l.peHeader, 0x00004550);

    l.coffHeader = l.peHeader + 4;
    // Fixed fields plus 16 data directories of 8 bytes: 112 + 128 = 0xF0 for PE32+, 96 + 128 =
    // 0xE0 for PE32.
    const std::uint16_t optionalSize = options.pe32Plus ? 0xF0 : 0xE0;
    PutU16(image, l.coffHeader, options.pe32Plus ? 0x8664 : 0x014C);
    PutU16(image, l.coffHeader + 2, 1);
    PutU16(image, l.coffHeader + 16, optionalSize);
    PutU16(image, l.coffHeader + 18, 0x2102);  // DLL, executable, 32-bit words

    l.optionalHeader = l.coffHeader + 20;
    const qsizetype o = l.optionalHeader;
    PutU16(image, o, options.pe32Plus ? 0x20B : 0x10B);
    // The fields from here to the subsystem lie at the same offsets in both formats.
    PutU32(image, o + 32, 0x1000);  // SectionAlignment
    PutU32(image, o + 36, kFileAlignment);
    PutU32(image, o + 56, 0x2000);  // SizeOfImage
    PutU32(image, o + 60, kFileAlignment);
    PutU16(image, o + 68, 2);  // GUI subsystem
    // PE32+ stores the four stack and heap sizes in 8 bytes instead of 4, which moves this count
    // 16 bytes further on.
    l.rvaCount = o + (options.pe32Plus ? 108 : 92);
    PutU32(image, l.rvaCount, 16);
    l.resourceDirectory = l.rvaCount + 4 + 2 * 8;

    l.sectionTable = o + optionalSize;
    l.resources = kFileAlignment;
    l.resourcesRva = kSectionRva;
    // Replaces six bytes by six, so the image keeps its size and nothing behind the name moves.
    image.replace(l.sectionTable, 6, ".rsrc\0", 6);

    // Resource section: root -> type 16 -> name 1 -> language 0x409 -> data entry -> block.
    l.rootDirectory = l.resources;
    l.typeDirectory = l.resources + 0x18;
    l.nameDirectory = l.resources + 0x30;
    l.dataEntry = l.resources + 0x48;
    l.versionBlock = l.resources + 0x58;
    // Offsets inside the resource tree count from the start of the section, not of the file.
    const auto rel = [&](qsizetype at) { return static_cast<std::uint32_t>(at - l.resources); };
    PutDirectory(image, l.rootDirectory, 16, kSubdirectory | rel(l.typeDirectory));
    PutDirectory(image, l.typeDirectory, 1, kSubdirectory | rel(l.nameDirectory));
    PutDirectory(image, l.nameDirectory, 0x409, rel(l.dataEntry));

    // The key follows three 16-bit header fields, and the fixed info must start on a 4-byte
    // boundary: 0x258 + 6 + 32 = 0x27E, rounded up to 0x280. The block then ends at 0x2B4 and is
    // 0x5C bytes long.
    const qsizetype keyEnd = l.versionBlock + 6 + static_cast<qsizetype>(sizeof kVersionKey);
    l.fixedFileInfo = (keyEnd + 3) & ~qsizetype{3};
    l.versionBlockEnd = l.fixedFileInfo + 52;
    const auto blockSize = static_cast<std::uint16_t>(l.versionBlockEnd - l.versionBlock);
    // Unlike the directory offsets, a data entry holds an RVA, here 0x1000 + 0x58 = 0x1058.
    PutU32(image, l.dataEntry, kSectionRva + rel(l.versionBlock));
    PutU32(image, l.dataEntry + 4, blockSize);
    PutU16(image, l.versionBlock, blockSize);
    PutU16(image, l.versionBlock + 2, 52);
    for (qsizetype i = 0; i < static_cast<qsizetype>(std::size(kVersionKey)); ++i) {
        PutU16(image, l.versionBlock + 6 + 2 * i, kVersionKey[i]);
    }
    const qsizetype f = l.fixedFileInfo;
    PutU32(image, f, 0xFEEF04BD);
    PutU32(image, f + 4, 0x00010000);
    PutU32(image, f + 8, options.fileVersionMS);
    PutU32(image, f + 12, options.fileVersionLS);
    PutU32(image, f + 16, options.productVersionMS);
    PutU32(image, f + 20, options.productVersionLS);

    // The bytes really used, 0x2B4 - 0x200 = 0xB4, go into the directory size and VirtualSize; the
    // raw size is the whole padded block.
    const std::uint32_t used = rel(l.versionBlockEnd);
    PutU32(image, l.resourceDirectory, kSectionRva);
    PutU32(image, l.resourceDirectory + 4, used);
    PutU32(image, l.sectionTable + 8, used);  // VirtualSize
    PutU32(image, l.sectionTable + 12, kSectionRva);
    PutU32(image, l.sectionTable + 16, kFileAlignment);
    PutU32(image, l.sectionTable + 20, static_cast<std::uint32_t>(l.resources));
    PutU32(image, l.sectionTable + 36, 0x40000040);  // initialised data, readable
    return result;
}

}  // namespace corvana::testing
