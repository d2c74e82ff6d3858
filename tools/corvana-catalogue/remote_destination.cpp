/*
 * Turns the destination text into the rclone path of the release folder and a short id. The
 * constructor quotes the text, appends the version folder and hashes the text as given; path()
 * then only joins names onto the stored folder. Problem() is separate and the constructor does not
 * call it, so a caller has to ask it first.
 */
#include "remote_destination.h"

#include "platform/build_settings.h"

#include <QCryptographicHash>
#include <QStringList>

namespace {

// Quotes one "key=value" of a connection string when its value holds ":" and is not quoted.
QString QuotedParameter(const QString& parameter) {
    const qsizetype equals = parameter.indexOf(u'=');
    if (equals < 0) {
        return parameter;
    }
    const QString value = parameter.sliced(equals + 1);
    if (!value.contains(u':') || value.startsWith(u'\'') || value.startsWith(u'"')) {
        return parameter;
    }
    const QChar quote = value.contains(u'\'') ? u'"' : u'\'';
    return parameter.first(equals + 1) + quote + value + quote;
}

}  // namespace

// Splitting at the last ":" keeps a port inside its value: ":b,key=h:80:site" gives the parts "b"
// and "key=h:80", and returns ":b,key='h:80':site".
QString RemoteDestination::QuotedConnectionString(const QString& dest) {
    if (!dest.startsWith(u':')) {
        return dest;  // a configured remote or a folder
    }
    // The path follows the last ":"; the backend and its parameters stand before it.
    const qsizetype pathStart = dest.lastIndexOf(u':');
    // The leading ":" is the only one, so no path is marked off.
    if (pathStart <= 0) {
        return dest;
    }
    QStringList parts = dest.sliced(1, pathStart - 1).split(u',');
    for (QString& part : parts) {
        part = QuotedParameter(part);
    }
    return u':' + parts.join(u',') + u':' + dest.sliced(pathStart + 1);
}

RemoteDestination::RemoteDestination(const QString& dest) {
    folder_ = QuotedConnectionString(dest);
    const QString sub = QStringLiteral("downloads/version%1").arg(corvana::SuiteMajorVersion);
    // "name:" takes the folder directly, since a "/" there would make the remote's path absolute;
    // "site" needs the separator.
    folder_ += folder_.endsWith(u':') || folder_.endsWith(u'/') ? sub : u'/' + sub;
    // Hashes dest, not the quoted folder_, so quoted and unquoted spellings of one destination get
    // different ids.
    id_ = QString::fromLatin1(
        QCryptographicHash::hash(dest.toUtf8(), QCryptographicHash::Sha256).toHex().first(16));
}

QString RemoteDestination::path(const QString& name) const {
    return name.isEmpty() ? folder_ : folder_ + u'/' + name;
}

QString RemoteDestination::Problem(const QString& dest) {
    if (dest.isEmpty()) {
        return QStringLiteral("--to is empty");
    }
    if (dest.startsWith(u'-')) {
        return QStringLiteral("--to must not start with \"-\" (write ./%1 for a folder)").arg(dest);
    }
    for (const QChar c : dest) {
        if (c.category() == QChar::Other_Control) {
            return QStringLiteral("--to holds a control character");
        }
    }
    return {};
}
