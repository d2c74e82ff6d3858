#include "archives/deflate_chunks.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <new>

namespace corvana {

namespace {

// Bits of entropy a byte above which, with the trial's saving below kTrialSaving, a chunk is
// taken for random; text is near 6 and machine code near 6.5.
constexpr double kRandomEntropy = 7.97;
constexpr std::size_t kTrialBytes = std::size_t{64} << 10;
constexpr double kTrialSaving = 0.02;

z_stream* NewRawStream(int level) {
    auto* stream = new z_stream{};
    // Raw deflate (negative window bits): the ZIP member carries no zlib header.
    if (deflateInit2(stream, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        delete stream;
        throw std::bad_alloc();
    }
    return stream;
}

void FreeStream(z_stream* stream) {
    if (stream != nullptr) {
        deflateEnd(stream);
        delete stream;
    }
}

// Order-0 entropy of bytes, in bits a byte.
double Entropy(std::span<const unsigned char> bytes) {
    std::array<std::uint32_t, 256> counts{};
    for (const unsigned char byte : bytes) {
        ++counts[byte];
    }
    double bits = 0;
    const auto total = static_cast<double>(bytes.size());
    for (const std::uint32_t count : counts) {
        if (count != 0) {
            const double share = count / total;
            bits -= share * std::log2(share);
        }
    }
    return bits;
}

// Deflates input through stream (reset first, primed with dictionary) into out, ending with
// flush; out grows as needed and is cut to what was written.
void Run(z_stream* stream, std::span<const unsigned char> dictionary,
         std::span<const unsigned char> input, int flush, std::vector<unsigned char>& out) {
    deflateReset(stream);
    if (!dictionary.empty()) {
        deflateSetDictionary(stream, dictionary.data(), static_cast<uInt>(dictionary.size()));
    }
    // deflateBound leaves no room for the sync flush's empty stored block.
    out.resize(deflateBound(stream, static_cast<uLong>(input.size())) + 16);
    stream->next_in = const_cast<Bytef*>(input.data());
    stream->avail_in = static_cast<uInt>(input.size());
    stream->next_out = out.data();
    stream->avail_out = static_cast<uInt>(out.size());
    int status = deflate(stream, flush);
    while (status == Z_OK && stream->avail_out == 0) {
        const std::size_t used = out.size();
        out.resize(used * 2);
        stream->next_out = out.data() + used;
        stream->avail_out = static_cast<uInt>(out.size() - used);
        status = deflate(stream, flush);
    }
    out.resize(out.size() - stream->avail_out);
}

}  // namespace

ChunkDeflater::ChunkDeflater() : stream_(nullptr), stored_(nullptr), trial_(nullptr) {
    try {
        stream_ = NewRawStream(Z_DEFAULT_COMPRESSION);
        stored_ = NewRawStream(Z_NO_COMPRESSION);
        trial_ = NewRawStream(Z_BEST_SPEED);
    } catch (...) {
        FreeStream(stream_);
        FreeStream(stored_);
        FreeStream(trial_);
        throw;
    }
}

ChunkDeflater::~ChunkDeflater() {
    FreeStream(stream_);
    FreeStream(stored_);
    FreeStream(trial_);
}

bool ChunkDeflater::LooksRandom(std::span<const unsigned char> input) {
    if (input.size() < kTrialBytes || Entropy(input) < kRandomEntropy) {
        return false;
    }
    const auto sample = input.first(kTrialBytes);
    Run(trial_, {}, sample, Z_FINISH, trialOut_);
    return static_cast<double>(trialOut_.size()) >
           static_cast<double>(sample.size()) * (1 - kTrialSaving);
}

std::vector<unsigned char> ChunkDeflater::Deflate(std::span<const unsigned char> dictionary,
                                                  std::span<const unsigned char> input, bool last) {
    std::vector<unsigned char> out;
    const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
    if (LooksRandom(input)) {
        // Stored blocks refer to nothing before them: no dictionary.
        Run(stored_, {}, input, flush, out);
    } else {
        Run(stream_, dictionary, input, flush, out);
    }
    return out;
}

std::uint32_t Crc32(std::uint32_t crc, std::span<const unsigned char> bytes) {
    while (!bytes.empty()) {
        const std::size_t piece = std::min<std::size_t>(bytes.size(), 1u << 30);
        crc = static_cast<std::uint32_t>(crc32(crc, bytes.data(), static_cast<uInt>(piece)));
        bytes = bytes.subspan(piece);
    }
    return crc;
}

std::uint32_t Crc32Combine(std::uint32_t first, std::uint32_t second, std::uint64_t secondLength) {
    return static_cast<std::uint32_t>(
        crc32_combine64(first, second, static_cast<z_off64_t>(secondLength)));
}

}  // namespace corvana
