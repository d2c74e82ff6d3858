#include "catalogue_page/URL_functions_simple.h"

#include "platform/errors.h"

#include <limits>

namespace corvana {

namespace {

constexpr QStringView RowOpen = u"<tr>";
constexpr QStringView RowClose = u"</tr>";
constexpr QStringView CellOpen = u"<td>";
constexpr QStringView CellClose = u"</td>";

// The page's trim: every code up to the space counts, not Unicode white space.
bool IsTrimmed(QChar c) {
    return c.unicode() <= 32;
}

QStringView TrimmedView(QStringView text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && IsTrimmed(text[begin])) {
        ++begin;
    }
    while (end > begin && IsTrimmed(text[end - 1])) {
        --end;
    }
    return text.sliced(begin, end - begin);
}

// Control characters dropped, then "  " -> " " in one pass that never looks back.
QString DropControlsAndHalveSpaces(QStringView text) {
    QString kept;
    kept.reserve(text.size());
    for (const QChar c : text) {
        if (c.unicode() >= 32) {
            kept.append(c);
        }
    }
    QString halved(kept.size(), Qt::Uninitialized);
    QChar* out = halved.data();
    const QChar* in = kept.constData();
    const qsizetype n = kept.size();
    for (qsizetype i = 0; i < n; ++i) {
        *out++ = in[i];
        if (in[i] == u' ' && i + 1 < n && in[i + 1] == u' ') {
            ++i;
        }
    }
    halved.truncate(out - halved.constData());
    return halved;
}

// Repeatedly removes the first occurrence of the filter and trims the whole text, in one
// forward sweep. The output built so far never holds an occurrence, so the first occurrence of
// the current text is the one that completes as a character is appended; an occurrence that a
// removal brings together across the cut completes the same way.
QString ApplyFilter(const QString& text, const filter_rec& rec) {
    const QChar* in = text.constData();
    qsizetype i = 0;
    qsizetype n = text.size();
    const QChar* pattern = rec.filter.data();
    const qsizetype length = rec.filter.size();
    const QChar last = pattern[length - 1];

    QString out(n, Qt::Uninitialized);
    QChar* base = out.data();
    qsizetype head = 0;  // leading characters trimmed off the output
    qsizetype size = 0;

    auto endsWithFilter = [&] {
        return size - head >= length && base[size - 1] == last &&
               std::equal(pattern, pattern + length - 1, base + size - length);
    };
    auto trimWholeText = [&] {
        while (head < size && IsTrimmed(base[head])) {
            ++head;
        }
        if (head == size) {
            while (i < n && IsTrimmed(in[i])) {
                ++i;
            }
        }
        while (i < n && IsTrimmed(in[n - 1])) {
            --n;
        }
        if (i == n) {
            while (size > head && IsTrimmed(base[size - 1])) {
                --size;
            }
        }
    };

    while (i < n) {
        base[size++] = in[i++];
        if (!endsWithFilter()) {
            continue;
        }
        size -= length;
        if (i < n) {
            ++i;  // the character right after the filter goes, whatever it is
        }
        if (rec.kind == 0) {
            while (i < n && in[i] != u'>') {
                ++i;
            }
        }
        trimWholeText();
    }
    return out.sliced(head, size - head);
}

qint64 ZipSizeFromDigits(const QString& digits) {
    if (digits.isEmpty()) {
        return 0;
    }
    qint64 value = 0;
    for (const QChar c : digits) {
        value = value * 10 + (c.unicode() - u'0');
        if (value > std::numeric_limits<qint32>::max()) {
            throw EConvertError(u"'%1' is not a valid integer value"_qs.arg(digits));
        }
    }
    return value;
}

// The shared row loop: the first complete row is the header; a row the reader turns down ends
// the table. A "<tr>" without a "</tr>" after it leaves no row to read.
template <typename RowReader>
void ReadRows(QStringView region, RowReader readRow) {
    qsizetype from = 0;
    int rowNumber = 0;
    for (;;) {
        const qsizetype open = region.indexOf(RowOpen, from);
        if (open < 0) {
            return;
        }
        const qsizetype start = open + RowOpen.size();
        const qsizetype close = region.indexOf(RowClose, start);
        if (close < 0) {
            return;
        }
        ++rowNumber;
        from = close + RowClose.size();
        if (rowNumber > 1 && !readRow(TrimmedView(region.sliced(start, close - start)))) {
            return;
        }
    }
}

// Calls onCell(number, text) for each "<td>" ... "</td>" of the row, numbered from 1, until
// onCell returns false; a "<td>" without "</td>" after it ends the row. False when the row
// holds no "<td>".
template <typename CellReader>
bool ReadCells(QStringView row, CellReader onCell) {
    qsizetype open = row.indexOf(CellOpen);
    if (open < 0) {
        return false;
    }
    int number = 0;
    while (open >= 0) {
        const qsizetype start = open + CellOpen.size();
        const qsizetype close = row.indexOf(CellClose, start);
        if (close < 0) {
            break;
        }
        if (!onCell(++number, StripTags(row.sliced(start, close - start)))) {
            break;
        }
        open = row.indexOf(CellOpen, close + CellClose.size());
    }
    return true;
}

}  // namespace

void ZipSizeList::append(const QString& name, qint64 sizeInK) {
    entries_.push_back({name, std::make_unique<TInt64Holder>(sizeInK)});
}

const TInt64Holder* ZipSizeList::find(const QString& name) const {
    for (const ZipSizeEntry& entry : entries_) {
        if (entry.name.compare(name, Qt::CaseInsensitive) == 0) {
            return entry.size.get();
        }
    }
    return nullptr;
}

void ZipSizeList::takeAll(ZipSizeList& other) {
    for (ZipSizeEntry& entry : other.entries_) {
        entries_.push_back(std::move(entry));
    }
    other.entries_.clear();
}

QString CleanCatalogueText(QStringView text) {
    QString cleaned = DropControlsAndHalveSpaces(text);
    for (const filter_rec& rec : FilterTable) {
        cleaned = ApplyFilter(cleaned, rec);
    }
    return cleaned;
}

QString StripTags(QStringView text) {
    QString out;
    out.reserve(text.size());
    qsizetype from = 0;
    for (;;) {
        const qsizetype open = text.indexOf(u'<', from);
        const qsizetype close = open < 0 ? -1 : text.indexOf(u'>', open);
        if (close < 0) {
            out.append(text.sliced(from));
            return out;
        }
        out.append(text.sliced(from, open - from));
        from = close + 1;
    }
}

QString AsciiDigitsOnly(QStringView text) {
    QString digits;
    for (const QChar c : text) {
        if (c >= u'0' && c <= u'9') {
            digits.append(c);
        }
    }
    return digits;
}

bool ReadZipSizeRow(QStringView row, ZipSizeList& zipSizes) {
    QString name;
    return ReadCells(row, [&](int number, const QString& cell) {
        if (number == 1) {
            name = cell;
        } else if (number == 3) {
            zipSizes.append(name, ZipSizeFromDigits(AsciiDigitsOnly(cell)));
            return false;  // later cells are not read
        }
        return true;
    });
}

bool ReadFileRow(QStringView row, QStringList& rows) {
    QString out;
    return ReadCells(row, [&](int number, const QString& cell) {
        if (number == 5) {
            return true;
        }
        out += cell;
        out += u'\t';
        if (number == 7) {
            rows.append(out);
            return false;  // later cells add nothing
        }
        return true;
    });
}

void ReadZipSizeTable(QStringView region, ZipSizeList& zipSizes) {
    ReadRows(region, [&](QStringView row) { return ReadZipSizeRow(row, zipSizes); });
}

void ReadFileTable(QStringView region, QStringList& rows) {
    ReadRows(region, [&](QStringView row) { return ReadFileRow(row, rows); });
}

std::optional<QStringList> ParseCatalogue(const QString& catalogueText, ZipSizeList& zipSizes) {
    const qsizetype zipMarker = catalogueText.indexOf(ZipTableMarker);
    if (zipMarker < 0) {
        return std::nullopt;
    }
    const QString text = CleanCatalogueText(QStringView(catalogueText).sliced(zipMarker + 1));
    const qsizetype fileMarker = text.indexOf(FileTableMarker);
    if (fileMarker < 0) {
        return std::nullopt;
    }
    // Filled aside so that a failing size leaves the caller's list as it was.
    ZipSizeList found;
    ReadZipSizeTable(QStringView(text).first(fileMarker + 1), found);
    QStringList rows;
    ReadFileTable(QStringView(text).sliced(fileMarker + 1), rows);
    zipSizes.takeAll(found);
    return rows;
}

}  // namespace corvana
