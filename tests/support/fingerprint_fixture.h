#pragma once

#include "support/pe_fixtures.h"
#include "support/temporary_folder.h"

#include <QByteArrayView>
#include <QString>

#include <gtest/gtest.h>

namespace corvana::testing {

// The files that fingerprint tests measure, in a folder of the test's own: modules with a
// version resource, and files that nobody may read.
class FingerprintFixture : public ::testing::Test {
protected:
    // Builds name in the folder as a resource-only module with these versions; its path, or an
    // empty text with the test failed.
    QString module(const QString& name, PeArch arch, const VersionQuad& fileVersion,
                   const VersionQuad& productVersion);
    // Writes name with bytes and takes every permission away; its path, or an empty text when
    // this process reads it all the same (root), which the caller skips.
    QString unreadableFile(const QString& name, QByteArrayView bytes);

    TemporaryFolder dir;
};

}  // namespace corvana::testing
