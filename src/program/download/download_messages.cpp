/*
 * Builds the English texts for failed downloads from a client's state, an error number or plain
 * counts, keeping no state between calls.
 */
#include "program/download/download_messages.h"

#include "http/THttpCli.h"
#include "http/http_error_words.h"

namespace corvana {

QString DownloadFailureWords(const THttpCli& client) {
    // Tested first, so a cut body gets this sentence whatever words the client holds.
    if (client.BodyCut()) {
        return QStringLiteral("the connection was cut before the archive was complete");
    }
    return client.ErrorWords();
}

QString DownloadWarningText(const QString& archiveName, quint16 errorNumber,
                            const QString& causeWords) {
    const QString cause = causeWords.isEmpty() ? HttpErrorWords(errorNumber) : causeWords;
    // The two lines are parted by a lone carriage return, so a search for a newline finds none.
    return QStringLiteral("error no. ") + QString::number(errorNumber) +
           QStringLiteral(" reported") + u'\r' + archiveName + QStringLiteral(": ") + cause;
}

QString NotWrittenWords(const QString& writeError) {
    return QStringLiteral("it could not be written (%1)").arg(writeError);
}

QString DownloadsFailedText(int failed, int total) {
    // Only a run of one drops the total: 1 of 5 gives "1 of 5 archives".
    const QString howMany = total == 1 && failed == 1
                                ? QStringLiteral("1 archive")
                                : QStringLiteral("%1 of %2 archives").arg(failed).arg(total);
    return howMany + QStringLiteral(" failed to download; press Connect to start again.");
}

}  // namespace corvana
