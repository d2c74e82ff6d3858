#pragma once

#include <QString>

namespace corvana::testing {

// A tmpfs of a given size mounted over a folder for the life of the object: a real file system
// that fills up. Mounting needs the superuser; where it is not allowed, mounted() is false and
// why() says so, for a test to skip.
class SmallFileSystem {
public:
    // Mounts a tmpfs with options (as mount -o takes them, "size=256k,nr_inodes=16") on folder.
    SmallFileSystem(const QString& folder, const QString& options);
    // Unmounts it; what was written there goes with it.
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool mounted() const { return mounted_; }
    const QString& why() const { return why_; }

private:
    QString folder_;
    bool mounted_ = false;
    QString why_;
};

}  // namespace corvana::testing
