/*
 * Stores the rows behind the update grid and turns its cells into text. Grid row n is kept at
 * rows_[n - 1], since the header row is not stored. Each change updates the rows and raises the
 * revision before its closing signal, so a slot that reads the table back sees the new state.
 * Look-ups by file name go through an index that is built on demand and dropped when rows are
 * replaced.
 */
#include "program/connect/update_table.h"

#include <utility>

namespace corvana {

namespace {

constexpr int DesignColumns = 10;
constexpr int DesignRows = 10;

const CatalogueRow& EmptyRow() {
    // Static, because row() hands out a reference that must outlive the call.
    static const CatalogueRow empty;
    return empty;
}

}  // namespace

// The 10 design rows include the header, so 9 are stored.
UpdateTable::UpdateTable(QObject* parent)
    : QObject(parent), columns_(DesignColumns), rows_(DesignRows - 1) {}

const CatalogueRow& UpdateTable::row(int gridRow) const {
    if (gridRow < 1 || gridRow >= gridRowCount()) {
        return EmptyRow();
    }
    // Refers into rows_, so it must not be kept across a call that replaces rows.
    return rows_[gridRow - 1];
}

void UpdateTable::reset() {
    emit aboutToChangeRows();
    columns_ = UpdateColumnCount;
    hasHeader_ = true;
    // The count of 20 includes the header row, so 19 empty rows are stored.
    rows_ = QList<CatalogueRow>(EmptyUpdateTableRows - 1);
    firstRowsValid_ = false;
    ++revision_;
    emit rowsChanged();
}

void UpdateTable::setRows(QList<CatalogueRow> rows) {
    // Returns before any signal or revision change, so readers keep what they derived.
    if (rows.isEmpty()) {
        return;
    }
    emit aboutToChangeRows();
    rows_ = std::move(rows);
    firstRowsValid_ = false;
    ++revision_;
    emit rowsChanged();
}

void UpdateTable::setRow(int gridRow, CatalogueRow row) {
    if (gridRow < 1 || gridRow >= gridRowCount()) {
        return;
    }
    rows_[gridRow - 1] = std::move(row);
    firstRowsValid_ = false;
    ++revision_;
    emit rowChanged(gridRow);
}

void UpdateTable::setMark(int gridRow, RowMark mark) {
    if (gridRow < 1 || gridRow >= gridRowCount()) {
        return;
    }
    rows_[gridRow - 1].mark = mark;
    // The name index stays valid, as a mark does not affect file names; the revision rises even if
    // the mark is the same as before.
    ++revision_;
    emit markChanged(gridRow);
}

int UpdateTable::firstRowNamed(const QString& name) const {
    if (!firstRowsValid_) {
        firstRows_.clear();
        firstRows_.reserve(rows_.size());
        // From the last row up, so that an earlier row overwrites a later one of the same name.
        for (int gridRow = gridRowCount() - 1; gridRow >= 1; --gridRow) {
            firstRows_.insert(rows_[gridRow - 1].fileName, gridRow);
        }
        firstRowsValid_ = true;
    }
    return firstRows_.value(name, -1);
}

QString UpdateCellText(const CatalogueRow& row, int column) {
    switch (column) {
        case ColMark:
            return MarkText(row.mark);
        case ColFileName:
            return row.fileName;
        case ColArchive:
            return row.archive;
        case ColDescription:
            return row.description;
        case ColCurrent:
            return row.currentVersion;
        case ColYours:
            return row.yourVersion;
        case ColZipSize:
            // An absent size gives an empty cell, whereas a size of 0 gives "0K".
            return row.zipSizeK ? QString::number(*row.zipSizeK) + u'K' : QString();
        case ColUncompressedSize:
            return row.uncompressedSize;
        case ColChecksum:
            return row.checksum;
        default:
            return {};
    }
}

QString UpdateCellText(const UpdateTable& table, int column, int row) {
    if (row < 0 || row >= table.gridRowCount() || column < 0 || column >= table.gridColumnCount()) {
        return {};
    }
    if (row == 0) {
        static constexpr const char16_t* Headers[] = {
            u"",         u"filename",          u"in",       u"description", u"current", u"yours",
            u"zip size", u"uncompressed size", u"checksum",
        };
        // Headers has 9 entries in UpdateColumn order; the column test keeps the index inside it.
        return table.hasHeader() && column < UpdateColumnCount ? QString::fromUtf16(Headers[column])
                                                               : QString();
    }
    return UpdateCellText(table.row(row), column);
}

}  // namespace corvana
