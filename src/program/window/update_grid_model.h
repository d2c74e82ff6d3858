#pragma once

#include <QAbstractTableModel>

namespace corvana {

class UpdateTable;

// StringGrid1's model: a view of the engine's update table. Grid row 0 and column 0 are the
// horizontal and vertical header, so a view keeps them fixed while the rest scrolls; model
// row i / column j is grid row i+1 / column j+1. Cell texts are UpdateCellText's.
class UpdateGridModel final : public QAbstractTableModel {
    Q_OBJECT

public:
    // A view of table, which outlives the model.
    explicit UpdateGridModel(const UpdateTable& table, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    const UpdateTable& table_;
};

}  // namespace corvana
