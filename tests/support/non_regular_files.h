#pragma once

#include <QList>
#include <QString>

namespace corvana::testing {

// Something that is not a regular file, placed where a record is read.
struct NonRegularFile {
    const char* label;
    // Puts it at path (which must not exist); false when this system or user cannot make it.
    bool (*place)(const QString& path);
};

// A FIFO (no writer), a bound socket, a character device (as root only), a folder, and links to
// a regular file, to /dev/null, to a FIFO and to nothing.
QList<NonRegularFile> NonRegularFiles();

}  // namespace corvana::testing
