/*
 * Notes the grid's width at its first show and, on each later resize, changes one column by the
 * difference between the new gain and the gain already given.
 */
#include "program/window/description_column.h"

#include <QEvent>
#include <QTableView>

#include <algorithm>

namespace corvana {

namespace {

constexpr int kDescriptionViewColumn = 2;  // grid column 3: the view's columns start at 1

}  // namespace

DescriptionColumnStretch::DescriptionColumnStretch(QTableView& grid) : QObject(&grid), grid_(grid) {
    grid.installEventFilter(this);
}

bool DescriptionColumnStretch::eventFilter(QObject* watched, QEvent* event) {
    if (watched != &grid_) {
        return false;
    }
    if (event->type() == QEvent::Show && shownWidth_ < 0) {
        shownWidth_ = grid_.width();
    } else if (event->type() == QEvent::Resize && shownWidth_ >= 0) {
        const int given = std::max(grid_.width() - shownWidth_, 0);
        if (given != given_) {
            // Shown at 500 and resized to 560, a column of 200 becomes 200 - 0 + 60 = 260; at 530
            // it becomes 260 - 60 + 30 = 230.
            const int width = grid_.columnWidth(kDescriptionViewColumn) - given_ + given;
            grid_.setColumnWidth(kDescriptionViewColumn, std::max(width, 0));
            given_ = given;
        }
    }
    return false;
}

}  // namespace corvana
