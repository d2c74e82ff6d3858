/*
 * Renders a release's archives and files as one HTML page with two tables, and tells beforehand
 * whether a text can stand in a cell. Cell texts go into the markup as they are, without escaping,
 * so the caller has to put them through PageCellProblem first; WriteCataloguePage does not call
 * it. The page's own fixed markup holds one marker text ahead of each table, which is why a cell
 * may not hold either.
 */
#include "catalogue_page/catalogue_page_writer.h"

#include <initializer_list>

namespace corvana {
namespace {

// The parser's clean-up removes or changes these wherever they stand.
constexpr QStringView kCleanedTexts[] = {u"&nbsp", u" BGCOLOR=#"};
constexpr QStringView kFileTableMarker = u"(descending date order)...";
constexpr QStringView kZipTableMarker = u"zipped files";

// "1,234,567": only the digits count for the parser, the commas are for the reader.
QString Grouped(std::uint64_t n) {
    QString digits = QString::number(n);
    // Commas go in from the right so that the positions still to come stay valid: 1234567 has 7
    // digits and gets one at 4, then one at 1. The bound i > 0 keeps 123 from becoming ",123".
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3) {
        digits.insert(i, u',');
    }
    return digits;
}

QString HexSum(std::uint64_t sum) {
    return QString::number(sum, 16).toUpper();
}

void AddRow(QString& page, std::initializer_list<QStringView> cells) {
    page += u"<tr>";
    for (const QStringView cell : cells) {
        page += u"<td>";
        page += cell;
        page += u"</td>";
    }
    page += u"</tr>\n";
}

}  // namespace

QString PageCellProblem(QStringView text) {
    for (const QChar c : text) {
        if (c.unicode() < 0x20) {
            return c == u'\t' ? QStringLiteral("a tab") : QStringLiteral("a control character");
        }
        if (c == u'<') {
            return QStringLiteral("a \"<\"");
        }
    }
    if (text.contains(u"  ")) {
        return QStringLiteral("two spaces in a row");
    }
    for (const QStringView cleaned : kCleanedTexts) {
        if (text.contains(cleaned)) {
            return QStringLiteral("\"%1\"").arg(cleaned.toString());
        }
    }
    if (text.contains(kZipTableMarker) || text.contains(kFileTableMarker)) {
        return QStringLiteral("a marker of the page");
    }
    return {};
}

std::uint64_t KilobytesRoundedUp(std::uint64_t bytes) {
    // Testing the remainder instead of adding 1023 first cannot overflow: 1024 gives 1, 1025 gives
    // 2, 0 stays 0.
    return bytes / 1024 + (bytes % 1024 != 0 ? 1 : 0);
}

QByteArray WriteCataloguePage(const QList<PageArchive>& archives, const QList<PageFile>& files) {
    QString page = QStringLiteral(
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
        "<title>Corvana Tools 6</title></head><body>\n"
        "<h2>Version 6 zipped files</h2>\n<table>\n"
        "<tr><th>archive</th><th></th><th>size</th></tr>\n");
    for (const PageArchive& archive : archives) {
        // The size text is a temporary that lives until AddRow returns, which is enough because
        // AddRow copies each view into page.
        AddRow(page, {archive.name, {}, Grouped(KilobytesRoundedUp(archive.bytes)) + u'K'});
    }
    page += QStringLiteral(
        "</table>\n<p>All files (descending date order)...</p>\n<table>\n"
        "<tr><th>file</th><th>in</th><th>description</th><th>version</th><th>date</th>"
        "<th>size</th><th>checksum</th></tr>\n");
    for (const PageFile& file : files) {
        AddRow(page, {file.name, file.archive, file.description, file.version, file.date,
                      Grouped(file.size), HexSum(file.byteSum)});
    }
    page += u"</table>\n</body></html>\n";
    return page.toUtf8();
}

}  // namespace corvana
