#include "program/install/member_content_check.h"

#include "catalogue_page/catalogue_numbers.h"
#include "local_installation/byte_sum.h"

#include <QStringList>

#include <optional>
#include <utility>

namespace corvana {

MemberContentCheck::MemberContentCheck(const QString& sizeColumn, const QString& checksumColumn,
                                       std::optional<ReleaseItem> release)
    : sizeColumn_(sizeColumn), checksumColumn_(checksumColumn), release_(std::move(release)) {}

void MemberContentCheck::start() {
    sum_ = 0;
    if (release_) {
        digest_.finish();  // drops what an earlier member left
    }
}

void MemberContentCheck::add(std::span<const unsigned char> bytes) {
    sum_ += SumOfBytes(bytes);
    if (release_) {
        digest_.add(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    }
}

std::optional<QString> MemberContentCheck::verdict(std::uint64_t size) {
    if (release_) {
        // The signed line first and alone: it is what proves the content.
        if (std::optional<QString> sizeDifference = sizeVerdict(size)) {
            return sizeDifference;
        }
        if (digest_.finish() != release_->sha256) {
            return QStringLiteral("SHA-256 differs from the release manifest");
        }
    }
    // A column that cannot be read as a number cannot be met either.
    QStringList differences;
    if (std::optional<QString> sizeDifference = sizeVerdict(size)) {
        differences << *sizeDifference;
    }
    // Without a byte sum to meet, nothing proves the content: the hole an empty cell would open.
    if (checksumColumn_.isEmpty()) {
        differences << QStringLiteral("the catalogue gives no byte sum");
    } else if (CatalogueChecksumValue(checksumColumn_) != sum_) {
        differences << QStringLiteral("byte sum %1 differs from the catalogue's %2")
                           .arg(QString::number(sum_, 16).toUpper(), checksumColumn_);
    }
    if (differences.isEmpty()) {
        return std::nullopt;
    }
    return differences.join(QStringLiteral(" and "));
}

std::optional<QString> MemberContentCheck::sizeVerdict(std::uint64_t size) const {
    if (release_ && release_->size != size) {
        return QStringLiteral("size %1 differs from the release manifest's %2")
            .arg(size)
            .arg(release_->size);
    }
    if (sizeColumn_.isEmpty()) {
        return QStringLiteral("the catalogue gives no size");
    }
    if (const std::optional<std::int64_t> listed = CatalogueSizeValue(sizeColumn_);
        listed && *listed >= 0 && static_cast<std::uint64_t>(*listed) == size) {
        return std::nullopt;
    }
    return QStringLiteral("size %1 differs from the catalogue's %2")
        .arg(QString::number(size), sizeColumn_);
}

}  // namespace corvana
