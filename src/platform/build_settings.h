#pragma once

#include <QString>

namespace corvana {

// The suite's major version: the catalogue's "version6" folder, the documents folder "corvan6".
inline constexpr int SuiteMajorVersion = 6;

// Addresses fixed when the program is built.
struct BuildSettings {
    QString serverBaseUrl;   // maker's server, catalogue and archives; no trailing "/"
    QString downloadSite;    // named in the reinstall advice
    QString communityGroup;  // named in the window caption
};

// The built-in settings, with the server base taken from $CORVANA_SERVER when that is set.
BuildSettings CurrentBuildSettings();

}  // namespace corvana
