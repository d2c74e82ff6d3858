/*
 * Converts between HTTP date texts and QDateTime: parsing tries three layouts in turn and yields a
 * UTC time or nullopt, formatting writes the first layout with its weekday.
 */
#include "http/http_date.h"

#include <QLocale>
#include <QStringList>

#include <algorithm>

namespace corvana {

std::optional<QDateTime> ParseHttpDate(QByteArrayView text) {
    // The weekday is left out: a two-digit year would make Qt judge it against another century.
    static const QStringList kForms{QStringLiteral("dd MMM yyyy HH:mm:ss 'GMT'"),
                                    QStringLiteral("dd-MMM-yy HH:mm:ss 'GMT'"),
                                    QStringLiteral("MMM d HH:mm:ss yyyy")};
    QString value = QString::fromLatin1(text.first(std::min<qsizetype>(text.size(), 64)));
    // Collapses the padded day of "Sun Nov  6 08:49:37 1994", so that the third form's single
    // space matches.
    value = value.simplified();
    const qsizetype afterDay = value.indexOf(u' ');
    if (afterDay < 0) {
        return std::nullopt;
    }
    value = value.mid(afterDay + 1);
    const QLocale c = QLocale::c();
    for (const QString& form : kForms) {
        QDateTime time = c.toDateTime(value, form);
        if (time.isValid()) {
            if (time.date().year() < 1970) {
                time = time.addYears(100);  // RFC 850's two digits
            }
            // The quoted 'GMT' is mere text to Qt, which reads a local time; this relabels the
            // clock reading without shifting it.
            time.setTimeSpec(Qt::UTC);
            return time;
        }
    }
    return std::nullopt;
}

QByteArray FormatHttpDate(const QDateTime& time) {
    // toUTC must come first, since 'GMT' is literal text here too.
    return QLocale::c()
        .toString(time.toUTC(), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"))
        .toLatin1();
}

}  // namespace corvana
