#pragma once

#include "core/errors.h"
#include "platform/dialogs.h"

#include <QString>

#include <exception>
#include <utility>

namespace corvana {

// Shows message in an error box; never throws, even when the box itself fails.
void ReportHandlerError(Dialogs& dialogs, const QString& message) noexcept;

// Runs handler; an exception escaping it is shown as an error box and swallowed, because
// nothing may propagate through Qt's event dispatch. The program goes on.
template <typename Handler>
void RunGuarded(Dialogs& dialogs, Handler&& handler) noexcept {
    QString message;
    try {
        std::forward<Handler>(handler)();
        return;
    } catch (const Exception& e) {
        message = e.message();
    } catch (const std::exception& e) {
        message = QString::fromUtf8(e.what());
    } catch (...) {
        message = QStringLiteral("Unknown error");
    }
    ReportHandlerError(dialogs, message);
}

}  // namespace corvana
