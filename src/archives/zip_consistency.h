#pragma once

#include "archives/zip_central_directory.h"

#include <QString>

#include <cstddef>
#include <span>

class QFile;

namespace corvana {

// Throws EZipError saying that entry's local records disagree with the directory in what.
[[noreturn]] void FailLocalRecords(const ZipDirectoryEntry& entry, const char* what);

// Throws EZipError when entry's local header (fixed part, name and extra field) disagrees
// with the directory: signature, flags, method, name bytes, and the CRC and sizes unless
// flag bit 3 puts them after the data.
void CheckLocalHeader(const ZipDirectoryEntry& entry, std::span<const unsigned char> header);

// The length of the data descriptor that bytes start with when it states entry's CRC and
// sizes (signature or none, 32- or 64-bit sizes); 0 when they start with no such descriptor.
std::size_t DataDescriptorLength(const ZipDirectoryEntry& entry,
                                 std::span<const unsigned char> bytes);

// Why the archive open in file is not one whose members can be read as its central directory
// states them, empty when it is: the directory read as ReadCentralDirectory reads a local
// archive's, then each member's local header and, after flag bit 3, its data descriptor
// checked against its entry, each within the space before the next member.
QString ZipArchiveInconsistency(QFile& file);

}  // namespace corvana
