/*
 * Runs the parser and its helpers side by side with the oracle in the literal namespace on random
 * texts and requires equal results. Whole pages, loose fragments and single row texts are covered
 * in turn, each test with a fixed seed of its own. ExpectSameAsOracle does the page comparison for
 * the first two.
 */
#include "catalogue_page/URL_functions_simple.h"
#include "random_catalogue_text.h"
#include "reference/literal_parser.h"
#include "reference/parse_outcome.h"

#include <gtest/gtest.h>

#include <random>

namespace corvana {
namespace {

using literal::Outcome;
using literal::Run;

Outcome ExpectSameAsOracle(const QString& page) {
    // Copies the characters; a plain QString copy would share the buffer, and a parser writing
    // into it would change both.
    const QString before(page.constData(), page.size());
    const Outcome fast = Run(
        [](const QString& text, ZipSizeList& zipSizes) { return ParseCatalogue(text, zipSizes); },
        page);
    // An unshared text, cleaned in its own buffer.
    const Outcome inPlace = Run(
        [](const QString& text, ZipSizeList& zipSizes) {
            return ParseCatalogue(QString(text.constData(), text.size()), zipSizes);
        },
        page);
    const Outcome oracle = Run(&literal::ParseCatalogue, page);
    EXPECT_EQ(fast, oracle) << "page: " << page.toStdString();
    EXPECT_EQ(inPlace, oracle) << "page: " << page.toStdString();
    EXPECT_EQ(page, before);
    return fast;
}

TEST(LiteralOracle, SameResultsOnRandomPages) {
    std::mt19937 random(20240601);
    int withRows = 0;
    int withEntries = 0;
    int failed = 0;
    // Stops after the first page that differs, as the EXPECT checks in the helper do not end the
    // loop.
    for (int i = 0; i < 3000 && !HasFailure(); ++i) {
        const Outcome outcome = ExpectSameAsOracle(RandomCataloguePage(random));
        withRows += outcome.rows && !outcome.rows->isEmpty();
        withEntries += !outcome.entries.isEmpty();
        failed += !outcome.error.isEmpty();
    }
    // The generator must reach every kind of result, or the comparison proves little.
    EXPECT_GT(withRows, 0);
    EXPECT_GT(withEntries, 0);
    EXPECT_GT(failed, 0);
}

TEST(LiteralOracle, SameResultsOnRandomFragments) {
    std::mt19937 random(7);
    for (int i = 0; i < 20000; ++i) {
        const QString text = RandomCatalogueFragments(random, 1 + i % 40);
        ASSERT_EQ(CleanCatalogueText(text), literal::CleanCatalogueText(text))
            << text.toStdString();
        ASSERT_EQ(StripTags(text), literal::StripTags(text)) << text.toStdString();
        // The first marker in front lets the parser get to the fragments instead of refusing the
        // text at once.
        ExpectSameAsOracle(u"zipped files"_qs + text);
        if (HasFailure()) {
            return;
        }
    }
}

TEST(LiteralOracle, SameRowsOnRandomRowTexts) {
    std::mt19937 random(11);
    for (int i = 0; i < 5000; ++i) {
        const QString row = RandomCatalogueFragments(random, 1 + i % 30);
        CatalogueFileRows fast;
        QStringList oracle;
        // The return value and the added rows are compared apart, since a row can return true and
        // add nothing.
        ASSERT_EQ(ReadFileRow(row, fast), literal::ReadFileRow(row, oracle)) << row.toStdString();
        ASSERT_EQ(literal::ListingTexts(fast), oracle) << row.toStdString();
    }
}

}  // namespace
}  // namespace corvana
