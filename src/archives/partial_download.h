#pragma once

#include "archives/download_response.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

namespace corvana {

class Clock;
class QueuedFileWriter;

// What to do with a response's body (PartialDownload::Begin).
enum class PartialVerdict {
    Append,        // a 206 that continues the partial: the body goes after the bytes held
    Restart,       // a 200: the bytes held are gone; the body is written from its start
    RequestAgain,  // the partial cannot be continued (another range, a changed or weak
                   // validator, 416): it is emptied; end this transfer and send the request
                   // again, now without Range
    Fail,          // not 200 or 206, or larger than the cap: write nothing; the download fails
};

// Names in the download folder: ".corvana-partial-KEY.part" for the bytes and
// ".corvana-partial-KEY.rec" for their record, KEY being the archive's name, or "~" and a hash of
// it when the name is long. Neither is ever a part file's name (IsPartFileName) or an archive's
// (those end in ".zip").
QString PartialDownloadFileName(const QString& archiveName);
QString PartialRecordFileName(const QString& archiveName);
// True for either kind of name above.
bool IsPartialDownloadFileName(const QString& fileName);

// The received bytes of one archive's download, kept in the download folder across failures,
// aborts, kills and restarts, with a record of the URL (without user and password) and the
// validator they were fetched under.
// The archive itself appears under its own name only by Finish, when the body is whole. While
// open, the partial is locked, so that a sweep or another download leaves it alone.
class PartialDownload {
public:
    // Opens the partial of archiveName (a plain file name) in folder for url, or starts an
    // empty one; held bytes that are not of url, have no record, or reach bodyCap are dropped.
    // Nothing when another live download holds it (then download without one); throws
    // EFCreateError when the folder takes no partial, EInOutError when it cannot be emptied.
    static std::unique_ptr<PartialDownload> Open(const QString& folder, const QString& archiveName,
                                                 const QString& url, std::int64_t bodyCap,
                                                 const Clock& clock);
    // Keep().
    ~PartialDownload();
    PartialDownload(const PartialDownload&) = delete;
    PartialDownload& operator=(const PartialDownload&) = delete;

    // The bytes held when opened: the request asks for the rest from here. 0: a fresh start.
    std::int64_t offset() const { return offset_; }
    // The Range value to send ("bytes=OFFSET-"); empty for a fresh start (send no Range).
    QByteArray rangeHeader() const;
    // The If-Range value to send with Range; empty for a fresh start.
    QByteArray ifRangeHeader() const { return offset_ > 0 ? validator_ : QByteArray(); }
    // The bytes held now.
    std::int64_t held() const { return held_; }

    // Takes the response's head, before any of its body; says what to do with the body.
    PartialVerdict Begin(const DownloadResponseHead& head);
    // Appends body bytes after Append or Restart, stored by the process's writer pool;
    // false when refused (no accepted head, or past the cap: then the partial is dropped and
    // the download fails). Throws EInOutError when the disk took earlier bytes no more (those
    // stored so far stay, for Keep).
    bool Append(std::span<const unsigned char> bytes);
    // The body is complete (the transfer ended without error): puts it in place under the
    // archive's name, replacing an earlier archive only then, once check (when given) passed on
    // the complete bytes' path. Throws EInOutError when it is not the size the response
    // announced, EFCreateError when the rename fails, and what check throws; after a throw the
    // partial is gone and the earlier archive is as it was.
    void Finish(const std::function<void(const QString& bytesPath)>& check = {});
    // The transfer failed or was aborted: keeps the bytes for the next run when they can be
    // resumed (a validator known, not empty, not already the whole body), else drops them.
    void Keep();
    // Removes the partial and its record (the bytes are of no use).
    void Drop();

private:
    PartialDownload(QString folder, QString archiveName, QString url, std::int64_t bodyCap,
                    const Clock& clock);
    enum class State { Opened, Writing, Closed };

    bool openOrCreate();
    void takeRecord();
    void empty();
    void startWriting();
    void writeRecord();
    int drain();
    void close();

    QString folder_;
    QString archiveName_;
    QString url_;
    QString dataPath_;
    QString recordPath_;
    std::int64_t bodyCap_;
    const Clock& clock_;
    int fd_ = -1;
    std::unique_ptr<QueuedFileWriter> writer_;
    State state_ = State::Opened;
    std::int64_t offset_ = 0;
    std::int64_t held_ = 0;
    std::int64_t expected_ = -1;  // the whole body's size when the response said it
    QByteArray validator_;
};

// Removes the partials in folder that no live download holds and that are of no more use: no
// readable record, an archive not among listedArchives (letter case counts, as the file names'
// do), or a record written more than 30 days before clock's now (or more than a day after it).
// Failures are ignored.
void SweepPartialDownloads(const QString& folder, const QStringList& listedArchives,
                           const Clock& clock);

}  // namespace corvana
