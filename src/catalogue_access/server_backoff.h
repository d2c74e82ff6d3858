#pragma once

#include <QByteArrayView>
#include <QDateTime>
#include <QString>

#include <optional>

namespace corvana {

// The record of a time before which unattended runs ask the server nothing, kept with the
// kept copies (see KeptCopiesFolder).
inline constexpr char16_t ServerBackoffFileName[] = u"corvana_server_backoff.txt";

// A not-before time the server set, by its Retry-After or by a busy answer without one.
struct ServerBackoff {
    QDateTime until;     // UTC, to the second
    int status = 0;      // 429 or 503
    bool named = false;  // the server named the time (Retry-After)
};

// A Retry-After longer than this is taken as this.
inline constexpr qint64 kBackoffCapSeconds = 24 * 3600;
// After a 429 or 503 without a usable Retry-After, unattended runs wait this long.
inline constexpr qint64 kUnnamedBackoffSeconds = 3600;

// True for the statuses that ask a client to come back later: 429 and 503.
bool AsksToWait(int status);

// The back-off a status answered at now sets, reading retryAfter (delay-seconds or an HTTP date,
// capped at kBackoffCapSeconds; a past or unreadable value counts as none); nullopt when the
// status asks no wait.
std::optional<ServerBackoff> BackoffFor(int status, QByteArrayView retryAfter,
                                        const QDateTime& now);

// The back-off recorded in folder; nullopt when none, damaged or not a regular file.
std::optional<ServerBackoff> ReadServerBackoff(const QString& folder);
// Records backoff in folder, whole or not at all; failures are ignored (it only spares the
// server).
void RecordServerBackoff(const QString& folder, const ServerBackoff& backoff);
// Removes the record: the server answered.
void ClearServerBackoff(const QString& folder);

// "the server asked to wait until 2027-01-05 14:00 UTC", or for an unnamed time "the server
// answered 503 without saying how long to wait: waiting an hour, until ... UTC".
QString ServerBackoffText(const ServerBackoff& backoff);

}  // namespace corvana
