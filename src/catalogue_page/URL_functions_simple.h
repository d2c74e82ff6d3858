#pragma once

#include "catalogue_page/CV5_installable_files_types.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace corvana {

// One archive of the zip table: its name and its size in K, boxed.
struct ZipSizeEntry {
    QString name;
    std::unique_ptr<TInt64Holder> size;
};

// Zip size entries in page order; owns the boxes.
class ZipSizeList {
public:
    void append(const QString& name, qint64 sizeInK);
    qsizetype count() const { return static_cast<qsizetype>(entries_.size()); }
    const ZipSizeEntry& at(qsizetype i) const { return entries_[static_cast<std::size_t>(i)]; }
    // The box of the first entry whose name equals name ignoring case; nullptr when none.
    const TInt64Holder* find(const QString& name) const;

private:
    std::vector<ZipSizeEntry> entries_;
};

// Reads the catalogue text into zip size entries (appended to zipSizes) and file rows (six
// tab-terminated fields each, page order); nullopt, with nothing appended, when the page lacks
// its markers. Throws EConvertError for a zip size beyond 2147483647.
std::optional<QStringList> ParseCatalogue(const QString& catalogueText, ZipSizeList& zipSizes);

}  // namespace corvana
