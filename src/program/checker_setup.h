#pragma once

#include "local_installation/proxiesU.h"

#include <QString>

namespace corvana {

class SystemServices;

// Where the checker works and how it reaches the server, read as at every start (window or
// unattended) from the local settings.
struct CheckerSetup {
    ProxySetting proxy;       // the session's proxy, possibly both empty
    QString programFolder;    // the running program's folder, with "/"
    QString documentsFolder;  // the settings file's folder, else the default one
    QString settingsError;    // why the settings file could not be read; empty when it could
    QString proxyWarning;     // why the session's proxy cannot be used as given; empty if it can
};

// Reads the proxy, the program folder and the documents folder (which UpdateEngine::setUp creates
// when missing). An unreadable settings file falls back to the default folder and is named in
// settingsError; a session proxy that cannot be used as given, in proxyWarning. Throws when the
// user's documents folder is unknown.
CheckerSetup ReadCheckerSetup(const SystemServices& system);

}  // namespace corvana
