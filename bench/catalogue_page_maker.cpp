/*
 * Builds a synthetic catalogue page whose text depends only on the requested size, so repeated
 * runs work on identical input. The heading and the archive table always come first, then file
 * rows are appended until the closing tags would bring the page to the target. Row contents are
 * derived from the row number by remainders, with no random source.
 */
#include "catalogue_page_maker.h"

namespace corvana::bench {

namespace {

constexpr int Archives = 200;

QByteArray Number(qint64 n) {
    return QByteArray::number(n);
}

// "1,234,567" from 1234567.
QByteArray Grouped(qint64 n) {
    QByteArray digits = Number(n);
    // Works from the right, so an insertion shifts only digits already grouped. For 1234567 commas
    // go in at 4 and then 1; for 100 the index starts at 0 and nothing is inserted. Expects a
    // non-negative number, since a minus sign would count as a digit.
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3) {
        digits.insert(i, ',');
    }
    return digits;
}

QByteArray ZipRow(int i) {
    const QByteArray colour = i % 2 ? " BGCOLOR=#FFFFCC" : "";
    return "<tr" + colour + "><td" + colour + ">pack" + Number(i) + ".zip</td><td" + colour +
           ">&nbsp;</td><td" + colour + "><STRONG>" + Grouped(100 + i * 37) +
           "K</STRONG></td></tr>\r\n";
}

QByteArray FileRow(qint64 i) {
    const QByteArray colour = i % 3 ? " BGCOLOR=#E0E0E0" : "";
    const QByteArray name =
        i % 4 ? "module" + Number(i) + ".dll" : "help\\page" + Number(i) + ".htm";
    const QByteArray version = i % 4 ? "6.0." + Number(i % 97) + "." + Number(i % 1000) : "";
    return "<tr" + colour + ">\r\n  <td" + colour + ">" + name + "</td><td>pack" +
           Number(i % Archives) + ".zip</td>\r\n  <td><STRONG>Part</STRONG>&nbsp;" + Number(i) +
           " of   the&nbsp;suite</td><td>" + version + "</td><td" + colour + ">&nbsp;</td><td>" +
           Grouped(1000 + i * 7919 % 9000000) + "</td><td>" +
           QByteArray::number(0x10000 + i * 2654435761 % 0xFFFFFFF, 16).toUpper() +
           "</td></tr>\r\n";
}

}  // namespace

QByteArray MakeCataloguePage(qsizetype targetBytes) {
    QByteArray page =
        "<html><head><title>Corvana Tools 6</title></head><body>\r\n"
        "<h2>Version 6 zipped files</h2>\r\n<table border=1>\r\n"
        "<tr><th>archive</th><th>&nbsp;</th><th>size</th></tr>\r\n";
    for (int i = 0; i < Archives; ++i) {
        page += ZipRow(i);
    }
    page +=
        "</table>\r\n<p>All files (descending date order)...</p>\r\n<table border=1>\r\n"
        "<tr><th>file</th><th>in</th><th>description</th><th>version</th><th></th>"
        "<th>size</th><th>checksum</th></tr>\r\n";
    const QByteArray end = "</table>\r\n</body></html>\r\n";
    // Counts the closing tags too, so the result passes the target by less than one row. A target
    // smaller than the fixed part yields no file rows and a longer page.
    for (qint64 i = 0; page.size() + end.size() < targetBytes; ++i) {
        page += FileRow(i);
    }
    return page + end;
}

}  // namespace corvana::bench
