#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

struct z_stream_s;

namespace corvana {

// A member's bytes are deflated in chunks of this size, each primed with the bytes before it,
// so that chunks are independent tasks and their outputs in order make one deflate stream.
inline constexpr std::size_t kDeflateChunkSize = std::size_t{1} << 20;
// The bytes before a chunk that prime it: deflate's whole window.
inline constexpr std::size_t kDeflateWindow = std::size_t{32} << 10;

// One raw-deflate compressor at zlib's default level, reused chunk after chunk. A chunk whose
// bytes look random (near 8 bits of entropy a byte, and a fast trial deflate of its start saves
// nearly nothing) goes into the stream as stored blocks: deflate's search would find nothing in
// it and costs most of the time there.
class ChunkDeflater {
public:
    // Throws std::bad_alloc when zlib has no memory for its state.
    ChunkDeflater();
    ~ChunkDeflater();
    ChunkDeflater(const ChunkDeflater&) = delete;
    ChunkDeflater& operator=(const ChunkDeflater&) = delete;

    // The deflate of input primed with dictionary (at most kDeflateWindow bytes, the input just
    // before it): ends byte-aligned and open (a sync flush) unless last, where the stream ends.
    // The same arguments give the same bytes.
    std::vector<unsigned char> Deflate(std::span<const unsigned char> dictionary,
                                       std::span<const unsigned char> input, bool last);

private:
    bool LooksRandom(std::span<const unsigned char> input);

    z_stream_s* stream_;  // zlib's default level
    z_stream_s* stored_;  // level 0: stored blocks
    z_stream_s* trial_;   // level 1, for the trial
    std::vector<unsigned char> trialOut_;
};

// The CRC-32 of bytes, continuing crc (0 to start).
std::uint32_t Crc32(std::uint32_t crc, std::span<const unsigned char> bytes);
// The CRC-32 of two pieces one after the other, from each piece's CRC and the second's length.
std::uint32_t Crc32Combine(std::uint32_t first, std::uint32_t second, std::uint64_t secondLength);

}  // namespace corvana
