/*
 * Makes the files that fingerprint tests measure, all inside the fixture's own folder. Each method
 * hands back a path, and a failed step is recorded as a non-fatal gtest failure, so the calling
 * test runs on.
 */
#include "support/fingerprint_fixture.h"

#include <QFile>

namespace corvana::testing {

QString FingerprintFixture::module(const QString& name, PeArch arch, const VersionQuad& fileVersion,
                                   const VersionQuad& productVersion) {
    QString error;
    const QString path = BuildResourceModule(
        dir.path(), name, arch, VersionInfoScript(fileVersion, productVersion), &error);
    // ASSERT_FALSE would not compile here, as it returns nothing from a method that must return a
    // text.
    EXPECT_FALSE(path.isEmpty()) << error.toStdString();
    return path;
}

QString FingerprintFixture::unreadableFile(const QString& name, QByteArrayView bytes) {
    const QString path = dir.write(name, bytes);
    EXPECT_TRUE(QFile::setPermissions(path, QFileDevice::Permissions()));
    // Root reads whatever the mode says.
    if (QFile file(path); file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return path;
}

}  // namespace corvana::testing
