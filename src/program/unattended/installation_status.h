#pragma once

#include "platform/build_settings.h"
#include "program/policy/update_policy.h"
#include "program/unattended/run_record.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>

namespace corvana {

class SystemServices;

// What --status says of an installation: read from its records, nothing fetched or changed.
struct InstallationStatus {
    QString programFolder;  // without trailing "/"
    std::optional<std::int64_t> acceptedSerial;
    RunRecord record;
    std::optional<QDateTime> serverNotBefore;  // a server's back-off
    UpdatePolicy policy;
};

// The installation's status as its records and the machine's policy give it.
InstallationStatus ReadInstallationStatus(const SystemServices& system,
                                          const BuildSettings& settings);

// When the server asked this installation to wait until; none when it did not.
std::optional<QDateTime> ServerNotBefore(const QString& programFolder);

// The status as one line of compact JSON (no line end), for monitoring and fleet tools.
QByteArray InstallationStatusJson(const InstallationStatus& status);

// The same for a person: one "name: value" line each, ended by a line end.
QString InstallationStatusText(const InstallationStatus& status);

}  // namespace corvana
