#pragma once

#include <QString>

namespace corvana::testing {

// The package build that CORVANA_PACKAGE_BUILD names (tools/test's package stage); empty: none.
QString PackageBuild();

// The secret key file that the package's public key belongs to (CORVANA_PACKAGE_SECRET_KEY, set
// by tools/test's package stage); empty when the package was made --unsigned.
QString PackageSecretKey();

// The one file in folder that matches pattern; fails the test unless there is exactly one.
QString OnlyFile(const QString& folder, const QString& pattern);

}  // namespace corvana::testing
