/*
 * Compares SumOfBytes and each kernel from AvailableByteSumKernels with expected sums, first over
 * shifted pieces of random bytes and then over long runs of 255.
 */
#include "local_installation/byte_sum.h"

#include <gtest/gtest.h>

#include <numeric>
#include <random>
#include <vector>

namespace corvana {
namespace {

// The 64-bit start value sets the type accumulate adds in; a plain 0 would make it add in int.
std::uint64_t Naive(std::span<const unsigned char> bytes) {
    return std::accumulate(bytes.begin(), bytes.end(), std::uint64_t{0});
}

TEST(ByteSum, AgreesWithTheNaiveSumAtEveryAlignmentAndLength) {
    std::vector<unsigned char> bytes(600);
    std::mt19937 random(7);
    for (unsigned char& b : bytes) {
        b = static_cast<unsigned char>(random());
    }
    for (std::size_t offset = 0; offset < 40; ++offset) {
        // Lengths go up by 1 as far as 16, then in widening steps (16, 18, 20). The limit of 560
        // keeps each piece inside the 600 bytes.
        for (std::size_t length = 0; offset + length <= 560; length += 1 + length / 16) {
            const std::span<const unsigned char> piece(bytes.data() + offset, length);
            ASSERT_EQ(SumOfBytes(piece), Naive(piece)) << offset << "+" << length;
            for (const ByteSumKernel& kernel : AvailableByteSumKernels()) {
                ASSERT_EQ(kernel.sum(piece), Naive(piece))
                    << kernel.name << " " << offset << "+" << length;
            }
        }
    }
}

TEST(ByteSum, LanesDoNotOverflowOnLongRunsOf255) {
    // 1023 bytes of 255 already sum to 260865, more than 16 bits hold.
    for (const std::size_t size : {std::size_t{1023}, std::size_t{(1 << 20) + 13}}) {
        const std::vector<unsigned char> bytes(size, 0xFF);
        EXPECT_EQ(SumOfBytes(bytes), 255u * size);
        for (const ByteSumKernel& kernel : AvailableByteSumKernels()) {
            EXPECT_EQ(kernel.sum(bytes), 255u * size) << kernel.name;
        }
    }
}

}  // namespace
}  // namespace corvana
