#include "catalogue_page/URL_functions_simple.h"

#include "catalogue_page/catalogue_numbers.h"
#include "catalogue_page/text_scan.h"
#include "text/strict_numbers.h"
#include "text/text_trim.h"

#include <algorithm>
#include <cstring>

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

// The first c in text at or after from, or -1. Tags and their ends lie a few characters apart,
// too close for a vectorised search to pay for its call.
qsizetype FindChar(QStringView text, QChar c, qsizetype from) {
    const QChar* begin = text.data();
    const QChar* end = begin + text.size();
    const QChar* at = text_scan::Find(begin + from, end, c);
    return at == end ? -1 : at - begin;
}

// Control characters dropped, then "  " -> " " in one pass over what is kept that never looks
// back: a space waits for the next kept character, and a second space is swallowed by it.
// Writes to out, which may be in itself: the output never overtakes the input. Returns the end
// of the output.
QChar* DropControlsAndHalveSpaces(const QChar* in, const QChar* const end, QChar* out) {
    bool spaceWaiting = false;
    for (;;) {
        const QChar* const runEnd = text_scan::FindSpaceOrControl(in, end);
        if (runEnd != in) {
            if (spaceWaiting) {
                *out++ = u' ';
                spaceWaiting = false;
            }
            std::memmove(out, in, static_cast<std::size_t>(runEnd - in) * sizeof(QChar));
            out += runEnd - in;
        }
        if (runEnd == end) {
            break;
        }
        in = runEnd + 1;
        if (*runEnd == u' ') {
            if (spaceWaiting) {
                *out++ = u' ';
            }
            spaceWaiting = !spaceWaiting;
        }
    }
    if (spaceWaiting) {
        *out++ = u' ';
    }
    return out;
}

// Repeatedly removes the first occurrence of the filter and trims the whole text, in one
// forward sweep. The output built so far never holds an occurrence, so the first occurrence of
// the current text either straddles the last cut (starting in the output's last characters) or
// is the first one in the input still to come.
// Works in place: the output is a subsequence of the input, so writing never overtakes reading.
class FilterSweep {
public:
    FilterSweep(QString& text, const filter_rec& rec)
        : out_(text.data()),
          in_(out_),
          inputEnd_(text.size()),
          pattern_(rec.filter),
          skipsToTagEnd_(rec.kind == 0) {}

    // Sweeps the whole text, then leaves the output in text.
    void run(QString& text) {
        bool cut = false;
        while ((cut && takeStraddling()) || takeNext()) {
            if (read_ < inputEnd_) {
                ++read_;  // the character right after the filter goes, whatever it is
            }
            if (skipsToTagEnd_) {
                read_ = text_scan::Find(in_ + read_, in_ + inputEnd_, u'>') - in_;
            }
            trimWholeText();
            cut = true;
        }
        std::memmove(out_, out_ + head_, static_cast<std::size_t>(size_ - head_) * sizeof(QChar));
        text.truncate(size_ - head_);
    }

private:
    // An occurrence that begins in the output's last characters and ends in the input: cut it,
    // earliest start first (the most output characters that begin the pattern).
    bool takeStraddling() {
        const qsizetype length = pattern_.size();
        for (qsizetype k = std::min(length - 1, size_ - head_); k > 0; --k) {
            const qsizetype rest = length - k;
            if (read_ + rest <= inputEnd_ &&
                std::equal(pattern_.begin(), pattern_.begin() + k, out_ + size_ - k) &&
                std::equal(pattern_.begin() + k, pattern_.end(), in_ + read_)) {
                size_ -= k;
                read_ += rest;
                return true;
            }
        }
        return false;
    }

    // Copies the input up to the next occurrence (or its end) to the output and skips the
    // occurrence; false when there was none.
    bool takeNext() {
        const QChar* const found = text_scan::FindText(in_ + read_, in_ + inputEnd_, pattern_);
        const qsizetype at = found == in_ + inputEnd_ ? -1 : found - in_;
        const qsizetype stop = at < 0 ? inputEnd_ : at;
        if (out_ + size_ != in_ + read_) {
            std::memmove(out_ + size_, in_ + read_,
                         static_cast<std::size_t>(stop - read_) * sizeof(QChar));
        }
        size_ += stop - read_;
        read_ = at < 0 ? inputEnd_ : at + pattern_.size();
        return at >= 0;
    }

    // Trims output and input together as one text: leading from the output (or the input when
    // the output is all trimmed), trailing from the input (or the output when none is left).
    void trimWholeText() {
        while (head_ < size_ && IsTrimmed(out_[head_])) {
            ++head_;
        }
        if (head_ == size_) {
            while (read_ < inputEnd_ && IsTrimmed(in_[read_])) {
                ++read_;
            }
        }
        while (read_ < inputEnd_ && IsTrimmed(in_[inputEnd_ - 1])) {
            --inputEnd_;
        }
        if (read_ == inputEnd_) {
            while (size_ > head_ && IsTrimmed(out_[size_ - 1])) {
                --size_;
            }
        }
    }

    QChar* const out_;       // the output, from the start of the text's buffer
    const QChar* const in_;  // the input: the same buffer, read at or after the output's end
    qsizetype read_ = 0;     // the next input character
    qsizetype inputEnd_;     // the input ends here; trailing trims move it back
    qsizetype head_ = 0;     // leading output characters trimmed off
    qsizetype size_ = 0;     // output characters written, head_ included
    const QStringView pattern_;
    const bool skipsToTagEnd_;  // a cut also drops the text up to the next ">"
};

void ApplyFilter(QString& text, const filter_rec& rec) {
    FilterSweep(text, rec).run(text);
}

// CleanCatalogueText of text from position from, in text's own buffer.
void CleanInPlace(QString& text, qsizetype from) {
    QChar* base = text.data();
    QChar* end = DropControlsAndHalveSpaces(base + from, base + text.size(), base);
    text.truncate(end - base);
    for (const filter_rec& rec : FilterTable) {
        ApplyFilter(text, rec);
    }
}

// The first tag at or after from, or -1; found by its "<", which the page has far fewer of
// than other characters.
qsizetype FindTag(QStringView text, QStringView tag, qsizetype from) {
    for (;;) {
        const qsizetype at = FindChar(text, u'<', from);
        if (at < 0 || (text.size() - at >= tag.size() &&
                       std::equal(tag.begin(), tag.end(), text.begin() + at))) {
            return at;
        }
        from = at + 1;
    }
}

// StripTags, appending to out.
void AppendWithoutTags(QStringView text, QString& out) {
    qsizetype from = 0;
    for (;;) {
        const qsizetype open = FindChar(text, u'<', from);
        const qsizetype close = open < 0 ? -1 : FindChar(text, u'>', open);
        if (close < 0) {
            out.append(text.sliced(from));
            return;
        }
        out.append(text.sliced(from, open - from));
        from = close + 1;
    }
}

// StripTags, written from out on, which has room for text.size() characters; returns the end.
QChar* WriteWithoutTags(QStringView text, QChar* out) {
    qsizetype from = 0;
    for (;;) {
        const qsizetype open = FindChar(text, u'<', from);
        const qsizetype close = open < 0 ? -1 : FindChar(text, u'>', open);
        const qsizetype stop = close < 0 ? text.size() : open;
        std::memcpy(out, text.data() + from, static_cast<std::size_t>(stop - from) * sizeof(QChar));
        out += stop - from;
        if (close < 0) {
            return out;
        }
        from = close + 1;
    }
}

// The shared row loop: the first complete row is the header; a row the reader turns down ends
// the table. A "<tr>" without a "</tr>" after it leaves no row to read.
template <typename RowReader>
void ReadRows(QStringView region, RowReader readRow) {
    qsizetype from = 0;
    int rowNumber = 0;
    for (;;) {
        const qsizetype open = FindTag(region, RowOpen, from);
        if (open < 0) {
            return;
        }
        const qsizetype start = open + RowOpen.size();
        const qsizetype close = FindTag(region, RowClose, start);
        if (close < 0) {
            return;
        }
        ++rowNumber;
        from = close + RowClose.size();
        if (rowNumber > 1 && !readRow(TrimBlanks(region.sliced(start, close - start)))) {
            return;
        }
    }
}

// Calls onCell(number, text) for each "<td>" ... "</td>" of the row, numbered from 1, with the
// cell's text as written (tags in it not yet removed), until
// onCell returns false; a "<td>" without "</td>" after it ends the row. False when the row
// holds no "<td>".
template <typename CellReader>
bool ReadCells(QStringView row, CellReader onCell) {
    qsizetype open = FindTag(row, CellOpen, 0);
    if (open < 0) {
        return false;
    }
    int number = 0;
    while (open >= 0) {
        const qsizetype start = open + CellOpen.size();
        const qsizetype close = FindTag(row, CellClose, start);
        if (close < 0) {
            break;
        }
        if (!onCell(++number, row.sliced(start, close - start))) {
            break;
        }
        open = FindTag(row, CellOpen, close + CellClose.size());
    }
    return true;
}

}  // namespace

// Builds a row's text in a scratch buffer, so that a table costs one allocation per row. The
// buffer is written directly: a row holds about a dozen pieces.
class CatalogueFileRowBuilder {
public:
    // A new row of the page's row text begins; its cells come from that text.
    void start(QStringView rowText) {
        // A cell and its tab are shorter than the "<td>" ... "</td>" they come from.
        scratch_.resize(rowText.size());  // keeps its capacity; the characters are written next
        base_ = scratch_.data();
        end_ = base_;
        cells_ = 0;
    }
    // Appends the next cell's text (a part of the row text), tags removed.
    void addCell(QStringView cell) {
        end_ = WriteWithoutTags(cell, end_);
        ends_[static_cast<std::size_t>(cells_++)] = static_cast<int>(end_ - base_);
        *end_++ = u'\t';
    }
    CatalogueFileRow take() {
        CatalogueFileRow row;
        row.text_ = QString(base_, end_ - base_);
        row.ends_ = ends_;
        row.readNumbers();
        return row;
    }

private:
    QString scratch_;
    QChar* base_ = nullptr;
    QChar* end_ = nullptr;
    std::array<int, CatalogueFileRow::CellCount> ends_ = {};
    int cells_ = 0;
};

namespace {

// ReadFileRow, with the builder kept across the rows of a table.
bool ReadFileRow(QStringView row, CatalogueFileRows& rows, CatalogueFileRowBuilder& builder) {
    builder.start(row);
    return ReadCells(row, [&](int number, QStringView cell) {
        if (number == 5) {
            return true;
        }
        builder.addCell(cell);
        if (number == 7) {
            rows.append(builder.take());
            return false;  // later cells add nothing
        }
        return true;
    });
}

}  // namespace

CatalogueFileRow::CatalogueFileRow(const std::array<QStringView, CellCount>& cells) {
    for (int i = 0; i < CellCount; ++i) {
        text_ += cells[static_cast<std::size_t>(i)];
        ends_[static_cast<std::size_t>(i)] = static_cast<int>(text_.size());
        text_ += u'\t';
    }
    readNumbers();
}

QStringView CatalogueFileRow::cell(Cell which) const {
    if (text_.isEmpty()) {
        return {};
    }
    const int start = which == FileName ? 0 : ends_[which - 1] + 1;
    return QStringView(text_).sliced(start, ends_[which] - start);
}

void CatalogueFileRow::readNumbers() {
    sizeValue_ = ListedSizeValue(size());
    checksumValue_ = CatalogueChecksumValue(checksum());
}

void ZipSizeList::append(const QString& name, qint64 sizeInK) {
    index_.add(name, static_cast<qsizetype>(entries_.size()));
    entries_.push_back({name, std::make_unique<TInt64Holder>(sizeInK)});
}

const TInt64Holder* ZipSizeList::find(const QString& name) const {
    const qsizetype i = index_.find(name);
    return i < 0 ? nullptr : entries_[static_cast<std::size_t>(i)].size.get();
}

void ZipSizeList::takeAll(ZipSizeList& other) {
    for (ZipSizeEntry& entry : other.entries_) {
        index_.add(entry.name, static_cast<qsizetype>(entries_.size()));
        entries_.push_back(std::move(entry));
    }
    other.entries_.clear();
    other.index_.clear();
}

QString CleanCatalogueText(QStringView text) {
    QString cleaned = text.toString();
    CleanInPlace(cleaned, 0);
    return cleaned;
}

QString StripTags(QStringView text) {
    QString out;
    AppendWithoutTags(text, out);
    return out;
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
    return ReadCells(row, [&](int number, QStringView cell) {
        if (number == 1) {
            name = StripTags(cell);
        } else if (number == 3) {
            zipSizes.append(name, DigitsToInt32(AsciiDigitsOnly(StripTags(cell))));
            return false;  // later cells are not read
        }
        return true;
    });
}

bool ReadFileRow(QStringView row, CatalogueFileRows& rows) {
    CatalogueFileRowBuilder builder;
    return ReadFileRow(row, rows, builder);
}

void ReadZipSizeTable(QStringView region, ZipSizeList& zipSizes) {
    ReadRows(region, [&](QStringView row) { return ReadZipSizeRow(row, zipSizes); });
}

void ReadFileTable(QStringView region, CatalogueFileRows& rows) {
    CatalogueFileRowBuilder builder;
    ReadRows(region, [&](QStringView row) { return ReadFileRow(row, rows, builder); });
}

std::optional<CatalogueFileRows> ParseCatalogue(const QString& catalogueText,
                                                ZipSizeList& zipSizes) {
    return ParseCatalogue(QString(catalogueText), zipSizes);  // shared: copied on cleaning
}

std::optional<CatalogueFileRows> ParseCatalogue(QString&& catalogueText, ZipSizeList& zipSizes) {
    const qsizetype zipMarker = catalogueText.indexOf(ZipTableMarker);
    if (zipMarker < 0) {
        return std::nullopt;
    }
    QString text = std::move(catalogueText);
    CleanInPlace(text, zipMarker + 1);
    const qsizetype fileMarker = text.indexOf(FileTableMarker);
    if (fileMarker < 0) {
        return std::nullopt;
    }
    // Filled aside so that a failing size leaves the caller's list as it was.
    ZipSizeList found;
    ReadZipSizeTable(QStringView(text).first(fileMarker + 1), found);
    CatalogueFileRows rows;
    ReadFileTable(QStringView(text).sliced(fileMarker + 1), rows);
    zipSizes.takeAll(found);
    return rows;
}

}  // namespace corvana
