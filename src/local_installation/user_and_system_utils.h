#pragma once

#include <QString>

namespace corvana {

class SystemServices;

// The settings file's name (see SettingsFilePath).
inline constexpr QLatin1StringView SettingsFileName{"settings_folder.txt"};

// The user's documents folder without trailing "/";
// throws Exception("Couldn't find My Documents folder location.") when there is none.
QString MyDocumentsFolder(const SystemServices& system);

// MyDocumentsFolder + "/corvan6", no trailing "/"; passes on MyDocumentsFolder's error.
QString DefaultDocsFolder(const SystemServices& system);

// Folder of the running program file, with a trailing "/".
QString ProgramFolder(const SystemServices& system);

// Full path of "settings_folder.txt": beside the program in portable mode, else in
// DefaultDocsFolder; passes on MyDocumentsFolder's error outside portable mode.
QString SettingsFilePath(const SystemServices& system);

// The folder the settings file names ("self" = ProgramFolder), or empty text.
QString ReadSettingsFolder(const SystemServices& system);

}  // namespace corvana
