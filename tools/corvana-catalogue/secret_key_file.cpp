/*
 * Stores a raw Ed25519 secret key in a file of its own and loads it again. The two functions
 * mirror each other: the writer leaves either a complete file with mode 0600 or none, and the
 * reader accepts only a file of that exact length without rights for group or others. Both work on
 * an open descriptor and report through problem.
 */
#include "secret_key_file.h"

#include "command_line.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// problem must be empty on entry, because the end of the function takes any text in it as a
// failure and deletes the file.
bool WriteSecretKeyFile(const QByteArray& name, const corvana::Ed25519SecretKey& key,
                        QString& problem) {
    // O_EXCL makes the test for an existing file and the creation one step, so no file can slip in
    // between.
    FileDescriptor file{
        ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
    if (file.fd < 0) {
        problem = errno == EEXIST ? QStringLiteral("it exists already; a key is never replaced")
                                  : SystemError(errno);
        return false;
    }
    const QByteArrayView bytes = key.bytes();
    qsizetype written = 0;
    while (written < bytes.size()) {
        // write may take only part of the bytes, so each round goes on at offset written. A result
        // of 0 counts as an I/O error, or the loop might never end.
        const ssize_t n = ::write(file.fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            problem = SystemError(n < 0 ? errno : EIO);
            break;
        }
        written += n;
    }
    // The umask may have cleared bits at creation (0277 turns 0600 into 0400), so the mode is set
    // again. fsync brings out write errors that would otherwise surface after success was
    // reported.
    if (written == bytes.size() && (::fchmod(file.fd, 0600) != 0 || ::fsync(file.fd) != 0)) {
        problem = SystemError(errno);
    }
    if (!problem.isEmpty()) {
        ::unlink(name.constData());
        return false;
    }
    return true;
}

std::optional<corvana::Ed25519SecretKey> ReadSecretKeyFile(const QByteArray& name,
                                                           QString& problem) {
    FileDescriptor file;
    struct stat status {};
    if (!OpenRegularFile(name, file, status, problem)) {
        return std::nullopt;
    }
    // 077 covers all rights of group and others: 0640 leaves 040 and is refused, 0600 and 0400
    // leave 0.
    if ((status.st_mode & 077) != 0) {
        problem = QStringLiteral("others may read or write it; chmod 600 it first");
        return std::nullopt;
    }
    if (status.st_size != corvana::kEd25519SecretKeyBytes) {
        problem = QStringLiteral("not a secret key file");
        return std::nullopt;
    }
    // One byte more than a key, so a file that grew since its fstat is refused too.
    char bytes[corvana::kEd25519SecretKeyBytes + 1];
    const qsizetype used = ReadUpTo(file.fd, bytes, sizeof bytes, problem);
    std::optional<corvana::Ed25519SecretKey> key;
    // A negative count means the reading failed, and problem keeps that reason.
    if (used >= 0) {
        key = used == corvana::kEd25519SecretKeyBytes
                  ? corvana::Ed25519SecretKey::FromBytes({bytes, used})
                  : std::nullopt;
        if (!key) {
            problem = QStringLiteral("not a secret key file");
        }
    }
    // Reached after a failed reading or a refused key too, so no path leaves key bytes in this
    // buffer.
    corvana::WipeSecretBytes(bytes, sizeof bytes);
    return key;
}
