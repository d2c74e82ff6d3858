#include "platform/build_settings.h"

#include "core/paths.h"
#include "signatures/ed25519_signature.h"

#include "build_settings_values.h"

namespace corvana {

BuildSettings CurrentBuildSettings() {
    const QString overridden = qEnvironmentVariable("CORVANA_SERVER");
    return BuildSettings{
        WithoutTrailingDelimiter(overridden.isEmpty() ? QStringLiteral(CORVANA_SERVER_URL)
                                                      : overridden),
        QStringLiteral(CORVANA_DOWNLOAD_SITE),
        QStringLiteral(CORVANA_COMMUNITY_GROUP),
        // CMake accepts only 64 hex digits or nothing.
        PublicKeyFromHex(QStringLiteral(CORVANA_CATALOGUE_PUBLIC_KEY)).value_or(QByteArray()),
    };
}

}  // namespace corvana
