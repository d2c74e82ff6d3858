#pragma once

#include <QByteArray>
#include <QString>

namespace corvana {

// The suite's major version: the catalogue's "version6" folder, the documents folder "corvan6".
inline constexpr int SuiteMajorVersion = 6;

// The checker's own version, as the project states it ("6.0").
QString CheckerVersion();

// Addresses fixed when the program is built.
struct BuildSettings {
    QString serverBaseUrl;   // maker's server, catalogue and archives; no trailing "/"
    QString downloadSite;    // named in the reinstall advice
    QString communityGroup;  // named in the window caption
    // The maker's minisign public key line, or two split by ";" while a maker rolls to a new
    // key: Connect then reads only a page that its signed release manifest lists. Empty: pages
    // are read unsigned. Never taken from the environment.
    QByteArray cataloguePublicKey = {};
    // Where serverBaseUrl came from, as messages name it: "CORVANA_SERVER", or empty for the
    // build setting.
    QString serverBaseOrigin = {};
    // The machine's update policy file (root-owned); empty: none is read.
    QString updatePolicyPath = {};
};

// The built-in settings, with the server base taken from $CORVANA_SERVER when that is set.
BuildSettings CurrentBuildSettings();

}  // namespace corvana
