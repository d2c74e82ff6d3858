#pragma once

#include "program/connect/catalogue_row.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>

namespace corvana {

// The update table: the engine's typed rows, addressed as the grid addresses them. Grid row 0
// is the header row, rows 1.. hold one CatalogueRow each; the texts of the cells are made by
// UpdateCellText. Before the first reset() it is the design grid (10 columns, 10 rows, empty).
class UpdateTable : public QObject {
    Q_OBJECT

public:
    explicit UpdateTable(QObject* parent = nullptr);

    // Columns of the grid: 10 for the design grid, 9 once reset.
    int gridColumnCount() const { return columns_; }
    // Rows of the grid, the header row included.
    int gridRowCount() const { return static_cast<int>(rows_.size()) + 1; }
    // True once reset(): row 0 then shows the header texts.
    bool hasHeader() const { return hasHeader_; }
    // The row at gridRow (1..); an empty row for the header row and outside the grid.
    const CatalogueRow& row(int gridRow) const;

    // 9 columns, the header, 20 empty rows.
    void reset();
    // rows into grid rows 1..n (n + 1 grid rows), replacing every row; no rows, no change.
    void setRows(QList<CatalogueRow> rows);
    // Replaces the row at gridRow; ignored for the header row and outside the grid.
    void setRow(int gridRow, CatalogueRow row);
    // The mark of gridRow; ignored for the header row and outside the grid.
    void setMark(int gridRow, RowMark mark);
    // The first row from 1 on whose file name equals name exactly (letter case counts), or -1.
    int firstRowNamed(const QString& name) const;
    // Raised by every change: lets a reader tell whether what it derived still holds.
    std::uint64_t revision() const { return revision_; }

signals:
    // Before and after the grid's size or rows change as a whole.
    void aboutToChangeRows();
    void rowsChanged();
    // After the row at gridRow was replaced.
    void rowChanged(int gridRow);
    // After the mark of gridRow changed.
    void markChanged(int gridRow);

private:
    int columns_ = 10;
    bool hasHeader_ = false;
    QList<CatalogueRow> rows_;  // rows_[i] is grid row i + 1
    // The first row per name, built on the first look-up after the rows changed.
    mutable QHash<QString, int> firstRows_;
    mutable bool firstRowsValid_ = false;
    std::uint64_t revision_ = 0;
};

// Update table columns.
enum UpdateColumn : int {
    ColMark = 0,
    ColFileName = 1,
    ColArchive = 2,
    ColDescription = 3,
    ColCurrent = 4,
    ColYours = 5,
    ColZipSize = 6,
    ColUncompressedSize = 7,
    ColChecksum = 8,
    UpdateColumnCount = 9,
};
inline constexpr int EmptyUpdateTableRows = 20;

// The grid's text of a cell: header texts in row 0 once reset, the zip size as "123K"; empty
// outside the grid.
QString UpdateCellText(const UpdateTable& table, int column, int row);

// The text of a column of a row (column 0 = its mark).
QString UpdateCellText(const CatalogueRow& row, int column);

}  // namespace corvana
