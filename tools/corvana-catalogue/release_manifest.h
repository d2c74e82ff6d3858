#pragma once

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

// The problems of a manifest that are listed one by one; the rest are counted.
inline constexpr qsizetype kShownProblems = 100;

// One file of the release as the maker's manifest lists it.
struct ManifestEntry {
    QString archive;
    QString fileName;  // as the catalogue lists it, relative to its destination folder
    QString description;
    int line = 0;
};

// The entries of a manifest (UTF-8; "ARCHIVE<TAB>FILE<TAB>DESCRIPTION" per line, blank lines and
// lines starting with "#" ignored), in file order. Every line that cannot go onto the page adds
// "SHOWNNAME:LINE: problem" to errors (the first kShownProblems; then one line counts the rest): a
// wrong field count, bytes that are not UTF-8, an archive that is not a plain file name, a file
// name that leaves its folder, has a folder part or holds a wildcard, a text the page cannot carry,
// a file named twice (letter case and "\" against "/" ignored).
QList<ManifestEntry> ReadManifest(QByteArrayView bytes, const QString& shownName,
                                  QStringList& errors);

// The file name with "/" between its folders: its path below the destination folder and its
// member name in the archive.
QString SlashedFileName(const QString& fileName);
