#pragma once

#include "program/connect/update_table.h"

#include <QLocale>

class QTextStream;

namespace corvana {

// What Connect decided, as `corvana-catalogue plan` and `--check` print it: one line per named
// row (mark, tab, file name, tab, archive), then the download status text.
void WritePlanListing(QTextStream& out, const UpdateTable& table, const QLocale& locale);

// True when some row is marked "*".
bool HasMarkedRows(const UpdateTable& table);

}  // namespace corvana
