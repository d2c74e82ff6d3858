#pragma once

#include <QString>

#include <cstdint>

namespace corvana {

// Position 0..16 in the extension table; 17 = unlisted.
using FileKind = std::uint8_t;
inline constexpr FileKind UnlistedKind = 17;

// Kind of an extension text (".exe", "EXE", " .txt "); 17 when the table lacks it.
FileKind FileKindOf(const QString& extension);

// ".exe", ".dll", ".bpl": modules whose version resource is read.
bool IsVersionedKind(FileKind kind);

// Kinds installed into the documents folder.
bool IsDocumentKind(FileKind kind);

// The extension of a catalogue file name: from its last "." after its last "/" or "\",
// dot included; empty when there is none.
QString ExtensionOf(const QString& fileName);

// True for a catalogue file name that stays inside its destination folder: not absolute (no
// leading "/" or "\", no drive letter), no ".." component between "/" or "\" separators, no NUL,
// and not empty after its folder part. Any other name is never read, compared or installed.
bool IsContainedFileName(const QString& fileName);

// documentsFolder for a file of a document kind, else programFolder; both returned unchanged.
QString DestinationFolder(const QString& fileName, const QString& documentsFolder,
                          const QString& programFolder);

// Sum of all bytes of the file; 0 for a missing file, a folder or an empty file.
// Throws EFOpenError when the file exists but cannot be opened for reading, EInOutError when
// a read fails.
std::uint64_t FileByteSum(const QString& path);

// Size in bytes; 0 for a missing file, a folder or an empty file.
std::uint64_t LocalFileSize(const QString& path);

}  // namespace corvana
