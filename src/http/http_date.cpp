#include "http/http_date.h"

#include <QLocale>
#include <QStringList>

#include <algorithm>

namespace corvana {

std::optional<QDateTime> ParseHttpDate(QByteArrayView text) {
    static const QStringList kForms{QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"),
                                    QStringLiteral("dddd, dd-MMM-yy HH:mm:ss 'GMT'"),
                                    QStringLiteral("ddd MMM d HH:mm:ss yyyy")};
    const QString value = QString::fromLatin1(text.first(std::min<qsizetype>(text.size(), 64))).simplified();
    const QLocale c = QLocale::c();
    for (const QString& form : kForms) {
        QDateTime time = c.toDateTime(value, form);
        if (time.isValid()) {
            if (time.date().year() < 1970) {
                time = time.addYears(100);  // RFC 850's two digits
            }
            time.setTimeSpec(Qt::UTC);
            return time;
        }
    }
    return std::nullopt;
}

}  // namespace corvana
