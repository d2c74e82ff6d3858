#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

namespace corvana {

class ArchiveContentCheck;
class Clock;
class MemberRangeFetch;
class PartialDownload;
class tMyHttp;

// Checks a complete archive's bytes at bytesPath before they are put in place under its name;
// throws Exception to refuse them (the download then fails and the bytes are dropped).
using CompleteArchiveCheck =
    std::function<void(const QString& archiveName, const QString& bytesPath)>;

// How an archive's fetch ended: THttpCli's error number (0: the archive is in place), the final
// HTTP status and, after a failure, its cause in words.
struct FetchResult {
    quint16 errorNumber = 0;
    int statusCode = 0;
    QString cause;
    bool notWritten = false;   // cause is why the archive's file could not be written
    bool alreadyHere = false;  // nothing was fetched: the archive there is the release's
};

// One archive's download through its client. The whole archive resumes a partial kept from an
// earlier run (Range + If-Range on its validator) and keeps what arrived when it fails, is
// aborted or is killed; when only some of the archive's rows are marked and nothing is held,
// just their members' byte ranges are fetched, falling back to the whole archive whenever the
// server or the archive does not allow that. The archive appears under its own name only
// complete and checked.
class ArchiveFetch : public QObject {
    Q_OBJECT

public:
    struct Setup {
        QString folder;  // the download folder, with trailing "/"
        QString url;
        std::int64_t bodyCap = 0;
        // The marked rows' names when some but not all of the archive's rows are marked;
        // empty: the whole archive.
        QStringList memberRows;
        // Besides the release: a check of the complete bytes on disk (none: every complete
        // archive is taken); not asked of a download beside a partial that another holds.
        CompleteArchiveCheck check;
        // With the maker's key: the release's size and SHA-256 that the whole archive must
        // have. An archive of only some members is not held to it but to membersCheck.
        std::shared_ptr<ArchiveContentCheck> release;
        // With the maker's key: why an archive of only the memberRows' members (its path
        // given) must not replace the earlier one, by the release's lines for their files;
        // a refusal fails the download as httpErrReleaseMismatch. None: every one is taken.
        std::function<QString(const QString& bytesPath)> membersCheck;
    };
    using DataEvent = std::function<void()>;
    using EndedEvent = std::function<void(const FetchResult& result)>;

    // A child of client, whose name (FileName) it fetches; events come through data and ended.
    ArchiveFetch(tMyHttp& client, Setup setup, const Clock& clock, DataEvent data,
                 EndedEvent ended);
    // Destroyed with its client; stop() first to end its requests.
    ~ArchiveFetch() override;

    // Starts the download; its file is opened when its request gets a slot. Throws
    // EFCreateError when that is at once and the folder takes no partial (no event follows);
    // later, the same refusal ends the download.
    void start();
    // Ends every request; a partial is kept as it stands; no event follows.
    void stop();
    // True between start and the ended event.
    bool busy() const { return running_; }
    // Body bytes received, over every request of this fetch.
    std::uint64_t received() const;

private:
    void startMembers();
    void startWhole();
    void sendWhole();
    bool beginRequest();
    void resend();
    void wholeHeaders();
    void wholeDone(quint16 errCode);
    bool askAgain();
    bool addHeldBytes();
    FetchResult finishWhole();
    bool askPastCaches();
    void membersEnded(int how, quint16 errorNumber, const QString& cause);
    void end(const FetchResult& result);

    tMyHttp& client_;
    Setup setup_;
    const Clock& clock_;
    DataEvent data_;
    EndedEvent ended_;
    QPointer<MemberRangeFetch> members_;
    std::uint64_t membersReceived_ = 0;
    std::uint64_t wholeReceived_ = 0;
    bool ranged_ = false;       // the running request asks for the rest of a partial
    bool again_ = false;        // the running request ends to be sent again without Range
    bool retried_ = false;      // it was sent again once already
    quint16 failedNumber_ = 0;  // why the partial refused a 2xx head: its status, or 20001
    bool released_ = false;     // the release check refused the complete archive
    bool pastCaches_ = false;   // asked again past every cache after such a refusal
    QString openFailure_;       // why the request's file could not be opened
    std::exception_ptr openError_;
    bool running_ = false;
};

}  // namespace corvana
