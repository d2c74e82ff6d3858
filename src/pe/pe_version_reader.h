#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace corvana {

// The version words of a module's VS_FIXEDFILEINFO.
struct FixedFileVersion {
    std::uint32_t fileVersionMS = 0;
    std::uint32_t fileVersionLS = 0;
    std::uint32_t productVersionMS = 0;
    std::uint32_t productVersionLS = 0;
};

// Random access to the bytes of a module, so the reader needs neither a whole file in memory
// nor a file at all.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Number of bytes available.
    virtual std::uint64_t size() const = 0;
    // Fills out with the bytes at offset; false unless every byte could be read.
    virtual bool read(std::uint64_t offset, std::span<std::byte> out) = 0;
};

// The bytes of a buffer that outlives the source.
class MemoryByteSource : public ByteSource {
public:
    explicit MemoryByteSource(std::span<const std::byte> bytes) : bytes_(bytes) {}
    std::uint64_t size() const override { return bytes_.size(); }
    bool read(std::uint64_t offset, std::span<std::byte> out) override;

private:
    std::span<const std::byte> bytes_;
};

// The fixed version information of a PE32 or PE32+ module: its first RT_VERSION resource
// (first name, first language); nullopt for anything else, however malformed.
std::optional<FixedFileVersion> ReadFixedFileVersion(ByteSource& source);

// The same from a file, read piece by piece; nullopt when it cannot be opened or read.
std::optional<FixedFileVersion> ReadFixedFileVersionOfFile(const QString& path);

}  // namespace corvana
