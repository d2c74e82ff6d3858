/*
 * Finds the fixed version numbers in a Windows module without loading it whole. The finder checks
 * the DOS, PE and optional headers, locates the resource directory, walks its type, name and
 * language levels, and then reads the version block that the last level points to. readHeaders has
 * to succeed first, because it fills in the section table and resource bounds that the later steps
 * use. Bytes come through a ByteSource, either a buffer or an open file, and a step that meets a
 * missing or inconsistent piece ends the search with nullopt.
 */
#include "pe/pe_version_reader.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <cstring>

namespace corvana {

namespace {

constexpr std::uint32_t kPeSignature = 0x00004550;  // "PE\0\0"
constexpr std::uint16_t kDosMagic = 0x5A4D;         // "MZ"
constexpr std::uint16_t kPe32Magic = 0x10B;
constexpr std::uint16_t kPe32PlusMagic = 0x20B;
constexpr std::uint32_t kResourceDirectoryIndex = 2;
constexpr std::uint32_t kRtVersion = 16;
constexpr std::uint32_t kHighBit = 0x80000000u;
constexpr std::uint32_t kFixedFileInfoSignature = 0xFEEF04BDu;
constexpr std::size_t kFixedFileInfoSize = 52;
constexpr std::size_t kSectionHeaderSize = 40;
constexpr std::size_t kResourceDirectorySize = 16;
constexpr std::size_t kResourceEntrySize = 8;
constexpr std::size_t kResourceDataEntrySize = 16;
constexpr char16_t kVersionKey[] = u"VS_VERSION_INFO";
constexpr std::size_t kVersionKeyChars = std::size(kVersionKey);  // with its terminator

// Assembled byte by byte, so the result depends neither on the host's byte order nor on the
// alignment of p.
std::uint16_t U16(const std::byte* p) {
    return static_cast<std::uint16_t>(std::to_integer<unsigned>(p[0]) |
                                      std::to_integer<unsigned>(p[1]) << 8);
}

std::uint32_t U32(const std::byte* p) {
    return static_cast<std::uint32_t>(U16(p)) | static_cast<std::uint32_t>(U16(p + 2)) << 16;
}

struct Section {
    std::uint32_t virtualAddress = 0;
    std::uint32_t virtualSize = 0;
    std::uint32_t rawSize = 0;
    std::uint32_t rawOffset = 0;
};

// Bytes of a section that the file holds; a virtual size below the raw size ends them early.
std::uint64_t ExtentOf(const Section& s) {
    // A virtual size of 0 counts as not given: sizes 0x1F0 virtual and 0x200 raw give 0x1F0, while
    // 0 and 0x200 give 0x200.
    return s.virtualSize != 0 && s.virtualSize < s.rawSize ? s.virtualSize : s.rawSize;
}

// Reads little-endian pieces of a module; every read is checked against the source's size.
class Reader {
public:
    explicit Reader(ByteSource& source) : source_(source) {}

    template <std::size_t N>
    std::optional<std::array<std::byte, N>> bytes(std::uint64_t offset) {
        std::array<std::byte, N> out{};
        // The offset is compared first, so the subtraction cannot wrap. With 10 bytes available, 4
        // bytes at offset 8 fail because only 2 remain.
        if (offset > source_.size() || source_.size() - offset < N || !source_.read(offset, out)) {
            return std::nullopt;
        }
        return out;
    }

    std::optional<std::uint16_t> u16(std::uint64_t offset) {
        const auto b = bytes<2>(offset);
        return b ? std::optional(U16(b->data())) : std::nullopt;
    }

    std::optional<std::uint32_t> u32(std::uint64_t offset) {
        const auto b = bytes<4>(offset);
        return b ? std::optional(U32(b->data())) : std::nullopt;
    }

private:
    ByteSource& source_;
};

// Performs one search over one source. The directory offsets passed between its methods are
// relative to the start of the resource directory, while fileOffsetOf takes an address as the
// loaded module would see it.
class VersionResourceFinder {
public:
    explicit VersionResourceFinder(ByteSource& source) : source_(source), reader_(source) {}

    std::optional<FixedFileVersion> find() {
        if (!readHeaders()) {
            return std::nullopt;
        }
        // Offset 0 is the root directory, whose entries stand for resource types.
        const auto typeDirectory = subdirectoryOf(0, kRtVersion);
        if (!typeDirectory) {
            return std::nullopt;
        }
        const auto nameDirectory = subdirectoryOf(*typeDirectory, std::nullopt);
        if (!nameDirectory) {
            return std::nullopt;
        }
        const auto dataEntry = dataEntryOf(*nameDirectory);
        if (!dataEntry) {
            return std::nullopt;
        }
        return fixedInfoOf(*dataEntry);
    }

private:
    bool readHeaders() {
        // Comparing the optional directly also covers a failed read, since an empty optional never
        // equals a number.
        if (reader_.u16(0) != kDosMagic) {
            return false;
        }
        const auto peOffset = reader_.u32(0x3C);
        if (!peOffset || reader_.u32(*peOffset) != kPeSignature) {
            return false;
        }
        const std::uint64_t coff = std::uint64_t{*peOffset} + 4;
        const auto header = reader_.bytes<20>(coff);
        if (!header) {
            return false;
        }
        const std::uint16_t sectionCount = U16(header->data() + 2);
        const std::uint16_t optionalSize = U16(header->data() + 16);
        const std::uint64_t optional = coff + 20;
        if (!readResourceDirectoryEntry(optional, optionalSize)) {
            return false;
        }
        // The section table follows the optional header at its declared size, not at the size its
        // format would suggest.
        sectionTable_ = optional + optionalSize;
        sectionCount_ = sectionCount;
        // The whole table has to fit in the source: with 100 bytes after its start, 2 sections of
        // 40 bytes pass and 3 do not.
        if (source_.size() < sectionTable_ ||
            (source_.size() - sectionTable_) / kSectionHeaderSize < sectionCount_) {
            return false;
        }
        if (resourceRva_ == 0 || resourceSize_ < kResourceDirectorySize) {
            return false;
        }
        // The directories are walked inside this one mapping: no section scan per entry.
        const auto section = sectionHolding(resourceRva_, kResourceDirectorySize);
        if (!section) {
            return false;
        }
        const std::uint64_t start = resourceRva_ - section->virtualAddress;
        resourceFileOffset_ = section->rawOffset + start;
        // The declared size is cut to what the section holds from here on. With an extent of 0x400
        // and a start of 0x100, a declared 0x1000 becomes 0x300. sectionHolding made sure that
        // start lies below the extent.
        resourceSize_ = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(resourceSize_, ExtentOf(*section) - start));
        return true;
    }

    // The magic number selects the layout: the count of data directories sits at 92 in PE32 and at
    // 108 in PE32+, with the 8-byte entries right after it.
    bool readResourceDirectoryEntry(std::uint64_t optional, std::uint16_t optionalSize) {
        const auto magic = reader_.u16(optional);
        std::uint32_t countOffset = 0;
        if (magic == kPe32Magic) {
            countOffset = 92;
        } else if (magic == kPe32PlusMagic) {
            countOffset = 108;
        } else {
            return false;
        }
        // For PE32 this is 92 + 4 + 16 = 112, so the optional header must be at least 120 bytes
        // long; for PE32+ the figures are 128 and 136.
        const std::uint32_t directoryOffset = countOffset + 4 + kResourceDirectoryIndex * 8;
        if (directoryOffset + 8 > optionalSize) {
            return false;
        }
        const auto count = reader_.u32(optional + countOffset);
        if (!count || *count <= kResourceDirectoryIndex) {
            return false;
        }
        const auto entry = reader_.bytes<8>(optional + directoryOffset);
        if (!entry) {
            return false;
        }
        resourceRva_ = U32(entry->data());
        resourceSize_ = U32(entry->data() + 4);
        return true;
    }

    // The section whose raw data holds size bytes at rva.
    std::optional<Section> sectionHolding(std::uint32_t rva, std::uint32_t size) {
        for (std::uint32_t i = 0; i < sectionCount_; ++i) {
            const auto raw =
                reader_.bytes<kSectionHeaderSize>(sectionTable_ + i * kSectionHeaderSize);
            if (!raw) {
                return std::nullopt;
            }
            // The header stores the virtual size at 8 before the address at 12, so the reads are
            // swapped to match the order of Section's fields.
            const Section s{U32(raw->data() + 12), U32(raw->data() + 8), U32(raw->data() + 16),
                            U32(raw->data() + 20)};
            // Skipping sections that start above rva keeps the subtraction below from wrapping.
            if (rva < s.virtualAddress) {
                continue;
            }
            const std::uint64_t start = rva - s.virtualAddress;
            const std::uint64_t extent = ExtentOf(s);
            if (start < extent && extent - start >= size) {
                return s;
            }
        }
        return std::nullopt;
    }

    // Turns an address into a file position: with a section at 0x5000 and raw data at 0x2000, rva
    // 0x5120 gives 0x2120. The section is searched anew, since the version data need not share the
    // one with the directories.
    std::optional<std::uint64_t> fileOffsetOf(std::uint32_t rva, std::uint32_t size) {
        const auto s = sectionHolding(rva, size);
        if (!s) {
            return std::nullopt;
        }
        return std::uint64_t{s->rawOffset} + (rva - s->virtualAddress);
    }

    // Bytes at an offset into the resource section, checked against its declared size.
    std::optional<std::uint64_t> resourceOffsetOf(std::uint32_t offset, std::uint32_t size) {
        if (offset > resourceSize_ || resourceSize_ - offset < size) {
            return std::nullopt;
        }
        return resourceFileOffset_ + offset;
    }

    // The subdirectory of the entry with wantedId, or of the first entry when none is wanted.
    // Three fixed levels are walked, never a chain of links, so a looping directory ends too.
    // Directory offsets are relative to the resource section, as the entries hold them.
    std::optional<std::uint32_t> subdirectoryOf(std::uint32_t directory,
                                                std::optional<std::uint32_t> wantedId) {
        const auto entry = entryOf(directory, wantedId);
        // The high bit marks an offset that leads to another directory; without it the entry
        // points to data, which is too early at this level.
        if (!entry || !(entry->second & kHighBit)) {
            return std::nullopt;
        }
        return entry->second & ~kHighBit;
    }

    std::optional<std::uint32_t> dataEntryOf(std::uint32_t directory) {
        const auto entry = entryOf(directory, std::nullopt);
        if (!entry || (entry->second & kHighBit)) {
            return std::nullopt;
        }
        return entry->second;
    }

    // (name, offset) of the matching entry of the directory.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> entryOf(
        std::uint32_t directory, std::optional<std::uint32_t> wantedId) {
        const auto at = resourceOffsetOf(directory, kResourceDirectorySize);
        if (!at) {
            return std::nullopt;
        }
        const auto header = reader_.bytes<kResourceDirectorySize>(*at);
        if (!header) {
            return std::nullopt;
        }
        // With 2 named and 3 id entries total is 5, and a search for an id visits the indexes 2 to
        // 4.
        const std::uint32_t named = U16(header->data() + 12);
        const std::uint32_t total = named + U16(header->data() + 14);
        // Named entries come first; an id is looked for among the id entries only.
        for (std::uint32_t i = wantedId ? named : 0; i < total; ++i) {
            const std::uint64_t entryOffset =
                std::uint64_t{directory} + kResourceDirectorySize + i * kResourceEntrySize;
            if (entryOffset > UINT32_MAX) {
                return std::nullopt;
            }
            const auto place =
                resourceOffsetOf(static_cast<std::uint32_t>(entryOffset), kResourceEntrySize);
            // An entry count that runs past the resource data ends the search at the first entry
            // that does not fit.
            const auto entry = place ? reader_.bytes<kResourceEntrySize>(*place) : std::nullopt;
            if (!entry) {
                return std::nullopt;
            }
            const std::uint32_t name = U32(entry->data());
            if (!wantedId || name == *wantedId) {
                return std::pair(name, U32(entry->data() + 4));
            }
        }
        return std::nullopt;
    }

    std::optional<FixedFileVersion> fixedInfoOf(std::uint32_t dataEntryOffset) {
        const auto place = resourceOffsetOf(dataEntryOffset, kResourceDataEntrySize);
        const auto entry = place ? reader_.bytes<kResourceDataEntrySize>(*place) : std::nullopt;
        if (!entry) {
            return std::nullopt;
        }
        const std::uint32_t dataRva = U32(entry->data());
        const std::uint32_t dataSize = U32(entry->data() + 4);
        // wLength, wValueLength, wType, the key, padding to 32 bits, then the fixed part.
        constexpr std::size_t kKeyEnd = 6 + kVersionKeyChars * 2;
        // The key ends at 6 + 16 * 2 = 38, which is rounded up to 40; with the 52 bytes of the
        // fixed part, 92 bytes are needed.
        constexpr std::size_t kValueStart = (kKeyEnd + 3) & ~std::size_t{3};
        constexpr std::size_t kNeeded = kValueStart + kFixedFileInfoSize;
        if (dataSize < kNeeded) {
            return std::nullopt;
        }
        const auto blockOffset = fileOffsetOf(dataRva, kNeeded);
        const auto block = blockOffset ? reader_.bytes<kNeeded>(*blockOffset) : std::nullopt;
        if (!block) {
            return std::nullopt;
        }
        const std::byte* b = block->data();
        const std::uint16_t length = U16(b);
        const std::uint16_t valueLength = U16(b + 2);
        if (length < kNeeded || length > dataSize || valueLength < kFixedFileInfoSize) {
            return std::nullopt;
        }
        // The terminator is compared too, so a longer key with the same beginning is refused.
        for (std::size_t i = 0; i < kVersionKeyChars; ++i) {
            if (U16(b + 6 + 2 * i) != kVersionKey[i]) {
                return std::nullopt;
            }
        }
        const std::byte* fixed = b + kValueStart;
        if (U32(fixed) != kFixedFileInfoSignature) {
            return std::nullopt;
        }
        // The 4 bytes after the signature are skipped; the file and product version words follow
        // from offset 8.
        return FixedFileVersion{U32(fixed + 8), U32(fixed + 12), U32(fixed + 16), U32(fixed + 20)};
    }

    ByteSource& source_;
    Reader reader_;
    std::uint64_t sectionTable_ = 0;
    std::uint32_t sectionCount_ = 0;
    std::uint32_t resourceRva_ = 0;
    // Holds the declared size at first; readHeaders then lowers it to the bytes actually present
    // in the section.
    std::uint32_t resourceSize_ = 0;
    std::uint64_t resourceFileOffset_ = 0;
};

// Serves reads from an open QFile, which must outlive it. The size is taken once, so a file that
// shrinks later shows up as a short read, which read reports as false.
class FileByteSource : public ByteSource {
public:
    explicit FileByteSource(QFile& file)
        : file_(file), size_(static_cast<std::uint64_t>(file.size())) {}
    std::uint64_t size() const override { return size_; }
    bool read(std::uint64_t offset, std::span<std::byte> out) override {
        if (!file_.seek(static_cast<qint64>(offset))) {
            return false;
        }
        const auto wanted = static_cast<qint64>(out.size());
        return file_.read(reinterpret_cast<char*>(out.data()), wanted) == wanted;
    }

private:
    QFile& file_;
    std::uint64_t size_;
};

}  // namespace

bool MemoryByteSource::read(std::uint64_t offset, std::span<std::byte> out) {
    // Written as a subtraction so that a huge offset cannot overflow a sum and pass.
    if (offset > bytes_.size() || bytes_.size() - offset < out.size()) {
        return false;
    }
    std::memcpy(out.data(), bytes_.data() + offset, out.size());
    return true;
}

std::optional<FixedFileVersion> ReadFixedFileVersion(ByteSource& source) {
    return VersionResourceFinder(source).find();
}

std::optional<FixedFileVersion> ReadFixedFileVersionOfFile(const QString& path) {
    // Only regular files: opening a pipe would block.
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    FileByteSource source(file);
    return ReadFixedFileVersion(source);
}

}  // namespace corvana
