/*
 * Gives the grid's text for a mark and reads numbers from the listed size and checksum only when
 * asked, so that the row keeps the texts as they are.
 */
#include "program/catalogue_row.h"

#include "program/update_decision.h"

namespace corvana {

QString MarkText(RowMark mark) {
    switch (mark) {
        case RowMark::None:
            return {};
        case RowMark::Ok:
            return QStringLiteral("OK");
        case RowMark::Update:
            return QStringLiteral("*");
        case RowMark::New:
            return QStringLiteral("new");
        case RowMark::Skip:
            return QStringLiteral("skip");
        case RowMark::Error:
            return QStringLiteral("error");
    }
    return {};
}

std::optional<std::uint64_t> CatalogueRow::sizeValue() const {
    bool ok = false;
    // An empty text clears ok, which keeps "no size listed" apart from a listed "0".
    const qulonglong value = uncompressedSize.toULongLong(&ok);
    return ok ? std::optional<std::uint64_t>(value) : std::nullopt;
}

std::optional<std::uint64_t> CatalogueRow::checksumValue() const {
    return CatalogueChecksumValue(checksum);
}

}  // namespace corvana
