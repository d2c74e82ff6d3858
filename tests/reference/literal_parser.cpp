/*
 * Reads the catalogue page by plain repeated searching. ParseCatalogue cuts the page at two marker
 * texts, cleans it in between, and hands the part before the second marker to the zip size table
 * and the part after it to the file table. Both tables go through ReadTable, which passes each row
 * after the first to a row reader until that reader returns false or no row is left. The order
 * matters: the second marker is sought only in cleaned text, and sizes are appended before any
 * file row is read.
 */
#include "reference/literal_parser.h"

#include "core/errors.h"

#include <functional>

// Positions below are 0-based; each step notes the 1-based form it stands for.
namespace corvana::literal {

namespace {

// Kind 0 removes the text and what follows up to, but not including, the next ">". Kind 1 removes
// the text and one character after it.
struct Filter {
    QString filter;
    int kind;
};

// Leading and trailing characters of code 32 or less.
QString Trim(const QString& s) {
    qsizetype begin = 0;
    qsizetype end = s.size();
    while (begin < end && s[begin].unicode() <= 32) {
        ++begin;
    }
    while (end > begin && s[end - 1].unicode() <= 32) {
        --end;
    }
    return s.mid(begin, end - begin);
}

// Walks the closed rows of a table. The first is taken as the heading and skipped, and a reader
// that returns false ends the table. Each pass cuts at least the four characters of "<tr>" from
// rest, so the loop ends on unclosed rows too.
void ReadTable(const QString& region, const std::function<bool(const QString&)>& reader) {
    QString rest = region;
    int n = 0;
    bool going = true;
    for (;;) {
        rest = Trim(rest);                          // 2
        const qsizetype p = rest.indexOf(u"<tr>");  // 3
        if (p < 0) {
            return;
        }
        rest = Trim(rest.mid(p + 4));  // 4: from 1-based p + 4
        const qsizetype q = rest.indexOf(u"</tr>");
        if (q < 0) {
            continue;
        }
        ++n;  // 5: 1..q-1 is 0-based 0..q-1
        const QString row = Trim(rest.left(q));
        rest = rest.mid(q + 5);
        if (n > 1) {  // 6
            going = reader(row);
            if (!going) {
                return;
            }
        }
    }
}

}  // namespace

// Returns nullopt when either marker is missing, and zipSizes is then untouched, because both
// checks come before the first append.
std::optional<QStringList> ParseCatalogue(const QString& text, ZipSizeList& zipSizes) {
    const qsizetype p = text.indexOf(u"zipped files");
    if (p < 0) {
        return std::nullopt;
    }
    QString t = text.mid(p + 1);  // 1-based p + 1 is the marker's second character
    t = CleanCatalogueText(t);
    // Searched after cleaning, so a doubled space or a control character inside the marker does
    // not hide it.
    const qsizetype q = t.indexOf(u"(descending date order)...");
    if (q < 0) {
        return std::nullopt;
    }
    ReadZipSizeTable(t.left(q + 1), zipSizes);  // through the "(" of the marker
    QStringList rows;
    ReadFileTable(t.mid(q + 1), rows);
    return rows;
}

// Brings the page to the form the table readers search for, such as a bare "<td>". Control
// characters vanish without leaving a space, so "a", a line break and "b" become "ab".
QString CleanCatalogueText(QString s) {
    QString kept;
    for (const QChar c : s) {
        if (c.unicode() >= 32) {
            kept.append(c);
        }
    }
    s = kept;
    // Three spaces become two: the first pair shrinks to one and the third stays.
    s.replace(u"  "_qs, u" "_qs);  // left to right, not rescanned
    const Filter filters[] = {
        {u" BGCOLOR=#"_qs, 0},
        {u"&nbsp"_qs, 1},
        {u"<STRONG"_qs, 1},
        {u"</STRONG"_qs, 1},
    };
    for (const Filter& f : filters) {
        for (;;) {
            const qsizetype p = s.indexOf(f.filter);
            if (p < 0) {
                break;
            }
            qsizetype e = p + f.filter.size();  // 1-based p + length, the character after it
            if (f.kind == 0) {
                // Stops just before the ">", which is kept: "<td BGCOLOR=#AABBCC>" becomes "<td>".
                // With no ">" left, everything to the end goes.
                while (e + 1 < s.size() && s[e + 1] != u'>') {
                    ++e;
                }
            }
            // For kind 1, e is the character after the text, so "&nbsp;" loses its semicolon and
            // "<STRONG>" its bracket. At the end of the text remove takes only what is there.
            s.remove(p, e - p + 1);
            s = Trim(s);
        }
    }
    return s;
}

QString StripTags(QString s) {
    for (;;) {
        const qsizetype o = s.indexOf(u'<');
        if (o < 0) {
            return s;
        }
        const qsizetype c = s.indexOf(u'>', o);
        if (c < 0) {
            return s;  // an unmatched "<" and the rest stay
        }
        s.remove(o, c - o + 1);
    }
}

// "1,234K" gives "1234"; digits of other scripts are dropped too.
QString AsciiDigitsOnly(const QString& s) {
    QString d;
    for (const QChar c : s) {
        if (c.unicode() >= u'0' && c.unicode() <= u'9') {
            d.append(c);
        }
    }
    return d;
}

void ReadZipSizeTable(const QString& region, ZipSizeList& zipSizes) {
    ReadTable(region, [&](const QString& row) { return ReadZipSizeRow(row, zipSizes); });
}

void ReadFileTable(const QString& region, QStringList& rows) {
    ReadTable(region, [&](const QString& row) { return ReadFileRow(row, rows); });
}

// Takes the name from cell 1 and the size from cell 3. A row with fewer than three closed cells
// adds nothing but still returns true, so the table goes on; only a row without "<td>" ends it.
bool ReadZipSizeRow(QString row, ZipSizeList& zipSizes) {
    if (!row.contains(u"<td>")) {
        return false;
    }
    int n = 0;
    QString name;
    while (row.contains(u"<td>")) {
        row = row.mid(row.indexOf(u"<td>") + 4);
        const qsizetype q = row.indexOf(u"</td>");
        if (q < 0) {
            continue;
        }
        ++n;
        const QString cell = StripTags(row.left(q));
        row = row.mid(q + 5);
        if (n == 1) {
            name = cell;
        }
        if (n == 3) {
            const QString d = AsciiDigitsOnly(cell);
            qint64 v = 0;
            // A cell without digits counts as 0. Since d holds digits only, the conversion fails
            // just above 2147483647, and the entries of earlier rows are then already in the list.
            if (!d.isEmpty()) {
                bool ok = false;
                v = d.toInt(&ok);
                if (!ok) {
                    throw EConvertError(u"'%1' is not a valid integer value"_qs.arg(d));
                }
            }
            zipSizes.append(name, v);
        }
    }
    return true;
}

// Joins cells 1 to 4, 6 and 7, each followed by a tab, and leaves out cell 5: cells a to g give a,
// b, c, d, f, g. The line is appended at cell 7, so a shorter row is dropped while the table
// continues.
bool ReadFileRow(QString row, QStringList& rows) {
    if (!row.contains(u"<td>")) {
        return false;
    }
    int n = 0;
    QString out;
    for (;;) {
        const qsizetype p = row.indexOf(u"<td>");
        if (p < 0 || row.indexOf(u"</td>", p) < 0) {
            break;  // no cell left, or a "<td>" no "</td>" follows: the row ends
        }
        row = row.mid(p + 4);
        ++n;
        const qsizetype q = row.indexOf(u"</td>");
        const QString cell = StripTags(row.left(q));
        row = row.mid(q + 5);
        if (n == 1 || n == 2 || n == 3 || n == 4 || n == 6) {
            out += cell + u'\t';
        }
        if (n == 7) {
            out += cell + u'\t';
            rows.append(out);
        }
    }
    return true;
}

}  // namespace corvana::literal
