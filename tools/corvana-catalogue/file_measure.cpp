/*
 * Reads a descriptor in blocks of up to 256 KiB and feeds each block to the hasher, the byte sum
 * and the size, so memory use does not grow with the file. An empty file yields two zeros and the
 * digest of no bytes.
 */
#include "file_measure.h"

#include "command_line.h"

#include "local_installation/byte_sum.h"
#include "signatures/sha256.h"

#include <memory>
#include <span>

namespace {

constexpr qsizetype kReadSize = 256 * 1024;

}  // namespace

std::optional<FileMeasure> MeasureOpenFile(int fd, QString& problem) {
    const auto buffer = std::make_unique_for_overwrite<char[]>(kReadSize);
    corvana::Sha256 hasher;
    FileMeasure measure;
    for (;;) {
        const qsizetype got = ReadUpTo(fd, buffer.get(), kReadSize, problem);
        if (got < 0) {
            return std::nullopt;
        }
        // Only an empty block ends the loop; a short last block is still measured.
        if (got == 0) {
            break;
        }
        hasher.add({buffer.get(), got});
        measure.byteSum += corvana::SumOfBytes(
            {reinterpret_cast<const unsigned char*>(buffer.get()), static_cast<std::size_t>(got)});
        measure.size += static_cast<std::uint64_t>(got);
    }
    measure.sha256 = hasher.finish();
    return measure;
}
