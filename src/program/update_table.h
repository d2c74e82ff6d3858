#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace corvana {

// The update table: a grid of texts addressed as (column, row). Row 0 is the header row and
// column 0 the mark column; as a Qt model they are the horizontal and vertical header, so a
// view keeps them fixed while the rest scrolls. Model row i / column j is grid row i+1 /
// column j+1.
class UpdateTable : public QAbstractTableModel {
    Q_OBJECT

public:
    explicit UpdateTable(QObject* parent = nullptr);

    int gridColumnCount() const { return columns_; }
    int gridRowCount() const { return static_cast<int>(cells_.size()); }
    // Resizes the grid; cells inside both sizes keep their text, new cells are empty.
    void setGridSize(int columns, int rows);
    // The cell's text; empty outside the grid.
    QString cell(int column, int row) const;
    // Sets a cell's text; ignored outside the grid.
    void setCell(int column, int row, const QString& text);
    // The first row from 1 on whose column 1 equals name exactly (letter case counts), or -1.
    int firstRowNamed(const QString& name) const;
    // Raised by every change of a cell or of the grid's size: lets a reader tell whether what
    // it derived from the grid still holds.
    std::uint64_t revision() const { return revision_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    int columns_ = 0;
    QList<QStringList> cells_;  // cells_[row][column]
    // Column 1's first row per name, built on the first look-up after column 1 changed: one
    // build per filled table instead of a scan per look-up.
    mutable QHash<QString, int> firstRows_;
    mutable bool firstRowsValid_ = false;
    std::uint64_t revision_ = 0;
};

}  // namespace corvana
