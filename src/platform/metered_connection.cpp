#include "platform/metered_connection.h"

#include <QNetworkInformation>

namespace corvana {

bool ConnectionIsMetered() {
    if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Metered)) {
        return false;  // nobody to ask: a machine without NetworkManager is not held back
    }
    const QNetworkInformation* information = QNetworkInformation::instance();
    return information != nullptr && information->isMetered();
}

}  // namespace corvana
