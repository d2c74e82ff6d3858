/*
 * Answers look-ups of marked rows from a cached hash of row lists, rebuilt when the table's
 * revision has moved on, unless acceptOwnChanges has adopted the new revision and kept the lists
 * as they were.
 */
#include "program/connect/marked_rows_by_archive.h"

#include "program/connect/catalogue_table.h"
#include "program/connect/update_table.h"

#include <algorithm>

namespace corvana {

int MarkedRowsByArchive::nextRow(const QString& archiveName, int after) {
    if (!isCurrent()) {
        rebuild();
    }
    const auto found = rows_.constFind(archiveName.toCaseFolded());
    if (found == rows_.cend()) {
        return -1;
    }
    // rebuild appends rows in ascending order, which this search needs: with rows 2, 5, 9, after =
    // 5 gives 9 and after = 9 gives -1.
    const auto next = std::upper_bound(found->cbegin(), found->cend(), after);
    return next == found->cend() ? -1 : *next;
}

bool MarkedRowsByArchive::isCurrent() const {
    return built_ && revision_ == table_.revision();
}

void MarkedRowsByArchive::acceptOwnChanges() {
    revision_ = table_.revision();
}

void MarkedRowsByArchive::rebuild() {
    rows_.clear();
    for (int row = 1; row < table_.gridRowCount(); ++row) {
        if (table_.row(row).mark == RowMark::Update) {
            rows_[table_.row(row).archive.toCaseFolded()].append(row);
        }
    }
    revision_ = table_.revision();
    built_ = true;
}

}  // namespace corvana
