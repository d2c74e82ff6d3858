#pragma once

// The catalogue page parser. Every step runs in time linear in the page: removals and row cuts
// move forward through the text instead of searching it again from the start, so a large or
// hostile page cannot freeze the window. The results are those of the straightforward
// search-remove-trim algorithm (kept as the oracle in the tests).
//
// Malformed markup ends cleanly:
// - StripTags: a "<" with no ">" after it stays, together with the rest of the cell.
// - ReadFileRow / ReadZipSizeRow: a "<td>" with no "</td>" after it ends the row; cells read
//   before it count (a row whose seventh cell was read is kept), nothing after it is read.

#include "catalogue_page/CV5_installable_files_types.h"
#include "core/name_index.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace corvana {

// One archive of the zip table: its name and its size in K, boxed.
struct ZipSizeEntry {
    QString name;
    std::unique_ptr<TInt64Holder> size;
};

// Zip size entries in page order; owns the boxes.
class ZipSizeList {
public:
    void append(const QString& name, qint64 sizeInK);
    qsizetype count() const { return static_cast<qsizetype>(entries_.size()); }
    const ZipSizeEntry& at(qsizetype i) const { return entries_[static_cast<std::size_t>(i)]; }
    // The box of the first entry whose name equals name ignoring case; nullptr when none.
    const TInt64Holder* find(const QString& name) const;
    // Moves every entry of other to the end of this list, in order.
    void takeAll(ZipSizeList& other);

private:
    std::vector<ZipSizeEntry> entries_;
    CaseInsensitiveNameIndex index_;  // entry of each name, so that find does not scan
};

// One file row of the catalogue: cells 1, 2, 3, 4, 6 and 7 as listed (tags removed), and the
// numbers read from the size and byte-sum cells. The cells share one text, in which each is
// followed by a tab (the form the maker's tool lists and rows sort by), so that a page of many
// thousand rows costs one allocation per row; they are found by their places, never by a tab.
class CatalogueFileRow {
public:
    enum Cell : std::uint8_t { FileName, Archive, Description, Version, Size, Checksum };
    static constexpr int CellCount = 6;

    CatalogueFileRow() = default;
    // The row of these cells, in Cell order.
    explicit CatalogueFileRow(const std::array<QStringView, CellCount>& cells);

    QStringView cell(Cell which) const;
    QStringView fileName() const { return cell(FileName); }
    QStringView archive() const { return cell(Archive); }
    QStringView description() const { return cell(Description); }
    QStringView version() const { return cell(Version); }
    QStringView size() const { return cell(Size); }  // as listed: "9,876,543"
    QStringView checksum() const { return cell(Checksum); }
    // ListedSizeValue of the size; nullopt when it cannot be read.
    std::optional<std::int64_t> sizeValue() const { return sizeValue_; }
    // CatalogueChecksumValue of the checksum; nullopt when it cannot be read.
    std::optional<std::uint64_t> checksumValue() const { return checksumValue_; }
    // Every cell followed by a tab.
    const QString& listingText() const { return text_; }

    bool operator==(const CatalogueFileRow&) const = default;

private:
    friend class CatalogueFileRowBuilder;
    void readNumbers();

    QString text_;
    std::array<int, CellCount> ends_ = {};  // where each cell's tab stands in text_
    std::optional<std::int64_t> sizeValue_;
    std::optional<std::uint64_t> checksumValue_;
};

}  // namespace corvana

// Moved by its bytes when a list of rows grows, as QString is.
Q_DECLARE_TYPEINFO(corvana::CatalogueFileRow, Q_RELOCATABLE_TYPE);

namespace corvana {

using CatalogueFileRows = QList<CatalogueFileRow>;

// Reading starts just after the first character of the zip table marker.
inline constexpr QStringView ZipTableMarker = u"zipped files";
// Ends the zip region and starts the file region.
inline constexpr QStringView FileTableMarker = u"(descending date order)...";

// A text the clean-up removes. kind 0: on up to, not including, the next ">"; kind 1: the text
// and the one character after it.
struct filter_rec {
    QStringView filter;
    quint8 kind;
};

// Applied in this order.
inline constexpr std::array<filter_rec, 4> FilterTable = {{
    {u" BGCOLOR=#", 0},
    {u"&nbsp", 1},
    {u"<STRONG", 1},
    {u"</STRONG", 1},
}};

// Reads the catalogue text into zip size entries (appended to zipSizes) and file rows (page
// order); nullopt, with nothing appended, when the page lacks its markers. Throws EConvertError
// for a zip size beyond 2147483647, with nothing appended.
std::optional<CatalogueFileRows> ParseCatalogue(const QString& catalogueText,
                                                ZipSizeList& zipSizes);
// The same, cleaning the text in its own buffer when no one else shares it (no second copy of
// a large page).
std::optional<CatalogueFileRows> ParseCatalogue(QString&& catalogueText, ZipSizeList& zipSizes);

// Drops control characters, halves double spaces once, applies the filter table (each removal
// followed by a trim of the whole text).
QString CleanCatalogueText(QStringView text);

// Removes every "<" ... first ">" after it; an unmatched "<" and what follows it stay.
QString StripTags(QStringView text);

// The characters "0" to "9" of text, in order.
QString AsciiDigitsOnly(QStringView text);

// Reads the rows of the zip region after its header row into zipSizes, up to the first row
// without "<td>". Throws EConvertError for a size beyond 2147483647.
void ReadZipSizeTable(QStringView region, ZipSizeList& zipSizes);

// Reads the rows of the file region after its header row into rows, up to the first row
// without "<td>".
void ReadFileTable(QStringView region, CatalogueFileRows& rows);

// Appends (cell 1, digits of cell 3) when the row has a third cell; false when the row holds no
// "<td>". Throws EConvertError for a size beyond 2147483647.
bool ReadZipSizeRow(QStringView row, ZipSizeList& zipSizes);

// Appends the row of cells 1, 2, 3, 4, 6 and 7 when the row has a seventh cell; false when the
// row holds no "<td>".
bool ReadFileRow(QStringView row, CatalogueFileRows& rows);

}  // namespace corvana
