#pragma once

#include <QByteArray>

namespace corvana::bench {

// A catalogue page of about targetBytes bytes, the same for the same size: a zip table of 200
// archives and as many file rows as fit, with colour attributes, "&nbsp;", STRONG tags, odd
// spacing and CRLF line breaks, the way the maker's editor writes them.
QByteArray MakeCataloguePage(qsizetype targetBytes);

}  // namespace corvana::bench
