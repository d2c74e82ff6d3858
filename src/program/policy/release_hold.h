#pragma once

#include "catalogue_page/release_manifest_format.h"
#include "program/policy/update_policy.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace corvana {

// Why the unattended mode leaves a verified release alone for now.
struct ReleaseHold {
    enum class Kind { None, Pinned, NotYetDue, Skipped };
    Kind kind = Kind::None;
    std::int64_t serial = 0;  // the release's
    std::int64_t pin = 0;     // Pinned: the policy's serial
    QDateTime due;            // NotYetDue: when it reaches this installation

    explicit operator bool() const { return kind != Kind::None; }
};

// The hold on release: its serial skipped here (an undone Install), past the policy's pin, or
// its rollout not yet due at now for the installation whose id installationId gives (asked only
// when needed); none without a release.
ReleaseHold HoldOf(const std::optional<ReleaseManifest>& release, const UpdatePolicy& policy,
                   std::optional<std::int64_t> skippedSerial,
                   const std::function<QByteArray()>& installationId, const QDateTime& now);

// The hold in words: "release SERIAL reaches this installation at TIME", "release SERIAL is past
// the pinned serial N: not taken", "release SERIAL was undone here: not taken again".
QString ReleaseHoldText(const ReleaseHold& hold);

// A UTC time as the unattended mode says it: "2027-01-05 14:00:07 UTC".
QString UtcTimeText(const QDateTime& time);

}  // namespace corvana
