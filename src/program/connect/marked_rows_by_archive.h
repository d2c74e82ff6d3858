#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <cstdint>

namespace corvana {

class UpdateTable;

// The rows marked "*" grouped by their archive (letter case ignored), in table order: an
// Install looks up each archive's rows instead of scanning the whole table per archive. The
// grouping follows the table: any change it was not told about makes the next look-up build it
// again, so a row changed by a handler run inside a modal box is seen as a scan would see it.
class MarkedRowsByArchive {
public:
    explicit MarkedRowsByArchive(const UpdateTable& table) : table_(table) {}

    // The first row after `after` that was marked "*" for archiveName when last grouped, or -1.
    // Callers check the row's cells again: marks written since may have taken it out.
    int nextRow(const QString& archiveName, int after);
    // True while the grouping has seen every change of the table.
    bool isCurrent() const;
    // Takes the table's changes since isCurrent() as seen; they only took rows out of "*".
    void acceptOwnChanges();

private:
    void rebuild();

    const UpdateTable& table_;
    QHash<QString, QList<int>> rows_;  // keyed by the case-folded archive name
    std::uint64_t revision_ = 0;
    bool built_ = false;
};

}  // namespace corvana
