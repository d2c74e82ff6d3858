/*
 * Finds what the package tests work on: two environment variables read afresh at each call, and a
 * folder's single match for a pattern.
 */
#include "package_build.h"

#include <QDir>

#include <gtest/gtest.h>

namespace corvana::testing {

QString PackageBuild() {
    return qEnvironmentVariable("CORVANA_PACKAGE_BUILD");
}

QString PackageSecretKey() {
    return qEnvironmentVariable("CORVANA_PACKAGE_SECRET_KEY");
}

QString OnlyFile(const QString& folder, const QString& pattern) {
    const QStringList found = QDir(folder).entryList({pattern}, QDir::Files);
    EXPECT_EQ(found.size(), 1) << pattern.toStdString() << " in " << folder.toStdString();
    // After a failed count the caller still gets the first match, or an empty string.
    return found.isEmpty() ? QString() : folder + u'/' + found.front();
}

}  // namespace corvana::testing
