#pragma once

#include <QString>

namespace corvana::testing {

// The tool under test: $CORVANA_CATALOGUE_TOOL when set (tools/test runs a copy as another
// user), else the one this build made.
inline QString CatalogueToolPath() {
    return qEnvironmentVariable("CORVANA_CATALOGUE_TOOL", QStringLiteral(CORVANA_CATALOGUE_TOOL));
}

}  // namespace corvana::testing
