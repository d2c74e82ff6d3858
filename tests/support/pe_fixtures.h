#pragma once

#include <QString>

#include <array>
#include <cstdint>

namespace corvana::testing {

enum class PeArch { Pe32, Pe32Plus };

using VersionQuad = std::array<std::uint16_t, 4>;

// Resource-script text of a VERSIONINFO resource named id, in the given language
// (0x409 = US English), with numeric constants only: no <winver.h> is needed.
QString VersionInfoScript(const VersionQuad& fileVersion, const VersionQuad& productVersion,
                          int id = 1, int language = 0x409);

// Builds dir/name as a resource-only DLL from the script with mingw-w64 windres and ld;
// returns its path, or an empty text with *error saying what failed.
QString BuildResourceModule(const QString& dir, const QString& name, PeArch arch,
                            const QString& script, QString* error);

}  // namespace corvana::testing
