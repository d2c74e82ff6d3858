#pragma once

#include "program/connect/catalogue_table.h"

class QTableView;

namespace corvana {

// Fits the update table's columns on StringGrid1. Grid column 0 (the marks) is the view's
// vertical header; grid columns 1..8 are the view's columns 0..7. Widths are measured in the
// view's font.
class GridColumnSizer final : public ColumnSizer {
public:
    explicit GridColumnSizer(QTableView& grid) : grid_(grid) {}

    // The mark column := a quarter of the grid's logical pixels per inch.
    void resetMarkColumn() override;
    // Widens grid column column to the text's width + 5 when that is wider; never narrows.
    void widen(int column, const QString& text) override;
    // Widens the mark column so that its header shows mark whole, with the style's margins;
    // never narrows.
    void fitMark(const QString& mark);

    // The current width of grid column column; 0 outside the grid.
    static int columnWidth(const QTableView& grid, int column);

private:
    QTableView& grid_;
};

}  // namespace corvana
