/*
 * Measures texts in the grid's font and widens columns to hold them. widen and fitMark compare
 * with columnWidth first, so they only let a column grow; resetMarkColumn is what can make the
 * mark column narrow again.
 */
#include "program/window/grid_column_sizer.h"

#include <QFont>
#include <QFontMetrics>
#include <QHeaderView>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QTableView>

#include <algorithm>

namespace corvana {

namespace {

constexpr int TextPadding = 5;

}  // namespace

void GridColumnSizer::resetMarkColumn() {
    // At 96 pixels per inch this gives 24.
    grid_.verticalHeader()->setFixedWidth(grid_.logicalDpiX() / 4);
}

void GridColumnSizer::widen(int column, const QString& text) {
    const int wanted = grid_.fontMetrics().horizontalAdvance(text) + TextPadding;
    if (wanted <= columnWidth(grid_, column)) {
        return;
    }
    // A column past the last has width 0 in the test above and so gets this far, where the
    // header's count stops it: with 8 view columns, grid column 9 would be view column 8 and is
    // ignored.
    if (column == 0) {
        grid_.verticalHeader()->setFixedWidth(wanted);
    } else if (column - 1 < grid_.horizontalHeader()->count()) {
        grid_.setColumnWidth(column - 1, wanted);
    }
}

void GridColumnSizer::fitMark(const QString& mark) {
    QHeaderView& header = *grid_.verticalHeader();
    QStyleOptionHeader option;
    option.initFrom(&header);
    option.orientation = Qt::Vertical;
    option.text = mark;
    // Measured bold, as the header measures its sections: a highlighted section is drawn so.
    QFont bold = header.font();
    bold.setBold(true);
    option.fontMetrics = QFontMetrics(bold);
    // The empty size leaves the style to work out the section from the option's text and font,
    // margins included.
    const int wanted = header.style()
                           ->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), &header)
                           .width();
    if (wanted > columnWidth(grid_, 0)) {
        header.setFixedWidth(
            std::max(wanted, grid_.fontMetrics().horizontalAdvance(mark) + TextPadding));
    }
}

int GridColumnSizer::columnWidth(const QTableView& grid, int column) {
    if (column == 0) {
        // The mark column's header has a fixed width, set before any layout runs.
        return grid.verticalHeader()->minimumWidth();
    }
    if (column < 0 || column - 1 >= grid.horizontalHeader()->count()) {
        return 0;
    }
    return grid.columnWidth(column - 1);
}

}  // namespace corvana
