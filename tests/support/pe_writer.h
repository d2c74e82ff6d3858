#pragma once

#include <QByteArray>

#include <cstdint>

namespace corvana::testing {

// Where the fields of a written image lie, so tests can damage exactly one of them.
struct PeImageLayout {
    qsizetype peHeader = 0;           // "PE\0\0"
    qsizetype coffHeader = 0;         // Machine, NumberOfSections, ... SizeOfOptionalHeader
    qsizetype optionalHeader = 0;     // Magic
    qsizetype rvaCount = 0;           // NumberOfRvaAndSizes
    qsizetype resourceDirectory = 0;  // data directory 2: RVA, size
    qsizetype sectionTable = 0;       // the one section header
    qsizetype resources = 0;          // raw data of the resource section
    std::uint32_t resourcesRva = 0;
    qsizetype rootDirectory = 0;  // three directories, each with one entry after it
    qsizetype typeDirectory = 0;
    qsizetype nameDirectory = 0;
    qsizetype dataEntry = 0;
    qsizetype versionBlock = 0;   // VS_VERSIONINFO
    qsizetype fixedFileInfo = 0;  // VS_FIXEDFILEINFO
    qsizetype versionBlockEnd = 0;
};

struct PeImageOptions {
    bool pe32Plus = false;
    std::uint32_t fileVersionMS = 0x00060000;
    std::uint32_t fileVersionLS = 0x000000FC;
    std::uint32_t productVersionMS = 0x00070001;
    std::uint32_t productVersionLS = 0x00020003;
};

struct PeImage {
    QByteArray bytes;
    PeImageLayout layout;
};

// A minimal well-formed resource-only module with one version resource (type 16, name 1,
// language 0x409).
PeImage WritePeImage(const PeImageOptions& options = {});

// Little-endian stores into an image.
void PutU16(QByteArray& image, qsizetype offset, std::uint16_t value);
void PutU32(QByteArray& image, qsizetype offset, std::uint32_t value);

}  // namespace corvana::testing
