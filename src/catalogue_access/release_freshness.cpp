/*
 * Judges whether a release may still be used, first by its serial and then by its expiry. It keeps
 * no state: the caller supplies the last serial and the time.
 */
#include "catalogue_access/release_freshness.h"

namespace corvana {

ReleaseFreshness CheckReleaseFreshness(std::int64_t serial, const QDateTime& expiresUtc,
                                       std::optional<std::int64_t> lastAcceptedSerial,
                                       const QDateTime& now) {
    // After 7, serial 6 is refused and 7 passes; without a record no serial is too old.
    if (lastAcceptedSerial && serial < *lastAcceptedSerial) {
        return {false,
                QStringLiteral("The catalogue is older than the one already used (serial %1, "
                               "last %2).")
                    .arg(serial)
                    .arg(*lastAcceptedSerial)};
    }
    // An unreadable expiry counts as expired; the exact moment of expiry still passes.
    if (!expiresUtc.isValid() || now.toUTC() > expiresUtc.toUTC()) {
        const QString day = expiresUtc.isValid() ? expiresUtc.toUTC().date().toString(Qt::ISODate)
                                                 : QStringLiteral("an unknown day");
        return {false, QStringLiteral("The catalogue expired on %1 (UTC).").arg(day)};
    }
    return {};
}

}  // namespace corvana
