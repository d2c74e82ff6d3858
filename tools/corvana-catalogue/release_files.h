#pragma once

#include "release_manifest.h"

#include <QList>
#include <QString>
#include <QStringList>

// A manifest entry with the release file it names.
struct ReleaseFile {
    ManifestEntry entry;
    QString sourcePath;  // symbolic links resolved
};

// The release file of each entry, in programFolder or documentsFolder by its kind. Every entry
// whose file is missing, is not a regular file (a FIFO, a device, a folder) or is a symbolic
// link that resolves outside both folders adds "SHOWNMANIFEST:LINE: problem" to errors.
QList<ReleaseFile> FindReleaseFiles(const QList<ManifestEntry>& entries,
                                    const QString& documentsFolder, const QString& programFolder,
                                    const QString& shownManifest, QStringList& errors);

// Empty when the release's program modules carry the version of "corvana6.exe" (the rule the
// checker applies after Install); else the problem naming it and each differing module.
QString ReleaseVersionsMismatch(const QList<ReleaseFile>& files, const QString& programFolder);
