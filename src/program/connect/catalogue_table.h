#pragma once

#include "catalogue_page/URL_functions_simple.h"
#include "catalogue_page/catalogue_numbers.h"
#include "program/connect/update_table.h"
#include "program/run_log.h"

#include <QLocale>
#include <QString>
#include <QStringList>

namespace corvana {

class LocalFileLookup;

// How a view fits its columns to the table; the maker's tool passes none.
class ColumnSizer {
public:
    virtual ~ColumnSizer() = default;
    // Sets column 0 back to a quarter of the screen's logical pixels per inch.
    virtual void resetMarkColumn() = 0;
    // Widens column to the text's width plus 5 pixels when that is wider; never narrows.
    virtual void widen(int column, const QString& text) = 0;
};

// 9 columns, 20 empty rows and the header texts in row 0 (column 0 empty).
inline void ResetUpdateTable(UpdateTable& table) {
    table.reset();
}

// folder, with "/" added when missing, then fileName with its "\" separators turned into "/".
QString LocalPathOf(const QString& folder, const QString& fileName);

// Sorts texts ascending, ignoring case, in locale's collation; equal texts keep their order.
void SortCatalogueRows(QStringList& rows, const QLocale& locale);
// Sorts file rows so, by their whole listing text (every cell followed by a tab).
void SortCatalogueRows(CatalogueFileRows& rows, const QLocale& locale);

// Writes n file rows into rows 1..n (n + 1 rows), "yours" from programFolder, its files looked up
// in files (none: a lookup of its own); no rows, no change. Rows moved in are freed as they go.
void FillUpdateTable(UpdateTable& table, CatalogueFileRows rows, const ZipSizeList& zipSizes,
                     const QString& programFolder, ColumnSizer* sizer,
                     LocalFileLookup* files = nullptr);

// What SetRowMark is told about a row's file; none set gives "OK".
struct RowMarkFlags {
    bool needsUpdate = false;
    bool installed = false;
    bool failed = false;
    bool skipped = false;
};

// First row named fileName (exact case) := "error", "skip", "*", "new" or "OK": failed wins over
// skipped, skipped over needsUpdate, needsUpdate over installed.
void SetRowMark(UpdateTable& table, const QString& fileName, RowMarkFlags flags);
// SetRowMark for a grid row found already (nothing for a negative one).
void SetMarkOfRow(UpdateTable& table, int row, RowMarkFlags flags);

// Every named row "OK", its columns widened, then "*" if FileNeedsUpdate and Install would change
// it: not for an existing ".ini", nor for programFile's own row while its new copy waits in
// "temp" (an empty programFile names none). Errors end it there. The local files are looked up in
// files, the Connect's one lookup (none: a lookup of its own).
void MarkUpdateRows(UpdateTable& table, const QString& documentsFolder,
                    const QString& programFolder, const RunLog& runLog, ColumnSizer* sizer,
                    const QString& programFile = {}, LocalFileLookup* files = nullptr);

// Parses (in the text's own buffer when it is moved in), sorts and fills; false (table
// untouched) when the page lacks its tables.
bool LoadCatalogueTable(UpdateTable& table, QString catalogueText, const QString& programFolder,
                        const QLocale& locale, ColumnSizer* sizer,
                        LocalFileLookup* files = nullptr);

// LoadCatalogueTable, then MarkUpdateRows; false (table untouched) when the page lacks its tables.
bool LoadAndCompareCatalogue(UpdateTable& table, QString catalogueText,
                             const QString& documentsFolder, const QString& programFolder,
                             const RunLog& runLog, const QLocale& locale, ColumnSizer* sizer,
                             const QString& programFile = {});

}  // namespace corvana
