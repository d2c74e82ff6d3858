#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace corvana::testing {

inline constexpr char CataloguePath[] = "/downloads/version6/corvana_versions.htm";
inline constexpr char DownloadPath[] = "/downloads/version6/";

// One archive of the zip table and one file of the file table of a catalogue page.
struct ZipLine {
    QString name;
    QString size;  // as written, e.g. "1,536K"
};
struct FileLine {
    QString name, archive, description, version, size, checksum;
};

// A catalogue page in the maker's layout: zip table, the marker line, file table.
QByteArray CataloguePage(const QList<ZipLine>& zips, const QList<FileLine>& files);

// The catalogue's line for a file whose new content is fresh: its size and byte sum.
FileLine FreshFileLine(const QString& name, const QString& archive, const QByteArray& fresh,
                       const QString& version = {});

// One archive of a catalogue: its name and its zip size entry (none when size is null).
struct PlannedArchive {
    QString name;
    QString size;
};

// A catalogue whose every archive holds one missing document, so that each is planned.
QByteArray PlannedCatalogue(const QList<PlannedArchive>& archives);

// A catalogue listing files, with a "1K" zip-table entry for each of their archives.
QByteArray CatalogueOfFiles(const QList<FileLine>& files);

}  // namespace corvana::testing
