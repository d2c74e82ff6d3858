/*
 * Counts and hashes an archive's bytes as they are added, then holds both against the release's
 * entry; an empty verdict means they match. A restart drops the bytes so far from the count.
 */
#include "program/archive_content_check.h"

#include <utility>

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
    const QByteArray sha256 = digest_.finish();
    if (!expected_) {
        return QStringLiteral("%1 is not in the release manifest").arg(archiveName_);
    }
    // Size is compared first, as its message can give both numbers.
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

}  // namespace corvana
