/*
 * Turns a transfer's error number into a phrase for a person. Three-digit numbers are taken as
 * HTTP statuses and share one wording; the others go through a switch, and a number it lacks still
 * gets a phrase that quotes it. The time and redirect limits in the texts are read from the
 * constants of the client and the transfer, so a changed limit changes the words too.
 */
#include "http/http_error_words.h"

#include "http/THttpCli.h"
#include "http/http_transfer.h"

#include <chrono>

namespace corvana {

bool IsHttpStatusError(quint16 errorNumber) {
    return errorNumber >= 100 && errorNumber <= 999;
}

QString HttpErrorWords(quint16 errorNumber) {
    // This test comes before the switch, so an httpErr number between 100 and 999 would be worded
    // as a status and never reach its own case.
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
            // The cast drops fractions: a timeout of 1500 ms would read "1 s".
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
        case httpErrNoResources:
            return QStringLiteral("no file descriptor or memory was left for the transfer");
        case httpErrHeadersTooLarge:
            return QStringLiteral(
                "the server's answer had too many or too long header lines, or too many interim "
                "answers");
        case httpErrBadFraming:
            return QStringLiteral(
                "the server's answer was malformed: its length or its chunks did not add up");
        case httpErrRedirect:
            return QStringLiteral("the server redirected to another site, or more than %1 times")
                .arg(HttpTransfer::kMaxRedirects);
        case httpErrReleaseMismatch:
            return QStringLiteral("the archive is not the one the signed release names");
        default:
            return QStringLiteral("error no. %1").arg(errorNumber);
    }
}

}  // namespace corvana
