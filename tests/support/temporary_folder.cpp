/*
 * Reports a folder that can't be created as a test failure and passes file access on to the shared
 * test file helpers.
 */
#include "support/temporary_folder.h"

#include "support/test_files.h"

#include <gtest/gtest.h>

namespace corvana::testing {

TemporaryFolder::TemporaryFolder() {
    if (!dir_.isValid()) {
        // ADD_FAILURE lets the test run on, so callers can still check isValid().
        ADD_FAILURE() << "cannot make a temporary folder: " << dir_.errorString().toStdString();
    }
}

QString TemporaryFolder::write(const QString& name, QByteArrayView bytes) const {
    const QString path = filePath(name);
    WriteFile(path, bytes);
    return path;
}

QByteArray TemporaryFolder::read(const QString& name) const {
    return ReadFile(filePath(name));
}

}  // namespace corvana::testing
