/*
 * Stores a minisign key pair as two new files and reads a secret key back. WriteKeyFiles writes
 * the secret half first and removes it again if the public half fails, so a pair is kept or
 * dropped together. ReadSecretKeyFile checks the opened file's type, permissions and size before
 * it reads a byte. Both wipe their buffer of secret file bytes once it has been used.
 */
#include "key_files.h"

#include "command_line.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qsizetype kKeyFileLimit = 4096;

// Writes a new file of the given mode; an existing name is never replaced.
bool WriteNewFile(const QByteArray& name, QByteArrayView bytes, mode_t mode, QString& problem) {
    // O_EXCL makes the creation itself fail when the name exists, even if it appeared after the
    // caller's own check.
    FileDescriptor file{
        ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode)};
    if (file.fd < 0) {
        problem = errno == EEXIST ? QStringLiteral("%1 exists already; a key is never replaced")
                                        .arg(ArgumentText(name))
                                  : ArgumentText(name) + QStringLiteral(": ") + SystemError(errno);
        return false;
    }
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(file.fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // A write that returns 0 sets no errno, so EIO stands in for it.
            problem = ArgumentText(name) + QStringLiteral(": ") + SystemError(n < 0 ? errno : EIO);
            break;
        }
        written += n;
    }
    // The umask may have cut the mode given to open: 0644 under umask 077 becomes 0600, and fchmod
    // restores it. fsync then reports write errors that would otherwise surface after success was
    // returned.
    if (written == bytes.size() && (::fchmod(file.fd, mode) != 0 || ::fsync(file.fd) != 0)) {
        problem = ArgumentText(name) + QStringLiteral(": ") + SystemError(errno);
    }
    // Failure is recognised by the text alone, so problem must be empty on entry; otherwise a file
    // written in full would be removed.
    if (!problem.isEmpty()) {
        ::unlink(name.constData());
        return false;
    }
    return true;
}

bool Exists(const QByteArray& name) {
    struct stat status {};
    // lstat does not follow links, so a dangling symbolic link counts as existing too.
    return ::lstat(name.constData(), &status) == 0;
}

}  // namespace

bool WriteKeyFiles(const QByteArray& name, const corvana::MinisignSecretKey& key,
                   QString& problem) {
    const QByteArray secretName = name + ".key";
    const QByteArray publicName = name + ".pub";
    // Both names are checked before either is written, so an old .pub file stops the work before a
    // new secret reaches the disk.
    for (const QByteArray& file : {secretName, publicName}) {
        if (Exists(file)) {
            problem = QStringLiteral("%1 exists already; a key is never replaced")
                          .arg(ArgumentText(file));
            return false;
        }
    }
    QByteArray secret = corvana::MinisignSecretKeyFile(key);
    const bool written = WriteNewFile(secretName, secret, 0600, problem);
    // Wiped before the result is looked at, so the failure path does not skip it.
    corvana::WipeSecretBytes(secret.data(), static_cast<std::size_t>(secret.size()));
    if (!written) {
        return false;
    }
    if (!WriteNewFile(publicName, corvana::MinisignPublicKeyFile(key.publicKey()), 0644, problem)) {
        ::unlink(secretName.constData());  // never used: a key without its public half is lost
        return false;
    }
    return true;
}

std::optional<corvana::MinisignSecretKey> ReadSecretKeyFile(const QByteArray& name,
                                                            QString& problem) {
    FileDescriptor file;
    struct stat status {};
    if (!OpenRegularFile(name, file, status, problem)) {
        return std::nullopt;
    }
    // Any group or other bit refuses the file: 0640 & 077 leaves 040, while 0600 and 0400 leave 0.
    if ((status.st_mode & 077) != 0) {
        problem = QStringLiteral("others may read or write it; chmod 600 it first");
        return std::nullopt;
    }
    if (status.st_size > kKeyFileLimit) {
        problem = QStringLiteral("not a minisign secret key file");
        return std::nullopt;
    }
    // One byte more than the cap, so a file that grew since its fstat is refused too.
    char bytes[kKeyFileLimit + 1];
    const qsizetype used = ReadUpTo(file.fd, bytes, sizeof bytes, problem);
    std::optional<corvana::MinisignSecretKey> key;
    if (used > kKeyFileLimit) {
        problem = QStringLiteral("not a minisign secret key file");
    } else if (used >= 0) {
        key = corvana::ParseMinisignSecretKeyFile({bytes, used}, problem);
    }
    // Reached after a failed or oversized read as well, because the branches above set problem
    // instead of returning.
    corvana::WipeSecretBytes(bytes, sizeof bytes);
    return key;
}
