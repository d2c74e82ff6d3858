#include "program/connect/update_decision.h"

#include "core/paths.h"
#include "local_installation/CV6_installable_files_types.h"
#include "text/strict_numbers.h"

#include <QFileInfo>

#include <cmath>
#include <limits>

namespace corvana {

namespace {

bool SizeDiffers(std::uint64_t localSize, std::int32_t catalogueSize) {
    return catalogueSize < 0 || localSize != static_cast<std::uint64_t>(catalogueSize);
}

// The listed size as Connect compares it: read in 32 bits, as the original did, so that a size
// it cannot hold ends the run. Throws EConvertError.
std::int32_t ComparedSize(const QString& uncompressedSize) {
    const std::optional<std::int64_t> value = CatalogueSizeValue(uncompressedSize);
    if (!value || *value < std::numeric_limits<std::int32_t>::min() ||
        *value > std::numeric_limits<std::int32_t>::max()) {
        ThrowNotAnInteger(uncompressedSize);
    }
    return static_cast<std::int32_t>(*value);
}

}  // namespace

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
        return true;
    }
    if (VersionWeight(currentVersion) != VersionWeight(yourVersion)) {
        return true;
    }
    if (SizeDiffers(LocalFileSize(localPath), ComparedSize(uncompressedSize))) {
        return true;
    }
    return differs;
}

}  // namespace corvana
