/*
 * Judges a newly written file against the size and byte sum in its table row. The bytes are summed
 * as they pass through add, and verdict compares that sum and the given size with the two columns.
 * Since verdict does not reset the sum, start has to come before the first bytes of the next
 * member.
 */
#include "program/member_content_check.h"

#include "local_installation/byte_sum.h"
#include "program/update_decision.h"

#include <QStringList>

#include <optional>

namespace corvana {

namespace {

// Text that is not a whole unsigned number, such as "12x", or one too large for 64 bits gives
// none.
std::optional<std::uint64_t> SizeValue(const QString& digits) {
    bool ok = false;
    const qulonglong value = digits.toULongLong(&ok);
    return ok ? std::optional<std::uint64_t>(value) : std::nullopt;
}

}  // namespace

MemberContentCheck::MemberContentCheck(const QString& sizeColumn, const QString& checksumColumn)
    : sizeColumn_(sizeColumn), checksumColumn_(checksumColumn) {}

void MemberContentCheck::add(std::span<const unsigned char> bytes) {
    sum_ += SumOfBytes(bytes);
}

QString MemberContentCheck::verdict(std::uint64_t size) const {
    // A column that cannot be read as a number cannot be met either.
    QStringList differences;
    if (const QString sizeDifference = sizeVerdict(size); !sizeDifference.isEmpty()) {
        differences << sizeDifference;
    }
    // Without a byte sum to meet, nothing proves the content: the hole an empty cell would open.
    if (checksumColumn_.isEmpty()) {
        differences << QStringLiteral("the catalogue gives no byte sum");
    } else if (CatalogueChecksumValue(checksumColumn_) != sum_) {
        // The sum is shown in upper-case hexadecimal: 255 appears as FF.
        differences << QStringLiteral("byte sum %1 differs from the catalogue's %2")
                           .arg(QString::number(sum_, 16).toUpper(), checksumColumn_);
    }
    return differences.join(QStringLiteral(" and "));
}

QString MemberContentCheck::sizeVerdict(std::uint64_t size) const {
    if (sizeColumn_.isEmpty()) {
        return QStringLiteral("the catalogue gives no size");
    }
    // An unreadable column gives none, which equals no size, so it falls through to the mismatch
    // text.
    if (SizeValue(sizeColumn_) == size) {
        return {};
    }
    return QStringLiteral("size %1 differs from the catalogue's %2")
        .arg(QString::number(size), sizeColumn_);
}

}  // namespace corvana
