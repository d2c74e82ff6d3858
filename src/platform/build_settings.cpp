#include "platform/build_settings.h"

#include "core/paths.h"

#include "build_settings_values.h"

namespace corvana {

QString CheckerVersion() {
    return QStringLiteral(CORVANA_CHECKER_VERSION);
}

BuildSettings CurrentBuildSettings() {
    const QString overridden = qEnvironmentVariable("CORVANA_SERVER");
    return BuildSettings{
        WithoutTrailingDelimiter(overridden.isEmpty() ? QStringLiteral(CORVANA_SERVER_URL)
                                                      : overridden),
        QStringLiteral(CORVANA_DOWNLOAD_SITE),
        QStringLiteral(CORVANA_COMMUNITY_GROUP),
        // CMake accepts only one or two minisign public key lines, or nothing.
        QByteArray(CORVANA_CATALOGUE_PUBLIC_KEY),
        overridden.isEmpty() ? QString() : QStringLiteral("CORVANA_SERVER"),
        QStringLiteral(CORVANA_UPDATE_POLICY),
    };
}

}  // namespace corvana
