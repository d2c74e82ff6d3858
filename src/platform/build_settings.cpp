#include "platform/build_settings.h"

#include "build_settings_values.h"

namespace corvana {

namespace {
QString WithoutTrailingSlash(QString url) {
    while (url.endsWith(u'/')) {
        url.chop(1);
    }
    return url;
}
}  // namespace

BuildSettings CurrentBuildSettings() {
    const QString overridden = qEnvironmentVariable("CORVANA_SERVER");
    return BuildSettings{
        WithoutTrailingSlash(overridden.isEmpty() ? QStringLiteral(CORVANA_SERVER_URL)
                                                  : overridden),
        QStringLiteral(CORVANA_DOWNLOAD_SITE),
        QStringLiteral(CORVANA_COMMUNITY_GROUP),
    };
}

}  // namespace corvana
