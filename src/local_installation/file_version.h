#pragma once

#include <QString>

namespace corvana {

// The module's file version "major.minor.release.build" from its version resource;
// empty for a missing file or one without (valid) version information.
QString FileVersionString(const QString& path);

}  // namespace corvana
