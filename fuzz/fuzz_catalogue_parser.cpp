// Runs the linear catalogue parser and the literal one on the same text; any difference, or a
// crash in either, is a finding.

#include "catalogue_page/URL_functions_simple.h"
#include "catalogue_page/catalogue_encoding.h"
#include "reference/literal_parser.h"
#include "reference/parse_outcome.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

using namespace corvana;

using literal::Outcome;
using literal::Run;

void Check(bool same, const char* what) {
    if (!same) {
        std::fprintf(stderr, "fast and literal parsers differ: %s\n", what);
        std::abort();
    }
}

// The first byte picks how the rest becomes text: as UTF-16 code units (every code, lone
// surrogates and controls included), or as a body the program would decode.
QString TextOf(const uint8_t* data, size_t size) {
    if (size == 0) {
        return {};
    }
    const QByteArrayView bytes(reinterpret_cast<const char*>(data) + 1,
                               static_cast<qsizetype>(size - 1));
    if (data[0] & 1) {
        return QString(reinterpret_cast<const QChar*>(bytes.data()), bytes.size() / 2);
    }
    return DecodeCatalogueBody(bytes, {});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = TextOf(data, size);
    Check(CleanCatalogueText(text) == literal::CleanCatalogueText(text), "CleanCatalogueText");
    Check(StripTags(text) == literal::StripTags(text), "StripTags");
    CatalogueFileRows fastRows;
    QStringList literalRows;
    Check(ReadFileRow(text, fastRows) == literal::ReadFileRow(text, literalRows) &&
              literal::ListingTexts(fastRows) == literalRows,
          "ReadFileRow");
    const Outcome expected = Run(&literal::ParseCatalogue, text);
    Check(Run([](const QString& page,
                 ZipSizeList& zipSizes) { return ParseCatalogue(page, zipSizes); },
              text) == expected,
          "ParseCatalogue");
    Check(Run(
              [](const QString& page, ZipSizeList& zipSizes) {
                  return ParseCatalogue(QString(page.constData(), page.size()), zipSizes);
              },
              text) == expected,
          "ParseCatalogue in place");
    return 0;
}
