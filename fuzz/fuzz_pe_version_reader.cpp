// Arbitrary bytes as a module: the reader must answer without crash, hang or stray read.
#include "pe/pe_version_reader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    corvana::MemoryByteSource source(std::as_bytes(std::span(data, size)));
    const auto version = corvana::ReadFixedFileVersion(source);
    // A found version needs at least the headers and the fixed part inside the input.
    if (version && size < 64 + 24 + 92) {
        __builtin_trap();
    }
    return 0;
}
