/*
 * Puts an error number into words: HTTP statuses share one sentence, the client's own numbers have
 * one each, and the rest show the bare number.
 */
#include "http/http_error_words.h"

#include "http/THttpCli.h"

#include <chrono>

namespace corvana {

bool IsHttpStatusError(quint16 errorNumber) {
    return errorNumber >= 100 && errorNumber <= 999;
}

QString HttpErrorWords(quint16 errorNumber) {
    // Runs before the switch, so a client error number between 100 and 999 would read as a server
    // status and miss its own case.
    if (IsHttpStatusError(errorNumber)) {
        return QStringLiteral("the server answered %1").arg(errorNumber);
    }
    switch (errorNumber) {
        case httpErrNone:
            return {};
        case httpErrAborted:
            return QStringLiteral("the transfer was stopped");
        case httpErrReset:
            return QStringLiteral("the connection was reset");
        case httpErrTimedOut:
            // duration_cast drops fractions of a second: a default timeout of 2500 ms would read
            // "2 s".
            return QStringLiteral("no answer for %1 s")
                .arg(std::chrono::duration_cast<std::chrono::seconds>(
                         THttpCli::kDefaultInactivityTimeout)
                         .count());
        case httpErrRefused:
            return QStringLiteral("the connection was refused");
        case httpErrHostNotFound:
            return QStringLiteral("the host name was not found");
        case httpErrOther:
            return QStringLiteral("the request failed");
        case httpErrBodyTooLarge:
            return QStringLiteral("the server sent more than was expected");
        case httpErrTls:
            return QStringLiteral("the secure connection failed");
        default:
            return QStringLiteral("error no. %1").arg(errorNumber);
    }
}

}  // namespace corvana
