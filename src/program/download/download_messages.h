#pragma once

#include <QString>

namespace corvana {

class THttpCli;

// A failed download request's cause in plain words: a body cut short is "the connection was cut
// before the archive was complete"; otherwise the client's own words.
QString DownloadFailureWords(const THttpCli& client);

// The warning of a failed download: "error no. N reported", then on a second line the archive
// and the cause in plain words ("corvana_main.zip: the connection was reset"); causeWords, when
// given, say it where the number alone does not (a file not written, a release mismatch).
QString DownloadWarningText(const QString& archiveName, quint16 errorNumber,
                            const QString& causeWords = {});

// The cause of an archive whose file could not be written, with the system's reason.
QString NotWrittenWords(const QString& writeError);

// The status once the last download of a run has ended and failed of them did not arrive:
// how many, and that Connect starts again.
QString DownloadsFailedText(int failed, int total);

}  // namespace corvana
