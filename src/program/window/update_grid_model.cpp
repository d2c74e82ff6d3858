#include "program/window/update_grid_model.h"

#include "program/connect/update_table.h"

#include <algorithm>

namespace corvana {

UpdateGridModel::UpdateGridModel(const UpdateTable& table, QObject* parent)
    : QAbstractTableModel(parent), table_(table) {
    // Qt needs each beginResetModel closed by an endResetModel, so the table has to emit these two
    // signals in pairs, around the change.
    connect(&table_, &UpdateTable::aboutToChangeRows, this, &UpdateGridModel::beginResetModel);
    connect(&table_, &UpdateTable::rowsChanged, this, &UpdateGridModel::endResetModel);
    connect(&table_, &UpdateTable::rowChanged, this, [this](int gridRow) {
        // Grid row 3 is model row 2. Its mark belongs to the vertical header, which dataChanged
        // does not cover.
        emit headerDataChanged(Qt::Vertical, gridRow - 1, gridRow - 1);
        emit dataChanged(index(gridRow - 1, 0), index(gridRow - 1, columnCount() - 1),
                         {Qt::DisplayRole});
    });
    connect(&table_, &UpdateTable::markChanged, this, [this](int gridRow) {
        emit headerDataChanged(Qt::Vertical, gridRow - 1, gridRow - 1);
    });
}

int UpdateGridModel::rowCount(const QModelIndex& parent) const {
    // A table's cells have no children, hence 0 for a valid parent. A grid of 5 rows gives 4 model
    // rows, and one of 0 rows gives 0, not -1.
    return parent.isValid() ? 0 : std::max(table_.gridRowCount() - 1, 0);
}

int UpdateGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : std::max(table_.gridColumnCount() - 1, 0);
}

QVariant UpdateGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || role != Qt::DisplayRole) {
        return {};
    }
    return UpdateCellText(table_, index.column() + 1, index.row() + 1);
}

QVariant UpdateGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) {
        return {};
    }
    return orientation == Qt::Horizontal ? UpdateCellText(table_, section + 1, 0)
                                         : UpdateCellText(table_, 0, section + 1);
}

}  // namespace corvana
