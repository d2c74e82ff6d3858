#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>

namespace corvana {

// Why a signed release is not taken although its signature holds; empty text when it is fresh.
struct ReleaseFreshness {
    bool fresh = true;
    QString reason;  // the box text when not fresh
};

// A release is stale when its serial is below the highest one accepted here (a rollback) or
// when now is past its expiry (a release held back); a clock before the release's making is no
// error. A serial equal to the last accepted one is the same release again and fresh.
ReleaseFreshness CheckReleaseFreshness(std::int64_t serial, const QDateTime& expiresUtc,
                                       std::optional<std::int64_t> lastAcceptedSerial,
                                       const QDateTime& now);

}  // namespace corvana
