#pragma once

#include <QObject>

class QTableView;

namespace corvana {

// Gives the width that StringGrid1 gains beyond its size when first shown to the description
// column (grid column 3), and takes it back as the grid shrinks; a width the user dragged stays.
class DescriptionColumnStretch final : public QObject {
    Q_OBJECT

public:
    // Watches grid; owned by it.
    explicit DescriptionColumnStretch(QTableView& grid);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QTableView& grid_;
    int shownWidth_ = -1;  // the grid's width when it was first shown
    int given_ = 0;        // what the description column holds of the gained width
};

}  // namespace corvana
