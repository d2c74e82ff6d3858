#include "program/connect/catalogue_row.h"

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

}  // namespace corvana
