/*
 * Builds pseudo-random catalogue markup for tests, either as a loose run of fragments or as a page
 * with headings and tables. A page is put together from the top down: it asks for tables, a table
 * for rows and a row for cells, and each helper returns a string that its caller appends. All
 * choices draw from the caller's generator, which is passed by reference and moves on with each
 * draw, so adding, removing or reordering a draw changes the text that follows for the same seed.
 * The word and fragment lists are constants; nothing else is kept between calls.
 */
#include "random_catalogue_text.h"

#include <QStringList>

#include <array>

namespace corvana {

namespace {

// The result lies in 0 to count - 1, both included, so it can index a list of count items
// directly. count must be at least 1, because the distribution needs its lower bound not to exceed
// its upper one.
int Pick(std::mt19937& random, int count) {
    return std::uniform_int_distribution<int>(0, count - 1)(random);
}

// Pick gives 0 to 99, so 5 is true for the five values 0 to 4; 0 is never true and 100 always is.
bool Chance(std::mt19937& random, int percent) {
    return Pick(random, 100) < percent;
}

// Whole markers stand beside their halves, so two draws can form one: "&nb" followed by "sp" gives
// "&nbsp". The list is built on the first call and returned by reference afterwards.
const QStringList& Fragments() {
    static const QStringList fragments = {
        u" BGCOLOR=#"_qs,
        u" BGCOL"_qs,
        u"OR=#"_qs,
        u"BGCOLOR=#"_qs,
        u"&nbsp"_qs,
        u"&nb"_qs,
        u"sp"_qs,
        u"&nbsp;"_qs,
        u"<STRONG"_qs,
        u"<STRONG>"_qs,
        u"</STRONG"_qs,
        u"</STRONG>"_qs,
        u"<STR"_qs,
        u"ONG"_qs,
        u"</"_qs,
        u"<"_qs,
        u">"_qs,
        u" "_qs,
        u"  "_qs,
        u"   "_qs,
        u"\n"_qs,
        u"\r\n"_qs,
        u"\t"_qs,
        u"<tr>"_qs,
        u"</tr>"_qs,
        u"<td>"_qs,
        u"</td>"_qs,
        u"<th>"_qs,
        u"<TD>"_qs,
        u"<t"_qs,
        u"d>"_qs,
        u"r>"_qs,
        u"x"_qs,
        u"a.zip"_qs,
        u"1"_qs,
        u"9"_qs,
        u"12,345K"_qs,
        u"zipped files"_qs,
        u"zipped"_qs,
        u" files"_qs,
        u"(descending date order)..."_qs,
        u"(descending date"_qs,
        u" order)..."_qs,
        u"\u00A0"_qs,
        u"\u0663"_qs,
        u"é"_qs,
        u"FFCC"_qs,
        u"&amp;"_qs,
    };
    return fragments;
}

QString Spacing(std::mt19937& random) {
    // The empty string is one of the six, so about one call in six puts nothing between its
    // neighbours.
    static const std::array<QString, 6> spacings = {
        QString(), u" "_qs, u"  "_qs, u"   "_qs, u"\n"_qs, u" \r\n  "_qs,
    };
    return spacings[static_cast<std::size_t>(Pick(random, spacings.size()))];
}

QString RandomWord(std::mt19937& random) {
    static const QStringList words = {
        u"tools.zip"_qs, u"docs.zip"_qs,  u"corvana6.exe"_qs, u"main"_qs,
        u"program"_qs,   u"6.0.0.252"_qs, u"9,876,543"_qs,    u"3A5F21C"_qs,
        u"1.5 MB"_qs,    u"n/a"_qs,       u"812K"_qs,         u"2147483647"_qs,
        u"x y"_qs,       u"a&amp;b"_qs,   u"sub\\dir.txt"_qs, u"ü"_qs,
    };
    return words[Pick(random, words.size())];
}

// Cell text with the decorations the clean-up and StripTags deal with.
QString RandomCellText(std::mt19937& random) {
    QString text;
    // Gives 0 to 3 parts, so about a quarter of the cells are empty.
    const int parts = Pick(random, 4);
    for (int i = 0; i < parts; ++i) {
        // Cases 0 to 3 take one draw in eight each and the default takes the other four, so about
        // half of the parts are bare words.
        switch (Pick(random, 8)) {
            case 0:
                text += u"<STRONG>"_qs + RandomWord(random) + u"</STRONG>"_qs;
                break;
            case 1:
                text += u"&nbsp;"_qs;
                break;
            case 2:
                text += u"<a href=x>"_qs + RandomWord(random) + u"</a>"_qs;
                break;
            case 3:
                text += Chance(random, 50) ? u"<"_qs : u">"_qs;  // broken tag
                break;
            default:
                text += RandomWord(random);
        }
        text += Spacing(random);
    }
    return text;
}

QString CellOpen(std::mt19937& random) {
    // The five special openings get one draw in twelve each; the plain cell gets the remaining
    // seven.
    switch (Pick(random, 12)) {
        case 0:
            return u"<td BGCOLOR=#FFFFCC>"_qs;
        case 1:
            return u"<td bgcolor=#FFFFCC>"_qs;
        case 2:
            return u"<TD>"_qs;
        case 3:
            return u"<th>"_qs;
        case 4:
            return u"<td BGCOLOR=#>"_qs;
        default:
            return u"<td>"_qs;
    }
}

// Six times in a hundred the ">" is left out, so whatever comes next runs into the closing tag.
QString CellClose(std::mt19937& random) {
    return Chance(random, 6) ? u"</td"_qs : u"</td>"_qs;
}

QString RandomRow(std::mt19937& random) {
    QString row = Chance(random, 15) ? u"<tr BGCOLOR=#E0E0E0>"_qs : u"<tr>"_qs;
    // Replaces whichever opening was chosen above, the coloured one included, with a tag that
    // lacks its ">".
    if (Chance(random, 3)) {
        row = u"<tr"_qs;
    }
    // Gives 0 to 9 cells, so rows without cells and rows with too few or many occur.
    const int cells = Pick(random, 10);
    for (int i = 0; i < cells; ++i) {
        row += Spacing(random) + CellOpen(random) + RandomCellText(random) + CellClose(random);
    }
    row += Spacing(random) + (Chance(random, 5) ? u"</tr"_qs : u"</tr>"_qs) + Spacing(random);
    return row;
}

QString RandomTable(std::mt19937& random) {
    QString table = u"<table>"_qs + Spacing(random);
    const int rows = Pick(random, 8);
    for (int i = 0; i < rows; ++i) {
        table += RandomRow(random);
    }
    return table + u"</table>"_qs + Spacing(random);
}

}  // namespace

// Draws with repetition; a pieces of zero or less gives an empty text.
QString RandomCatalogueFragments(std::mt19937& random, int pieces) {
    const QStringList& fragments = Fragments();
    QString text;
    for (int i = 0; i < pieces; ++i) {
        text += fragments[Pick(random, fragments.size())];
    }
    return text;
}

QString RandomCataloguePage(std::mt19937& random) {
    QString page = u"<html><body>"_qs + Spacing(random);
    // The heading is missing in about 5 pages of 100. In 5 of 100 of the others a line break
    // stands between "zipped" and "files" in place of the space.
    if (!Chance(random, 5)) {
        page += Chance(random, 5) ? u"<h2>zipped\nfiles</h2>"_qs
                                  : u"<h2>Version 6 zipped files</h2>"_qs;
    }
    page += Spacing(random) + RandomTable(random);
    if (!Chance(random, 5)) {
        static const std::array<QString, 3> markers = {
            u"<p>All files (descending date order)...</p>"_qs,
            u"<p>(descending  date   order)...</p>"_qs,  // found once the spaces are halved
            u"<p>(descending\ndate order)...</p>"_qs,    // not found: the break joins words
        };
        page += markers[static_cast<std::size_t>(Pick(random, 3))];
    }
    // This table follows the place of the date-order marker, whether or not the marker was
    // written; a fifth of the pages get one more.
    page += RandomTable(random);
    if (Chance(random, 20)) {
        page += RandomTable(random);
    }
    // Loose fragments after the last table put markers and half tags where no table encloses them.
    if (Chance(random, 20)) {
        page += RandomCatalogueFragments(random, 6);
    }
    return page + u"</body></html>"_qs;
}

}  // namespace corvana
