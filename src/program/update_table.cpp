/*
 * Keeps a grid of texts and presents it to Qt views with row 0 and column 0 split off as headers.
 * setGridSize and setCell write the cells, raise the revision and notify views in model
 * coordinates, which are one less than the grid's on both axes; data and headerData add that one
 * back. Look-ups by name go through a hash that a resize or a write to column 1 makes stale and
 * the next look-up rebuilds.
 */
#include "program/update_table.h"

namespace corvana {

UpdateTable::UpdateTable(QObject* parent) : QAbstractTableModel(parent) {}

void UpdateTable::setGridSize(int columns, int rows) {
    columns = std::max(columns, 0);
    rows = std::max(rows, 0);
    beginResetModel();
    cells_.resize(rows);
    // Every row gets the same length, so checking a column against columns_ is enough before
    // indexing any row.
    for (QStringList& row : cells_) {
        row.resize(columns);
    }
    columns_ = columns;
    firstRowsValid_ = false;
    ++revision_;
    endResetModel();
}

QString UpdateTable::cell(int column, int row) const {
    if (row < 0 || row >= gridRowCount() || column < 0 || column >= columns_) {
        return {};
    }
    return cells_[row][column];
}

void UpdateTable::setCell(int column, int row, const QString& text) {
    if (row < 0 || row >= gridRowCount() || column < 0 || column >= columns_) {
        return;
    }
    cells_[row][column] = text;
    ++revision_;
    // Row 0 is not in the hash, so a new header text leaves it valid.
    if (column == 1 && row > 0) {
        firstRowsValid_ = false;
    }
    // The corner cell (0, 0) lies in neither header nor the model, so it changes without a signal.
    // Column 3, row 2 is reported as model row 1, column 2.
    if (row == 0 && column > 0) {
        emit headerDataChanged(Qt::Horizontal, column - 1, column - 1);
    } else if (column == 0 && row > 0) {
        emit headerDataChanged(Qt::Vertical, row - 1, row - 1);
    } else if (row > 0) {
        const QModelIndex changed = index(row - 1, column - 1);
        emit dataChanged(changed, changed, {Qt::DisplayRole});
    }
}

int UpdateTable::firstRowNamed(const QString& name) const {
    if (!firstRowsValid_) {
        firstRows_.clear();
        firstRows_.reserve(gridRowCount());
        // From the last row up, so that an earlier row overwrites a later one of the same name.
        for (int row = gridRowCount() - 1; row >= 1; --row) {
            firstRows_.insert(cell(1, row), row);
        }
        firstRowsValid_ = true;
    }
    return firstRows_.value(name, -1);
}

int UpdateTable::rowCount(const QModelIndex& parent) const {
    // The table is flat, so a valid parent has no children; the max keeps an empty grid at 0 rows
    // instead of -1.
    return parent.isValid() ? 0 : std::max(gridRowCount() - 1, 0);
}

int UpdateTable::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : std::max(columns_ - 1, 0);
}

QVariant UpdateTable::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || role != Qt::DisplayRole) {
        return {};
    }
    return cell(index.column() + 1, index.row() + 1);
}

QVariant UpdateTable::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) {
        return {};
    }
    return orientation == Qt::Horizontal ? cell(section + 1, 0) : cell(0, section + 1);
}

}  // namespace corvana
