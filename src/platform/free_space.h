#pragma once

#include <QByteArray>

#include <cstdint>

namespace corvana::fs {

// The room a file system offers to this process.
struct FolderSpace {
    bool known = false;          // false when the folder's file system cannot be asked
    std::int64_t freeBytes = 0;  // what this process may still write there
    std::int64_t blockSize = 1;  // the unit a file's size is rounded up to on it
    std::uint64_t device = 0;    // tells folders on one file system
};

// The room of the file system that holds folder (or its nearest existing parent).
FolderSpace SpaceOf(const QByteArray& folder);

}  // namespace corvana::fs
