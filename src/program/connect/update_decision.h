#pragma once

#include "catalogue_page/catalogue_numbers.h"
#include "program/run_log.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace corvana {

// The suite's occasional-use library: never compared, never replaced by the checker.
inline constexpr char16_t OccasionalLibraryName[] = u"cv6occasional.dll";

// True when the checksum is unreadable or differs, the file is missing, or weights or size differ;
// logs one line (none, and false, for the occasional library). Throws EConvertError, EFOpenError.
bool FileNeedsUpdate(const QString& localPath, const QString& currentVersion,
                     const QString& yourVersion, const QString& uncompressedSize,
                     const QString& checksum, const RunLog& runLog);
// The same for a caller that already looked: isFile says whether localPath is a regular file,
// so a missing one is not looked at again.
bool FileNeedsUpdate(const QString& localPath, bool isFile, const QString& currentVersion,
                     const QString& yourVersion, const QString& uncompressedSize,
                     const QString& checksum, const RunLog& runLog);

// "6.0.0.252" -> 600025200, wrapping in 32 bits; 0 for ""; a malformed last part counts as 0.
// Throws EConvertError for a malformed part before the last.
std::int32_t VersionWeight(const QString& version);

// False for an ".ini" file and for the bare name "cv6occasional.dll" (either letter case).
bool IsReplaceable(const QString& nameOrPath);

}  // namespace corvana
