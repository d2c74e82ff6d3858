#pragma once

#include "release_manifest.h"

#include <QList>
#include <QString>

namespace corvana {
class Ed25519SecretKey;
}

// A manifest entry with the release file it names.
struct ReleaseFile {
    ManifestEntry entry;
    QString sourcePath;
};

// Writes the archives and corvana_versions.htm (and, with a key, its detached signature
// corvana_versions.htm.sig; without one, an older signature is removed) into versionFolder.
// Everything is made in a staging folder first and put in place only when all of it is whole,
// the page last; throws corvana::Exception saying what failed, the folder then as it was.
void MakeReleaseSite(const QList<ReleaseFile>& files, const QString& versionFolder,
                     const corvana::Ed25519SecretKey* key);
