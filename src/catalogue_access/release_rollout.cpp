/*
 * Spreads a release over time: an installation gets a fixed place from 0 to 9999 for a serial, and
 * the place turns into the moment the release reaches it. RolloutIsDue asks RolloutDueTime, which
 * settles the early and late rings itself and hashes a place for the normal ring.
 */
#include "catalogue_access/release_rollout.h"

#include <QCryptographicHash>

namespace corvana {

namespace {

constexpr std::int64_t kPlaces = 10000;
constexpr std::int64_t kSecondsPerDay = 86400;

}  // namespace

int RolloutPlace(const QByteArray& installationId, std::int64_t serial) {
    const QByteArray digest = QCryptographicHash::hash(
        installationId + ':' + QByteArray::number(static_cast<qlonglong>(serial)),
        QCryptographicHash::Sha256);
    std::uint64_t head = 0;
    for (int i = 0; i < 8; ++i) {
        // The cast keeps bytes of 0x80 and above from being sign-extended over the bits already
        // gathered.
        head = (head << 8) | static_cast<unsigned char>(digest[i]);
    }
    return static_cast<int>(head % static_cast<std::uint64_t>(kPlaces));
}

QDateTime RolloutReachesPlace(const ReleaseRollout& rollout, int place) {
    // Taken once place * 10000 < (t - start) / duration * 10000, in whole seconds: the first
    // t past start + place * duration / 10000.
    const std::int64_t duration = static_cast<std::int64_t>(rollout.days) * kSecondsPerDay;
    // Over 7 days (604800 s), place 5000 is reached 302401 s after the start and place 0 after 1
    // s.
    return rollout.start.addSecs(place * duration / kPlaces + 1);
}

std::optional<QDateTime> RolloutDueTime(const std::optional<ReleaseRollout>& rollout,
                                        const QByteArray& installationId, std::int64_t serial,
                                        RolloutRing ring) {
    if (!rollout || ring == RolloutRing::Early) {
        return std::nullopt;
    }
    if (ring == RolloutRing::Late) {
        return rollout->start.addSecs(static_cast<std::int64_t>(rollout->days) * kSecondsPerDay);
    }
    return RolloutReachesPlace(*rollout, RolloutPlace(installationId, serial));
}

bool RolloutIsDue(const std::optional<ReleaseRollout>& rollout, const QByteArray& installationId,
                  std::int64_t serial, RolloutRing ring, const QDateTime& now) {
    const std::optional<QDateTime> due = RolloutDueTime(rollout, installationId, serial, ring);
    return !due || now >= *due;
}

}  // namespace corvana
