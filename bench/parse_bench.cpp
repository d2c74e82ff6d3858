// The catalogue parser on generated pages; the literal parser beside it at small sizes shows
// the quadratic growth the fast one avoids.

#include "catalogue_page_maker.h"

#include "catalogue_page/URL_functions_simple.h"
#include "catalogue_page/catalogue_encoding.h"
#include "reference/literal_parser.h"

#include <benchmark/benchmark.h>

namespace {

using corvana::bench::MakeCataloguePage;

// Decodes the page during set-up, so the parser and cleaning benchmarks do not include decoding in
// their time.
QString PageText(qsizetype bytes) {
    return corvana::DecodeCatalogueBody(MakeCataloguePage(bytes), {});
}

// Shared loop for both parsers, so their timings differ only by the parser passed in.
template <typename Parser>
void Parse(benchmark::State& state, Parser parse) {
    const QString page = PageText(state.range(0));
    for (auto _ : state) {
        // A fresh list per iteration keeps results of one parse from piling up in the next.
        corvana::ZipSizeList zipSizes;
        auto rows = parse(page, zipSizes);
        benchmark::DoNotOptimize(rows);
    }
    // Counts the size asked for, not the length of the decoded text, so rates are per requested
    // page byte.
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_ParseCatalogue(benchmark::State& state) {
    Parse(state, [](const QString& page, corvana::ZipSizeList& zipSizes) {
        return corvana::ParseCatalogue(page, zipSizes);
    });
}

void BM_LiteralParseCatalogue(benchmark::State& state) {
    Parse(state, &corvana::literal::ParseCatalogue);
}

void BM_CleanCatalogueText(benchmark::State& state) {
    const QString page = PageText(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(corvana::CleanCatalogueText(page));
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_DecodeCatalogueBody(benchmark::State& state) {
    // Keeps the raw bytes here, since decoding itself is what the loop measures.
    const QByteArray body = MakeCataloguePage(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(corvana::DecodeCatalogueBody(body, {}));
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

}  // namespace

// Runs at 64 KiB, 256 KiB, 1 MiB, 4 MiB and 16 MiB.
BENCHMARK(BM_ParseCatalogue)
    ->RangeMultiplier(4)
    ->Range(64 << 10, 16 << 20)
    ->Unit(benchmark::kMillisecond);
// Runs at 16, 32, 64 and 128 KiB. With quadratic growth each doubling takes about four times as
// long, which is why the range stops early. The 64 KiB size is shared with the benchmark above and
// allows a direct comparison.
BENCHMARK(BM_LiteralParseCatalogue)
    ->RangeMultiplier(2)
    ->Range(16 << 10, 128 << 10)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CleanCatalogueText)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeCatalogueBody)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
