// Byte sum: the kernel over memory, and the whole measurement over a file in the page cache.
#include "local_installation/CV6_installable_files_types.h"
#include "local_installation/byte_sum.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

// The pattern is fixed, so every run sums the same data. Element 0 is 7, element 1 is 138 and
// element 2 is 269, which the cast wraps to 13. Because 131 is odd, any 256 consecutive elements
// hold each byte value once.
std::vector<unsigned char> Bytes(std::size_t size) {
    std::vector<unsigned char> bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<unsigned char>(i * 131 + 7);
    }
    return bytes;
}

void BM_SumOfBytes(benchmark::State& state) {
    const auto bytes = Bytes(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(corvana::SumOfBytes(bytes));
    }
    // Iterations times buffer size lets the library report throughput, so runs of different sizes
    // can be compared.
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SumOfBytes)->Arg(4 << 10)->Arg(1 << 20)->Arg(64 << 20);

// Each kernel the processor runs, over a chunk of the size FileByteSum reads.
void BM_ByteSumKernel(benchmark::State& state, corvana::ByteSumKernel kernel) {
    const auto bytes = Bytes(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(kernel.sum(bytes));
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// Kernels are registered at run time because the list comes from a call, not from the source. Each
// gets its own name after the slash, which a benchmark filter can select.
void RegisterKernels() {
    for (const corvana::ByteSumKernel& kernel : corvana::AvailableByteSumKernels()) {
        benchmark::RegisterBenchmark((std::string("BM_ByteSumKernel/") + kernel.name).c_str(),
                                     BM_ByteSumKernel, kernel)
            ->Arg(256 << 10);
    }
}

// The byte-at-a-time loop the kernel replaces, for comparison.
void BM_SumOfBytesOneByOne(benchmark::State& state) {
    const auto bytes = Bytes(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        std::uint64_t sum = 0;
        for (const unsigned char b : bytes) {
            sum += b;
            // Forces the running sum to be produced after every byte. Without it the compiler
            // could vectorise the loop, and the comparison would no longer be byte at a time.
            benchmark::DoNotOptimize(sum);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SumOfBytesOneByOne)->Arg(1 << 20);

void BM_FileByteSum(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("module.bin"));
    const auto bytes = Bytes(static_cast<std::size_t>(state.range(0)));
    {
        // The inner scope destroys the QFile before timing starts, which flushes its buffer and
        // closes it, so the measurement sees the complete file.
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(reinterpret_cast<const char*>(bytes.data()),
                       static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size())) {
            // The return matters: after SkipWithError the timing loop must not be run over a
            // missing or short file.
            state.SkipWithError("cannot write the file");
            return;
        }
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(corvana::FileByteSum(path));
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FileByteSum)->Arg(64 << 10)->Arg(16 << 20)->Arg(256 << 20);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Must come after Initialize, which takes the library's flags out of argv, and before the run,
    // which sees only benchmarks already registered.
    RegisterKernels();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
