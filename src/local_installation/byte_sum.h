#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace corvana {

// Sum of the bytes, each taken as 0..255.
std::uint64_t SumOfBytes(std::span<const unsigned char> bytes);

// The same without vector instructions; what SumOfBytes falls back on.
std::uint64_t SumOfBytesPortable(std::span<const unsigned char> bytes);

// One way of summing, for tests and benchmarks that compare them.
struct ByteSumKernel {
    const char* name;
    std::uint64_t (*sum)(std::span<const unsigned char> bytes);
};

// Every kernel this processor can run, the portable one first, the one SumOfBytes uses last.
std::span<const ByteSumKernel> AvailableByteSumKernels();

}  // namespace corvana
