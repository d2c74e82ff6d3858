#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace corvana {

// The record of the highest release serial this installation has accepted, in the program
// folder: a release older than it is refused, so an old signed release cannot be served again.
// A user who may not write the program folder keeps a record of their own of the same name in
// their state folder for it (see UserStateFolder); the higher of the two counts.
inline constexpr char16_t AcceptedSerialFileName[] = u"corvana_release_serial.txt";

// The path of this user's own record for programFolder; empty when none can be known.
QString UserAcceptedSerialPath(const QString& programFolder);

// The higher of the two records; nullopt when neither is there (a missing, unreadable,
// damaged or non-regular record counts as none, and is never opened in a way that can block).
std::optional<std::int64_t> ReadAcceptedSerial(const QString& programFolder);

// Raises the records to serial: the program folder's when this user may write there, else this
// user's own; a record at or above serial is left. Each is written whole beside itself and
// renamed over it, so that a crash leaves the old record or the new one; throws EFCreateError or
// EInOutError when it cannot.
void RecordAcceptedSerial(const QString& programFolder, std::int64_t serial);

}  // namespace corvana
