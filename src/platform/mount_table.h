#pragma once

#include <QString>

#include <optional>

namespace corvana {

// One line of /proc/self/mountinfo, as far as the program needs it.
struct MountEntry {
    QString mountPoint;
    QString fsType;  // with its subtype, e.g. "fuse.sshfs"
    QString source;
    unsigned major = 0;
    unsigned minor = 0;
};

// The mount that holds path (the longest mount point above it; of equal ones the last, which
// lies on top), read from mountInfoFile; nullopt when the table cannot be read.
std::optional<MountEntry> MountHolding(const QString& mountInfoFile, const QString& path);

// True for file systems whose data lie on another machine.
bool IsNetworkFileSystemType(const QString& fsType);

}  // namespace corvana
