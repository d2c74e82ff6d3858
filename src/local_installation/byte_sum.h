#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace corvana {

// Sum of the bytes, each taken as 0..255.
std::uint64_t SumOfBytes(std::span<const unsigned char> bytes);

// The same without vector instructions; what SumOfBytes falls back on.
std::uint64_t SumOfBytesPortable(std::span<const unsigned char> bytes);

}  // namespace corvana
