// SHA-256 of one file by this program's hasher, printed as openssl dgst does: for bench/run
// sha256, against `openssl dgst -sha256` of the same bytes.
#include "signatures/sha256.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: sha256_file FILE\n");
        return 2;
    }
    const int fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "sha256_file: %s: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    constexpr std::size_t kReadSize = 256 * 1024;  // what the maker's tool reads at a time
    const auto buffer = std::make_unique_for_overwrite<char[]>(kReadSize);
    corvana::Sha256 hasher;
    for (;;) {
        const ssize_t got = ::read(fd, buffer.get(), kReadSize);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            std::fprintf(stderr, "sha256_file: %s: %s\n", argv[1], std::strerror(errno));
            return 1;
        }
        if (got == 0) {
            break;
        }
        hasher.add({buffer.get(), static_cast<qsizetype>(got)});
    }
    ::close(fd);
    std::printf("SHA2-256(%s)= %s\n", argv[1], hasher.finish().toHex().constData());
    return 0;
}
