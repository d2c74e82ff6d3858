/*
 * Decides whether a local file has to be replaced, by setting the catalogue's texts against the
 * file on disk. FileNeedsUpdate gathers the checksum verdict first and logs it, then lets a
 * missing file, the version weights and the size each force an update before falling back on that
 * verdict. The functions keep no state between calls, and a conversion error passes straight
 * through to the caller.
 */
#include "program/update_decision.h"

#include "core/paths.h"
#include "local_installation/CV6_installable_files_types.h"
#include "text/strict_numbers.h"

#include <QFileInfo>

#include <cmath>

namespace corvana {

namespace {

int HexDigitValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') {
        return u - u'0';
    }
    if (u >= u'a' && u <= u'f') {
        return u - u'a' + 10;
    }
    if (u >= u'A' && u <= u'F') {
        return u - u'A' + 10;
    }
    return -1;
}

// The sign is tested first because the cast would turn a negative size into a huge unsigned
// number.
bool SizeDiffers(std::uint64_t localSize, std::int32_t catalogueSize) {
    return catalogueSize < 0 || localSize != static_cast<std::uint64_t>(catalogueSize);
}

}  // namespace

std::optional<std::uint64_t> CatalogueChecksumValue(const QString& checksum) {
    if (checksum.isEmpty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (QChar c : checksum) {
        const int digit = HexDigitValue(c);
        // A value with any of its top four bits set would lose them in the next shift, so a 17th
        // significant digit is refused, while leading zeros cost nothing.
        if (digit < 0 || (value >> 60) != 0) {
            return std::nullopt;
        }
        value = (value << 4) | static_cast<std::uint64_t>(digit);
    }
    return value;
}

std::int32_t VersionWeight(const QString& version) {
    if (version.isEmpty()) {
        return 0;
    }
    // The weight is a 32-bit float on purpose: 100000000 / 100 / 100 ... gives exactly the
    // weights 10^8 .. 1 and then 0.01, which rounds to 0 for the sixth part and later.
    float weight = 100000000.0f;
    std::uint32_t sum = 0;  // unsigned, so that the 32-bit sum wraps without overflow
    QStringView rest(version);
    for (;;) {
        const qsizetype dot = rest.indexOf(u'.');
        const bool last = dot < 0;
        std::int32_t part = 0;
        if (!last) {
            part = StrictToInt32(rest.left(dot).toString());
            rest = rest.mid(dot + 1);
        } else {
            // A malformed last part ("252a", "beta") contributes nothing.
            part = LenientToInt32(rest.toString()).value_or(0);
        }
        const auto rounded = static_cast<std::int64_t>(std::nearbyint(weight));
        sum += static_cast<std::uint32_t>(rounded) * static_cast<std::uint32_t>(part);
        weight = weight / 100.0f;
        if (last) {
            break;
        }
    }
    return static_cast<std::int32_t>(sum);
}

// The extension is taken from a path too, but the library's name is compared with the whole text,
// so a path leading to it counts as replaceable here.
bool IsReplaceable(const QString& nameOrPath) {
    if (ExtensionOf(nameOrPath).compare(u".ini", Qt::CaseInsensitive) == 0) {
        return false;
    }
    return nameOrPath.compare(OccasionalLibraryName, Qt::CaseInsensitive) != 0;
}

bool FileNeedsUpdate(const QString& localPath, const QString& currentVersion,
                     const QString& yourVersion, const QString& uncompressedSize,
                     const QString& checksum, const RunLog& runLog) {
    return FileNeedsUpdate(localPath, QFileInfo(localPath).isFile(), currentVersion, yourVersion,
                           uncompressedSize, checksum, runLog);
}

bool FileNeedsUpdate(const QString& localPath, bool isFile, const QString& currentVersion,
                     const QString& yourVersion, const QString& uncompressedSize,
                     const QString& checksum, const RunLog& runLog) {
    // Leaves before the file is read or a line is logged; here the folder part is stripped, unlike
    // in IsReplaceable.
    if (FileNamePart(localPath).compare(OccasionalLibraryName, Qt::CaseInsensitive) == 0) {
        return false;
    }
    const std::uint64_t byteSum = isFile ? FileByteSum(localPath) : 0;
    const std::optional<std::uint64_t> listed = CatalogueChecksumValue(checksum);
    const bool differs = !listed || *listed != byteSum;
    if (runLog.logging()) {
        runLog.LogLine(DecisionLine(
            {localPath, currentVersion, yourVersion, uncompressedSize, checksum, byteSum},
            differs));
    }

    // These run even when the checksums already differ, so a malformed version or size ends
    // the run whatever the checksum says.
    if (!isFile) {
        // A missing file is settled before its version and size texts are converted, so malformed
        // ones cannot raise for it.
        return true;
    }
    if (VersionWeight(currentVersion) != VersionWeight(yourVersion)) {
        return true;
    }
    // Reached only with equal weights, so the size text is not converted when the versions already
    // differ.
    if (SizeDiffers(LocalFileSize(localPath), StrictToInt32(uncompressedSize))) {
        return true;
    }
    return differs;
}

}  // namespace corvana
