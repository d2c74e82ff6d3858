#pragma once

#include <QString>

#include <random>

namespace corvana {

// A random text built from fragments of the catalogue markup, the markers and the filter
// texts (whole and cut in two), spaces, line breaks and digits, so that removals meet,
// merge and run off the ends. pieces is the number of fragments.
QString RandomCatalogueFragments(std::mt19937& random, int pieces);

// A random catalogue page: markers (sometimes missing or cut), zip and file tables with
// random cells, colour attributes, "&nbsp;", STRONG tags, odd spacing and broken tags.
QString RandomCataloguePage(std::mt19937& random);

}  // namespace corvana
