/*
 * Decides whether a release is to be left alone for now and puts the reason into words. HoldOf
 * tests the skipped serial, then the pin, then the rollout, and the first that applies is the one
 * reported. ReleaseHoldText turns that result into a sentence, using the serial and the field that
 * belongs to its kind.
 */
#include "program/policy/release_hold.h"

namespace corvana {

ReleaseHold HoldOf(const std::optional<ReleaseManifest>& release, const UpdatePolicy& policy,
                   std::optional<std::int64_t> skippedSerial,
                   const std::function<QByteArray()>& installationId, const QDateTime& now) {
    if (!release) {
        return {};
    }
    ReleaseHold hold;
    hold.serial = release->serial;
    if (skippedSerial && *skippedSerial == release->serial) {
        hold.kind = ReleaseHold::Kind::Skipped;
        return hold;
    }
    // The pinned serial itself is still taken: with a pin of 40, release 40 passes and 41 is held.
    if (policy.pinSerial && release->serial > *policy.pinSerial) {
        hold.kind = ReleaseHold::Kind::Pinned;
        hold.pin = *policy.pinSerial;
        return hold;
    }
    // Returns before installationId is called, so the id is asked for only when there is a rollout
    // to work out.
    if (!release->rollout) {
        return {};
    }
    const std::optional<QDateTime> due =
        RolloutDueTime(release->rollout, installationId(), release->serial, policy.ring);
    // The hold ends at the due time itself, as now equal to it is no longer earlier; without a due
    // time there is no hold.
    if (due && now < *due) {
        hold.kind = ReleaseHold::Kind::NotYetDue;
        hold.due = *due;
        return hold;
    }
    return {};
}

QString ReleaseHoldText(const ReleaseHold& hold) {
    switch (hold.kind) {
        case ReleaseHold::Kind::NotYetDue:
            return QStringLiteral("release %1 reaches this installation at %2")
                .arg(hold.serial)
                .arg(UtcTimeText(hold.due));
        case ReleaseHold::Kind::Pinned:
            return QStringLiteral("release %1 is past the pinned serial %2: not taken")
                .arg(hold.serial)
                .arg(hold.pin);
        case ReleaseHold::Kind::Skipped:
            return QStringLiteral("release %1 was undone here: not taken again").arg(hold.serial);
        case ReleaseHold::Kind::None:
            break;
    }
    return {};
}

QString UtcTimeText(const QDateTime& time) {
    return time.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss 'UTC'"));
}

}  // namespace corvana
