#pragma once

#include "catalogue_access/release_rollout.h"
#include "platform/build_settings.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace corvana {

// What the machine's policy allows the unattended mode.
enum class PolicyMode { On, CheckOnly, Off };

// The machine's update policy, section [updates] of a root-owned INI file.
struct UpdatePolicy {
    QString path;          // the file it was read from; empty when none is configured
    bool inForce = false;  // the file was read and accepted
    PolicyMode mode = PolicyMode::On;
    QString server;                         // a mirror's base URL; empty: the built-in
    std::optional<std::int64_t> pinSerial;  // never take a release past it
    RolloutRing ring = RolloutRing::Normal;
    bool meteredAllowed = false;  // downloads go ahead on a metered connection
    QStringList warnings;         // why the file or one of its values was refused
};

// The policy in path: none when path is empty or no file is there; refused as a whole (a
// warning) when it is not a regular file owned by root that only root can write, or cannot be
// read; each value that is not one of the documented ones is ignored with a warning.
UpdatePolicy ReadUpdatePolicy(const QString& path);

// settings with the policy's mirror as the server, when it names one.
BuildSettings WithPolicyServer(BuildSettings settings, const UpdatePolicy& policy);

// What the window says at its status bar's end when the policy turns updates off; empty when
// it does not.
QString PolicyWindowNotice(const UpdatePolicy& policy);

// "on", "check-only" or "off".
QString PolicyModeText(PolicyMode mode);
// "early", "normal" or "late".
QString RolloutRingText(RolloutRing ring);

}  // namespace corvana
