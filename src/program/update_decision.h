#pragma once

#include "program/run_log.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace corvana {

// The suite's occasional-use library: never compared, never replaced by the checker.
inline constexpr char16_t OccasionalLibraryName[] = u"cv6occasional.dll";

// True when the local file at localPath must be replaced: the catalogue's checksum is unreadable
// or differs from the byte sum, the file is missing, the version weights differ, or the size
// differs. Writes one line to runLog (none for the occasional library, which is never updated).
// Throws EConvertError (a malformed version part, an empty or too large size) and EFOpenError
// (an existing file that cannot be read), as the comparison reaches them.
bool FileNeedsUpdate(const QString& localPath, const QString& currentVersion,
                     const QString& yourVersion, const QString& uncompressedSize,
                     const QString& checksum, const RunLog& runLog);

// Weighted sum of the dot-separated parts of a version text in wrapping 32-bit arithmetic
// ("6.0.0.252" -> 600025200); 0 for the empty text. Throws EConvertError for a part before the
// last that is not an integer; a last part that is not one counts as 0.
std::int32_t VersionWeight(const QString& version);

// False for an ".ini" file and for the bare name "cv6occasional.dll" (either letter case).
bool IsReplaceable(const QString& nameOrPath);

// The value of the catalogue checksum text: hexadecimal digits only (at least one, either case)
// that fit in 64 bits; nullopt for anything else.
std::optional<std::uint64_t> CatalogueChecksumValue(const QString& checksum);

// Strict 32-bit conversion: an optional sign and decimal digits, in range; else EConvertError.
std::int32_t StrictToInt32(const QString& text);

// Lenient 32-bit conversion of the trimmed text as StrictToInt32 reads it; nullopt on failure.
std::optional<std::int32_t> LenientToInt32(const QString& text);

}  // namespace corvana
