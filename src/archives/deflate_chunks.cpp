#include "archives/deflate_chunks.h"

#include <zlib.h>

#include <algorithm>
#include <new>

namespace corvana {

ChunkDeflater::ChunkDeflater() : stream_(new z_stream{}) {
    // Raw deflate (negative window bits): the ZIP member carries no zlib header.
    if (deflateInit2(stream_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) !=
        Z_OK) {
        delete stream_;
        throw std::bad_alloc();
    }
}

ChunkDeflater::~ChunkDeflater() {
    deflateEnd(stream_);
    delete stream_;
}

std::vector<unsigned char> ChunkDeflater::Deflate(std::span<const unsigned char> dictionary,
                                                  std::span<const unsigned char> input, bool last) {
    deflateReset(stream_);
    if (!dictionary.empty()) {
        deflateSetDictionary(stream_, dictionary.data(), static_cast<uInt>(dictionary.size()));
    }
    // deflateBound leaves no room for the sync flush's empty stored block.
    std::vector<unsigned char> out(deflateBound(stream_, static_cast<uLong>(input.size())) + 16);
    stream_->next_in = const_cast<Bytef*>(input.data());
    stream_->avail_in = static_cast<uInt>(input.size());
    stream_->next_out = out.data();
    stream_->avail_out = static_cast<uInt>(out.size());
    const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
    int status = deflate(stream_, flush);
    while (status == Z_OK && stream_->avail_out == 0) {
        const std::size_t used = out.size();
        out.resize(used * 2);
        stream_->next_out = out.data() + used;
        stream_->avail_out = static_cast<uInt>(out.size() - used);
        status = deflate(stream_, flush);
    }
    out.resize(out.size() - stream_->avail_out);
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
