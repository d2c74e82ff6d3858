#pragma once

// The catalogue parser written step by step as the page format describes it: search from the
// start, remove, trim the whole text, search again. Quadratic, but plain enough to check by
// eye; the tests and the fuzzer hold the fast parser to its results.

#include "catalogue_page/URL_functions_simple.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace corvana::literal {

std::optional<QStringList> ParseCatalogue(const QString& text, ZipSizeList& zipSizes);
QString CleanCatalogueText(QString s);
QString StripTags(QString s);
QString AsciiDigitsOnly(const QString& s);
void ReadZipSizeTable(const QString& region, ZipSizeList& zipSizes);
void ReadFileTable(const QString& region, QStringList& rows);
bool ReadZipSizeRow(QString row, ZipSizeList& zipSizes);
bool ReadFileRow(QString row, QStringList& rows);

}  // namespace corvana::literal
