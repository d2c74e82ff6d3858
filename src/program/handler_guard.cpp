#include "program/handler_guard.h"

#include <QtGlobal>

namespace corvana {

void ReportHandlerError(Dialogs& dialogs, const QString& message) noexcept {
    try {
        dialogs.messageDlg(message, DialogType::Error, DialogButton::Ok);
    } catch (...) {
        // The box is the last resort; stderr is all that is left.
        qCritical("%s", qUtf8Printable(message));
    }
}

}  // namespace corvana
