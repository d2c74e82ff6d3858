#pragma once

#include "catalogue_page/release_manifest_format.h"

#include <QByteArray>
#include <QDateTime>

#include <cstdint>
#include <optional>

namespace corvana {

// Where the machine's policy puts this installation in a rollout.
enum class RolloutRing { Early, Normal, Late };

// The installation's place in a release's rollout: the first 8 bytes (big-endian) of the
// SHA-256 of "ID:SERIAL", modulo 10000. Stable for one id and serial.
int RolloutPlace(const QByteArray& installationId, std::int64_t serial);

// The first moment (whole seconds, UTC) the rollout reaches this place: its place x 10000 is
// below the share, which grows linearly from 0 at the start to 1 at start + days.
QDateTime RolloutReachesPlace(const ReleaseRollout& rollout, int place);

// When the release reaches this installation: at once without a rollout or in the early ring,
// at the rollout's end in the late ring, else at its place's time; nullopt means at once.
std::optional<QDateTime> RolloutDueTime(const std::optional<ReleaseRollout>& rollout,
                                        const QByteArray& installationId, std::int64_t serial,
                                        RolloutRing ring);

// True when the release is for this installation at now.
bool RolloutIsDue(const std::optional<ReleaseRollout>& rollout, const QByteArray& installationId,
                  std::int64_t serial, RolloutRing ring, const QDateTime& now);

}  // namespace corvana
