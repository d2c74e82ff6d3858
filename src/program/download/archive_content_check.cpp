/*
 * Checks an archive against its manifest line in two ways: while its bytes arrive, or by reading a
 * file already on disk. Both compare the byte count as well as the SHA-256.
 */
#include "program/download/archive_content_check.h"

#include "platform/file_system.h"

#include <QFile>

#include <utility>
#include <vector>

namespace corvana {

ArchiveContentCheck::ArchiveContentCheck(QString archiveName, std::optional<ReleaseItem> expected)
    : archiveName_(std::move(archiveName)), expected_(std::move(expected)) {}

void ArchiveContentCheck::add(QByteArrayView bytes) {
    digest_.add(bytes);
    added_ += static_cast<std::uint64_t>(bytes.size());
}

void ArchiveContentCheck::restart() {
    digest_.finish();
    added_ = 0;
}

QString ArchiveContentCheck::verdict() {
    // Taken before the checks, so the digest is ended whichever answer is returned.
    const QByteArray sha256 = digest_.finish();
    if (!expected_) {
        return QStringLiteral("%1 is not in the release manifest").arg(archiveName_);
    }
    if (added_ != expected_->size) {
        return QStringLiteral("the archive differs from the release manifest: size %1, not %2")
            .arg(added_)
            .arg(expected_->size);
    }
    if (sha256 != expected_->sha256) {
        return QStringLiteral("the archive differs from the release manifest: SHA-256 differs");
    }
    return {};
}

bool IsReleasedArchive(const QString& path, const ReleaseItem& line) {
    fs::SystemError error;
    const fs::Handle handle = fs::OpenForInspection(QFile::encodeName(path), error);
    if (handle == fs::kNoHandle) {
        return false;
    }
    const fs::PathStatus status = fs::StatusOfOpen(handle);
    // A file of the wrong size or kind skips the loop, so none of it is read or hashed.
    bool same = status.isRegularFile && static_cast<std::uint64_t>(status.size) == line.size;
    Sha256 digest;
    std::uint64_t read = 0;
    std::vector<unsigned char> buffer(256 * 1024);
    while (same) {
        const std::int64_t got = fs::ReadSome(handle, buffer, error);
        if (got < 0) {
            same = false;
        } else if (got == 0) {
            // Leaves same true; a file that ended early is caught by the read == line.size test
            // below.
            break;
        } else {
            read += static_cast<std::uint64_t>(got);
            // Ends the loop once more bytes arrive than listed, so a file growing meanwhile is not
            // read on and on.
            same = read <= line.size;
            digest.add(QByteArrayView(buffer.data(), static_cast<qsizetype>(got)));
        }
    }
    fs::Close(handle);
    return same && read == line.size && digest.finish() == line.sha256;
}

}  // namespace corvana
