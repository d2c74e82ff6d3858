// Whether the folders of a Download or an Install have the room it needs, before it starts.
#include "program/free_space_check.h"

#include "core/paths.h"
#include "platform/free_space.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <algorithm>
#include <map>
#include <vector>

namespace corvana {
namespace {

constexpr std::int64_t kKilobyte = 1024;
constexpr std::int64_t kMegabyte = 1024 * kKilobyte;

struct Pool {
    QString folder;
    fs::FolderSpace space;
    std::int64_t needed = 0;
    QSet<QString> folders;
};

// Sizes come from the catalogue: a sum past what 63 bits hold stays at the top.
constexpr std::int64_t kMostBytes = std::int64_t{1} << 62;

std::int64_t RoundedToBlocks(std::int64_t bytes, std::int64_t block) {
    bytes = std::clamp<std::int64_t>(bytes, 0, kMostBytes);
    return bytes == 0 ? block : (bytes + block - 1) / block * block;
}

// Both within [0, kMostBytes].
std::int64_t Added(std::int64_t total, std::int64_t more) {
    return more > kMostBytes - total ? kMostBytes : total + more;
}

std::int64_t Divided(std::int64_t bytes, std::int64_t unit, bool roundUp) {
    return roundUp ? (bytes + unit - 1) / unit : bytes / unit;
}

QString ShortfallText(const char* pattern, const SpaceShortfall& shortfall) {
    return QString::fromLatin1(pattern).arg(
        QDir::toNativeSeparators(WithoutTrailingDelimiter(shortfall.folder)),
        SpaceAmountText(shortfall.freeBytes, false), SpaceAmountText(shortfall.missingBytes, true));
}

}  // namespace

std::optional<SpaceShortfall> FindSpaceShortfall(const QList<SpaceNeed>& needs) {
    std::map<std::uint64_t, Pool> pools;
    std::vector<std::uint64_t> order;  // the folders' first appearance names a pool
    for (const SpaceNeed& need : needs) {
        const fs::FolderSpace space = fs::SpaceOf(QFile::encodeName(need.folder));
        if (!space.known) {
            continue;  // a file system that cannot be asked is not judged
        }
        auto [at, added] = pools.try_emplace(space.device, Pool{need.folder, space, 0, {}});
        if (added) {
            order.push_back(space.device);
        }
        Pool& pool = at->second;
        if (!pool.folders.contains(need.folder)) {
            pool.folders.insert(need.folder);
            pool.needed = Added(pool.needed, pool.space.blockSize);
        }
        pool.needed = Added(pool.needed, RoundedToBlocks(need.bytes, pool.space.blockSize));
    }
    for (const std::uint64_t device : order) {
        const Pool& pool = pools.at(device);
        if (pool.needed > pool.space.freeBytes) {
            return SpaceShortfall{pool.folder, pool.space.freeBytes,
                                  pool.needed - pool.space.freeBytes};
        }
    }
    return std::nullopt;
}

QString SpaceAmountText(std::int64_t bytes, bool roundUp) {
    if (bytes >= kMegabyte) {
        return QStringLiteral("%1 MB").arg(Divided(bytes, kMegabyte, roundUp));
    }
    return QStringLiteral("%1 KB").arg(Divided(bytes, kKilobyte, roundUp));
}

QString InstallShortfallText(const SpaceShortfall& shortfall) {
    return ShortfallText("Nothing was installed: %1 has %2 free; this Install needs %3 more.",
                         shortfall);
}

QString DownloadShortfallText(const SpaceShortfall& shortfall) {
    return ShortfallText("Nothing was downloaded: %1 has %2 free; this Download needs %3 more.",
                         shortfall);
}

}  // namespace corvana
