/*
 * Collects what is recorded about one installation and renders it in two forms: compact JSON for
 * programs and "name: value" lines for people. ReadInstallationStatus does the reading, from the
 * program folder, the run record, the server's requested wait and the policy file. Both renderers
 * work from the finished struct alone, so their outputs agree when given the same status. Unknown
 * times and serials become null in the JSON and words such as "never" or "none" in the text.
 */
#include "program/unattended/installation_status.h"

#include "catalogue_access/accepted_serial.h"
#include "catalogue_access/server_backoff.h"
#include "core/paths.h"
#include "core/url_display.h"
#include "local_installation/user_and_system_utils.h"
#include "platform/file_system.h"
#include "platform/user_state_folder.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace corvana {

namespace {

// An invalid time means that none is known and becomes null. Others are converted to UTC first, so
// that the text ends in Z: 14:30 at UTC+2 ends in "T12:30:00Z".
QJsonValue TimeValue(const QDateTime& time) {
    return time.isValid() ? QJsonValue(time.toUTC().toString(Qt::ISODate)) : QJsonValue();
}

QJsonValue SerialValue(const std::optional<std::int64_t>& serial) {
    // int64_t can be long where qint64 is long long; without the cast the choice among
    // QJsonValue's number constructors would then be ambiguous.
    return serial ? QJsonValue(static_cast<qint64>(*serial)) : QJsonValue();
}

// The values are written even when the policy is not in force, so a reader has to look at inForce
// before using them. A null server stands for the built-in one.
QJsonObject PolicyObject(const UpdatePolicy& policy) {
    return {
        {QStringLiteral("path"), policy.path},
        {QStringLiteral("inForce"), policy.inForce},
        {QStringLiteral("mode"), PolicyModeText(policy.mode)},
        {QStringLiteral("server"),
         policy.server.isEmpty() ? QJsonValue() : QJsonValue(UrlForDisplay(policy.server))},
        {QStringLiteral("pinSerial"), SerialValue(policy.pinSerial)},
        {QStringLiteral("ring"), RolloutRingText(policy.ring)},
        {QStringLiteral("metered"),
         policy.meteredAllowed ? QStringLiteral("allow") : QStringLiteral("wait")},
        {QStringLiteral("warnings"), QJsonArray::fromStringList(policy.warnings)},
    };
}

QString Or(const QString& text, const QString& none) {
    return text.isEmpty() ? none : text;
}

QString TimeText(const QDateTime& time) {
    return time.isValid() ? time.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss 'UTC'"))
                          : QStringLiteral("never");
}

// An empty outcome drops the comma too: with no check recorded the line reads "last check: never".
QString WhenAndHow(const QDateTime& time, const QString& outcome) {
    return TimeText(time) + (outcome.isEmpty() ? QString() : QStringLiteral(", ") + outcome);
}

QString SerialText(const std::optional<std::int64_t>& serial) {
    return serial ? QString::number(*serial) : QStringLiteral("none");
}

}  // namespace

// The folder depends on who asks: a user who may write in the program folder reads the wait there,
// another user reads it from their own state folder. The two can therefore get different answers
// for one installation. The time is passed on without comparing it to the clock here.
std::optional<QDateTime> ServerNotBefore(const QString& programFolder) {
    // Where the runs keep it, read only: a state folder is looked into, never made.
    const QString folder = fs::MayWriteInFolder(QFile::encodeName(programFolder))
                               ? programFolder
                               : UserStateFolder(programFolder);
    if (folder.isEmpty()) {
        return std::nullopt;
    }
    const std::optional<ServerBackoff> backoff = ReadServerBackoff(folder);
    return backoff ? std::optional<QDateTime>(backoff->until) : std::nullopt;
}

InstallationStatus ReadInstallationStatus(const SystemServices& system,
                                          const BuildSettings& settings) {
    InstallationStatus status;
    // Must be filled in first, since the reads below take the folder from status.
    status.programFolder = WithoutTrailingDelimiter(ProgramFolder(system));
    status.acceptedSerial = ReadAcceptedSerial(status.programFolder);
    // Read only: the state folder is looked at, never made.
    status.record = ReadRunRecord(RunRecordFolder(
        status.programFolder, [&] { return UserStateFolder(status.programFolder); }));
    status.serverNotBefore = ServerNotBefore(status.programFolder);
    status.policy = ReadUpdatePolicy(settings.updatePolicyPath);
    return status;
}

QByteArray InstallationStatusJson(const InstallationStatus& status) {
    const RunRecord& record = status.record;
    // The serial decides for the pair: without one the whole rollout value is null below, even if
    // a due time is set.
    const QJsonObject rollout =
        record.rolloutSerial
            ? QJsonObject{{QStringLiteral("serial"), SerialValue(record.rolloutSerial)},
                          {QStringLiteral("due"), TimeValue(record.rolloutDue)}}
            : QJsonObject();
    // Each key is present in every answer, with null or an empty value where nothing is known, so
    // a reader need not test for missing keys. QJsonObject sorts its keys, so the order here is
    // not the order of the output.
    const QJsonObject object{
        {QStringLiteral("programFolder"), status.programFolder},
        {QStringLiteral("acceptedSerial"), SerialValue(status.acceptedSerial)},
        {QStringLiteral("releaseExpires"), TimeValue(record.releaseExpires)},
        {QStringLiteral("lastCheck"),
         QJsonObject{{QStringLiteral("time"), TimeValue(record.lastCheck)},
                     {QStringLiteral("outcome"), record.lastCheckOutcome}}},
        {QStringLiteral("lastUpdate"),
         QJsonObject{{QStringLiteral("time"), TimeValue(record.lastUpdate)},
                     {QStringLiteral("outcome"), record.lastUpdateOutcome}}},
        {QStringLiteral("pending"), QJsonArray::fromStringList(record.pending)},
        {QStringLiteral("serverNotBefore"),
         status.serverNotBefore ? TimeValue(*status.serverNotBefore) : QJsonValue()},
        {QStringLiteral("rollout"), record.rolloutSerial ? QJsonValue(rollout) : QJsonValue()},
        {QStringLiteral("skippedSerial"), SerialValue(record.skippedSerial)},
        {QStringLiteral("policy"), PolicyObject(status.policy)},
    };
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QString InstallationStatusText(const InstallationStatus& status) {
    const RunRecord& record = status.record;
    const UpdatePolicy& policy = status.policy;
    QString text;
    const auto line = [&](const QString& name, const QString& value) {
        text += name + QStringLiteral(": ") + value + u'\n';
    };
    line(QStringLiteral("program folder"), status.programFolder);
    // The two parts are independent: the expiry comes from the run record and is appended even
    // after "none".
    line(QStringLiteral("accepted release"),
         SerialText(status.acceptedSerial) +
             (record.releaseExpires.isValid()
                  ? QStringLiteral(", expiring ") + TimeText(record.releaseExpires)
                  : QString()));
    line(QStringLiteral("last check"), WhenAndHow(record.lastCheck, record.lastCheckOutcome));
    line(QStringLiteral("last update"), WhenAndHow(record.lastUpdate, record.lastUpdateOutcome));
    line(QStringLiteral("still to update"),
         Or(record.pending.join(QStringLiteral(", ")), QStringLiteral("nothing")));
    line(QStringLiteral("server asks to wait until"),
         status.serverNotBefore ? TimeText(*status.serverNotBefore) : QStringLiteral("no"));
    // Chained arg calls work here because the serial's digits cannot contain a marker that the
    // second call would fill.
    line(QStringLiteral("rollout"),
         record.rolloutSerial ? QStringLiteral("release %1 reaches this installation at %2")
                                    .arg(*record.rolloutSerial)
                                    .arg(TimeText(record.rolloutDue))
                              : QStringLiteral("none waiting"));
    line(QStringLiteral("skipped release"), SerialText(record.skippedSerial));
    // One arg call fills all six markers in a single pass, so a path that itself contains "%2" is
    // shown as it is; chained calls would replace that part with the mode.
    line(QStringLiteral("policy"),
         policy.inForce
             ? QStringLiteral("%1: mode %2, server %3, pin %4, ring %5, metered %6")
                   .arg(policy.path, PolicyModeText(policy.mode),
                        Or(UrlForDisplay(policy.server), QStringLiteral("built-in")),
                        SerialText(policy.pinSerial), RolloutRingText(policy.ring),
                        policy.meteredAllowed ? QStringLiteral("allow") : QStringLiteral("wait"))
             : QStringLiteral("none in force") +
                   (policy.path.isEmpty() ? QString() : QStringLiteral(" (") + policy.path + u')'));
    // Outside the choice above on purpose of the refused file: it is not in force, and these lines
    // then say why.
    for (const QString& warning : policy.warnings) {
        line(QStringLiteral("warning"), warning);
    }
    return text;
}

}  // namespace corvana
