#pragma once

#include "catalogue_page/release_manifest_format.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <cstdint>

// One file of a site's release as it lies in the site folder, with the digests that remotes
// may tell of their copy.
struct LocalReleaseFile {
    QString name;
    QString path;
    std::uint64_t size = 0;
    QHash<QString, QByteArray> hashes;  // rclone's names: "md5", "sha1", "sha256"; lower-case hex
};

// A site's release as make (or resign) left it under SITE/downloads/version6.
struct LocalRelease {
    QString versionFolder;
    corvana::ReleaseManifest manifest;
    QByteArray manifestBytes;
    QList<LocalReleaseFile> archives;  // in the manifest's order
    LocalReleaseFile page;
    LocalReleaseFile manifestFile;
    bool signedRelease = false;  // corvana_release.txt.minisig is there
    LocalReleaseFile signature;  // only when signedRelease
};

// True for a name a release may give an archive that stays inside the release's folder
// wherever it goes: a plain file name ending in ".zip", not hidden, without control characters.
bool IsPlainArchiveName(const QString& name);

// SITE/downloads/version6 for a site folder.
QString SiteVersionFolder(const QString& site);

// Reads and checks the release in versionFolder: the manifest must parse, and the page and
// every archive it lists must be there with its size and SHA-256. Throws corvana::Exception
// naming the first file that is missing or differs ("tools.zip differs from the release
// manifest: make the site again").
LocalRelease ReadLocalRelease(const QString& versionFolder);
