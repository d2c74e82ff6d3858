#pragma once

// What a parser made of a page, in a form two parsers can be compared by; shared by the
// oracle test and the fuzzer.

#include "catalogue_page/URL_functions_simple.h"
#include "core/errors.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace corvana::literal {

// Each row's listing text (every cell followed by a tab), the form both parsers give.
inline QStringList ListingTexts(const CatalogueFileRows& rows) {
    QStringList texts;
    texts.reserve(rows.size());
    for (const CatalogueFileRow& row : rows) {
        texts.append(row.listingText());
    }
    return texts;
}
inline std::optional<QStringList> ListingTexts(const std::optional<CatalogueFileRows>& rows) {
    return rows ? std::optional<QStringList>(ListingTexts(*rows)) : std::nullopt;
}
inline std::optional<QStringList> ListingTexts(std::optional<QStringList> rows) {
    return rows;
}

// Rows or nothing, the zip size entries as "name=size", or the conversion error's message.
struct Outcome {
    std::optional<QStringList> rows;
    QStringList entries;
    QString error;
    bool operator==(const Outcome&) const = default;
};

// Runs parse(page, zipSizes) on a fresh list and records what came of it.
template <typename Parser>
Outcome Run(Parser parse, const QString& page) {
    Outcome outcome;
    ZipSizeList zipSizes;
    try {
        outcome.rows = ListingTexts(parse(page, zipSizes));
    } catch (const EConvertError& e) {
        outcome.error = e.message();
        return outcome;  // the fast parser appends nothing then; the oracle may have
    }
    for (qsizetype i = 0; i < zipSizes.count(); ++i) {
        outcome.entries << zipSizes.at(i).name + u'=' + QString::number(zipSizes.at(i).size->data);
    }
    return outcome;
}

}  // namespace corvana::literal
