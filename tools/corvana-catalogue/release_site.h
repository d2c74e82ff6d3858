#pragma once

#include "release_files.h"

#include "catalogue_page/release_manifest_format.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace corvana {
struct MinisignSecretKey;
}

// What the release manifest says of the release beyond its items.
struct ReleaseSettings {
    std::int64_t serial = 0;
    QDateTime expires;
    std::optional<corvana::ReleaseRollout> rollout;   // none: for everyone at once
    const corvana::MinisignSecretKey* key = nullptr;  // none: no signature
    int threads = 0;                                  // that deflate the archives; 0: one per core
};

// What a make wrote.
struct SiteSummary {
    qsizetype archives = 0;
    std::uint64_t archiveBytes = 0;
    qsizetype files = 0;
    std::uint64_t fileBytes = 0;
    std::uint64_t pageBytes = 0;
    QStringList removedArchives;    // an earlier page's, which the new one no longer lists
    QStringList unremovedArchives;  // the same, that could not be removed
};

// Writes the archives, corvana_versions.htm, corvana_release.txt and (with a key) its signature
// corvana_release.txt.minisig into versionFolder; without a key an earlier signature goes.
// Everything is made in a staging folder first; each file it replaces is kept until the page is
// in place, last, and on any failure the earlier files are put back: throws corvana::Exception
// saying what failed, the folder then as it was. After the page is in place, archives that the
// earlier page listed and the new one does not are removed.
SiteSummary MakeReleaseSite(const QList<ReleaseFile>& files, const QString& versionFolder,
                            const ReleaseSettings& settings);

// The trusted comment of the manifest's signature: minisign's fields and the serial.
QString ReleaseTrustedComment(std::int64_t serial);
