#include "program/display_check.h"

namespace corvana {

namespace {

// Qt's platform plugins that draw without a display server.
bool NeedsNoDisplay(const QString& platforms) {
    static const QStringList kWithoutDisplay{
        QStringLiteral("offscreen"),   QStringLiteral("minimal"), QStringLiteral("minimalegl"),
        QStringLiteral("vnc"),         QStringLiteral("linuxfb"), QStringLiteral("eglfs"),
        QStringLiteral("vkkhrdisplay")};
    // "name:option=value", or a fallback list "wayland;offscreen": any one that works will do.
    for (const QString& entry : platforms.split(u';', Qt::SkipEmptyParts)) {
        const QString name = entry.section(u':', 0, 0).trimmed().toLower();
        if (kWithoutDisplay.contains(name)) {
            return true;
        }
    }
    return false;
}

// The value of the last "-NAME VALUE" (or "--NAME VALUE") that Qt would take.
QString QtArgument(const QStringList& arguments, const QString& name) {
    QString value;
    for (qsizetype i = 0; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == u'-' + name || arguments[i] == QStringLiteral("--") + name) {
            value = arguments[i + 1];
        }
    }
    return value;
}

}  // namespace

DisplayEnvironment CurrentDisplayEnvironment() {
    return {qEnvironmentVariable("DISPLAY"), qEnvironmentVariable("WAYLAND_DISPLAY"),
            qEnvironmentVariable("QT_QPA_PLATFORM")};
}

bool NoDisplayForWindow(const QStringList& arguments, const DisplayEnvironment& env) {
    if (!env.display.trimmed().isEmpty() || !env.waylandDisplay.trimmed().isEmpty() ||
        !QtArgument(arguments, QStringLiteral("display")).isEmpty()) {
        return false;
    }
    const QString argument = QtArgument(arguments, QStringLiteral("platform"));
    return !NeedsNoDisplay(argument.isEmpty() ? env.qpaPlatform : argument);
}

QString NoDisplayText() {
    return QStringLiteral("no display: use --check or --update");
}

}  // namespace corvana
