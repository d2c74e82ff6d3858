/*
 * Renders catalogue pages as HTML for tests and derives the rows that go into them. CataloguePage
 * does all the rendering; PlannedCatalogue and CatalogueOfFiles only build the zip and file rows
 * and pass them on, and FreshFileLine makes a file row that matches given bytes. Nothing is kept
 * between calls.
 */
#include "support/catalogue_pages.h"

#include <QSet>

#include <cstdint>
#include <numeric>

namespace corvana::testing {

namespace {

// Text goes in without HTML escaping, so markup characters in it reach the page as markup.
QString Cell(const QString& text) {
    return QStringLiteral("<td>") + text + QStringLiteral("</td>");
}

}  // namespace

QByteArray CataloguePage(const QList<ZipLine>& zips, const QList<FileLine>& files) {
    QString page = QStringLiteral(
        "<html><body>\n<h2>Version 6 zipped files</h2>\n<table>\n"
        "<tr><th>archive</th><th></th><th>size</th></tr>\n");
    for (const ZipLine& zip : zips) {
        // The empty cell keeps the size in the third column, where the header row has it.
        page += QStringLiteral("<tr>") + Cell(zip.name) + Cell({}) + Cell(zip.size) +
                QStringLiteral("</tr>\n");
    }
    page += QStringLiteral(
        "</table>\n<p>All files (descending date order)...</p>\n<table>\n"
        "<tr><th>file</th><th>in</th><th>description</th><th>version</th><th></th>"
        "<th>size</th><th>checksum</th></tr>\n");
    for (const FileLine& file : files) {
        page += QStringLiteral("<tr BGCOLOR=#E0E0E0>") + Cell(file.name) + Cell(file.archive) +
                Cell(file.description) + Cell(file.version) + Cell({}) + Cell(file.size) +
                Cell(file.checksum) + QStringLiteral("</tr>\n");
    }
    page += QStringLiteral("</table>\n</body></html>\n");
    return page.toUtf8();
}

FileLine FreshFileLine(const QString& name, const QString& archive, const QByteArray& fresh,
                       const QString& version) {
    // Bytes count as unsigned: 0xFF adds 255, where a signed char would take 1 away. "ab" gives 97
    // + 98 = 195, written as "C3".
    const std::uint64_t sum =
        std::accumulate(fresh.begin(), fresh.end(), std::uint64_t{0},
                        [](std::uint64_t s, char c) { return s + static_cast<unsigned char>(c); });
    return {name,
            archive,
            QStringLiteral("about ") + name,
            version,
            QString::number(fresh.size()),
            QString::number(sum, 16).toUpper()};
}

QByteArray PlannedCatalogue(const QList<PlannedArchive>& archives) {
    QList<ZipLine> zips;
    QList<FileLine> files;
    int n = 0;
    for (const PlannedArchive& archive : archives) {
        // Only a null size leaves the archive out of the zip table; its file row is added either
        // way.
        if (!archive.size.isNull()) {
            zips.append({archive.name, archive.size});
        }
        // The counter runs on across archives, so no two rows share a file name.
        files.append({QStringLiteral("missing%1.txt").arg(++n), archive.name,
                      QStringLiteral("not here yet"), QString(), QStringLiteral("12"),
                      QStringLiteral("AB")});
    }
    return CataloguePage(zips, files);
}

QByteArray CatalogueOfFiles(const QList<FileLine>& files) {
    QList<ZipLine> zips;
    QSet<QString> seen;
    for (const FileLine& file : files) {
        // Archive names that differ only in case share one zip row, spelled as first met.
        if (!seen.contains(file.archive.toLower())) {
            seen.insert(file.archive.toLower());
            zips.append({file.archive, QStringLiteral("1K")});
        }
    }
    return CataloguePage(zips, files);
}

}  // namespace corvana::testing
