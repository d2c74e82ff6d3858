#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace corvana {

// The record of the highest release serial this installation has accepted, in the program
// folder: a release older than it is refused, so an old signed release cannot be served again.
inline constexpr char16_t AcceptedSerialFileName[] = u"corvana_release_serial.txt";

// The recorded serial; nullopt when the record is missing, unreadable or damaged (counts as none).
std::optional<std::int64_t> ReadAcceptedSerial(const QString& programFolder);

// Records serial, written whole beside the record and renamed over it, so that a crash leaves
// the old record or the new one; throws EFCreateError or EInOutError when it cannot.
void RecordAcceptedSerial(const QString& programFolder, std::int64_t serial);

}  // namespace corvana
