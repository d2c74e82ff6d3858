#include "platform/mount_table.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <array>

namespace corvana {

namespace {

// The kernel never writes a table this large; a bound keeps a bad file from stalling us.
constexpr qint64 MaxTableBytes = 16 * 1024 * 1024;

// The kernel writes space, tab, newline and backslash in names as "\ooo".
QString UnescapeOctal(const QByteArray& field) {
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int value = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok && value < 256) {
                out.append(static_cast<char>(value));
                i += 3;
                continue;
            }
        }
        out.append(field[i]);
    }
    return QString::fromUtf8(out);
}

std::optional<MountEntry> ParseLine(const QByteArray& line) {
    const QList<QByteArray> fields = line.simplified().split(' ');
    const qsizetype dash = fields.indexOf("-");
    if (dash < 6 || dash + 2 >= fields.size()) {
        return std::nullopt;
    }
    const QList<QByteArray> device = fields[2].split(':');
    if (device.size() != 2) {
        return std::nullopt;
    }
    MountEntry entry;
    bool majorOk = false;
    bool minorOk = false;
    entry.major = device[0].toUInt(&majorOk);
    entry.minor = device[1].toUInt(&minorOk);
    if (!majorOk || !minorOk) {
        return std::nullopt;
    }
    entry.mountPoint = UnescapeOctal(fields[4]);
    entry.fsType = UnescapeOctal(fields[dash + 1]);
    entry.source = UnescapeOctal(fields[dash + 2]);
    return entry;
}

// The real location of path, or of its nearest existing ancestor when it does not exist.
QString ResolvedPath(const QString& path) {
    QString candidate = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    while (true) {
        const QString canonical = QFileInfo(candidate).canonicalFilePath();
        if (!canonical.isEmpty()) {
            return canonical;
        }
        const QString parent = QFileInfo(candidate).path();
        if (parent == candidate) {
            return candidate;
        }
        candidate = parent;
    }
}

bool Holds(const QString& mountPoint, const QString& path) {
    if (mountPoint == u"/") {
        return true;
    }
    return path == mountPoint ||
           (path.startsWith(mountPoint) && path.at(mountPoint.size()) == u'/');
}

}  // namespace

std::optional<MountEntry> MountHolding(const QString& mountInfoFile, const QString& path) {
    QFile file(mountInfoFile);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray table = file.read(MaxTableBytes);
    const QString target = ResolvedPath(path);
    std::optional<MountEntry> best;
    for (const QByteArray& line : table.split('\n')) {
        const auto entry = ParseLine(line);
        if (!entry || !Holds(entry->mountPoint, target)) {
            continue;
        }
        if (!best || entry->mountPoint.size() >= best->mountPoint.size()) {
            best = entry;
        }
    }
    return best;
}

bool IsNetworkFileSystemType(const QString& fsType) {
    // fuseblk is a local disk driven by a FUSE driver (ntfs-3g on USB sticks), so it stays local;
    // every other FUSE mount (sshfs, rclone, gvfs...) may fetch its data from elsewhere.
    constexpr std::array<QStringView, 20> network = {
        u"nfs",  u"nfs4",   u"cifs",     u"smb3",  u"smbfs", u"smb2",      u"ncpfs",
        u"ncp",  u"afs",    u"coda",     u"ceph",  u"9p",    u"glusterfs", u"lustre",
        u"gpfs", u"beegfs", u"orangefs", u"davfs", u"sshfs", u"fuse",
    };
    if (fsType.startsWith(u"fuse.")) {
        return true;
    }
    return std::find(network.begin(), network.end(), QStringView(fsType)) != network.end();
}

}  // namespace corvana
