/*
 * Stores a download's body in a file beside its target, with a record of its URL and validator, so
 * that a later run can continue it. Open locks the file and adopts its bytes if the record fits,
 * rangeHeader asks for the rest, Begin judges the response, Append queues bytes and Finish renames
 * the file to the archive's name. state_ moves from Opened to Writing to Closed; Keep and Drop can
 * close it from either earlier state. held_ counts the bytes accepted, offset_ those present
 * before the request. With an empty validator_ Keep drops the partial.
 */
#include "archives/partial_download.h"

#include "archives/byte_ranges.h"
#include "archives/partial_download_record.h"
#include "archives/queued_file_writer.h"
#include "core/errors.h"
#include "platform/clock.h"
#include "platform/file_system.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QUrl>

#include <algorithm>

namespace corvana {
namespace {

const QString kPrefix = QStringLiteral(".corvana-partial-");
const QString kDataSuffix = QStringLiteral(".part");
const QString kRecordSuffix = QStringLiteral(".rec");
// Leaves room for prefix and suffix within the 255 bytes a file name may have.
constexpr qsizetype kLongestPlainKey = 200;
constexpr qint64 kKeptSeconds = 30 * 24 * 3600;
constexpr qint64 kFutureSlackSeconds = 24 * 3600;

QByteArray Native(const QString& path) {
    return QFile::encodeName(path);
}

// The length is taken in UTF-8 bytes. A name of 200 bytes is used as it is, giving a file name of
// 17 + 200 + 5 = 222; one of 201 becomes ~ and 40 hex digits. A hash cannot be turned back, so the
// record has to carry the real name.
QString Key(const QString& archiveName) {
    const QByteArray utf8 = archiveName.toUtf8();
    if (utf8.size() <= kLongestPlainKey) {
        return archiveName;
    }
    return QLatin1Char('~') +
           QString::fromLatin1(
               QCryptographicHash::hash(utf8, QCryptographicHash::Sha256).toHex().left(40));
}

// The name is joined to the folder for the data, the record and the final archive, so it may not
// hold a separator of either kind or stand for a folder itself.
bool IsPlainName(const QString& name) {
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) {
        return false;
    }
    for (const QChar c : name) {
        if (c == u'/' || c == u'\\' || c.unicode() < 0x20 || c.unicode() == 0x7f) {
            return false;
        }
    }
    return true;
}

// Credentials in a URL are never written to the download folder.
QString RecordedUrl(const QString& url) {
    // takeRecord compares this form, so a partial can still be continued when only the user name
    // or password in the URL has changed.
    return QUrl(url).adjusted(QUrl::RemoveUserInfo).toString(QUrl::FullyEncoded);
}

// The age is negative when the record's time lies ahead of the clock. Up to a day of that is
// accepted: two hours ahead gives -7200, which is above -86400. A record 31 days old gives 2678400
// and exceeds the 2592000 of 30 days.
bool RecordIsCurrent(const PartialDownloadRecord& record, const Clock& clock) {
    const qint64 age = record.time.secsTo(clock.now());
    return age <= kKeptSeconds && age >= -kFutureSlackSeconds;
}

}  // namespace

QString PartialDownloadFileName(const QString& archiveName) {
    return kPrefix + Key(archiveName) + kDataSuffix;
}

QString PartialRecordFileName(const QString& archiveName) {
    return kPrefix + Key(archiveName) + kRecordSuffix;
}

bool IsPartialDownloadFileName(const QString& fileName) {
    const qsizetype least = kPrefix.size() + 1;
    return fileName.startsWith(kPrefix) &&
           ((fileName.endsWith(kDataSuffix) && fileName.size() >= least + kDataSuffix.size()) ||
            (fileName.endsWith(kRecordSuffix) && fileName.size() >= least + kRecordSuffix.size()));
}

// The paths are built from the members folder_ and archiveName_, as the parameters have been moved
// from; both must stay declared before dataPath_ and recordPath_.
PartialDownload::PartialDownload(QString folder, QString archiveName, QString url,
                                 std::int64_t bodyCap, const Clock& clock)
    : folder_(std::move(folder)),
      archiveName_(std::move(archiveName)),
      url_(RecordedUrl(url)),
      dataPath_(folder_ + QLatin1Char('/') + PartialDownloadFileName(archiveName_)),
      recordPath_(folder_ + QLatin1Char('/') + PartialRecordFileName(archiveName_)),
      bodyCap_(bodyCap),
      clock_(clock) {}

std::unique_ptr<PartialDownload> PartialDownload::Open(const QString& folder,
                                                       const QString& archiveName,
                                                       const QString& url, std::int64_t bodyCap,
                                                       const Clock& clock) {
    if (!IsPlainName(archiveName)) {
        throw EFCreateError(QStringLiteral("%1 is not a plain file name").arg(archiveName));
    }
    QString base = folder.isEmpty() ? QStringLiteral(".") : folder;
    if (base.size() > 1 && base.endsWith(u'/')) {
        base.chop(1);
    }
    std::unique_ptr<PartialDownload> partial(
        new PartialDownload(base, archiveName, url, bodyCap, clock));
    if (!partial->openOrCreate()) {
        // Closed makes the destructor's Keep return at once; otherwise it would drop the files
        // that the other download is using.
        partial->state_ = State::Closed;  // another download's: not ours to touch
        return nullptr;
    }
    partial->takeRecord();
    return partial;
}

// False when another live download holds the partial.
bool PartialDownload::openOrCreate() {
    // An existing file is opened rather than replaced, since its bytes may be continued. A retry
    // means that the file came or went between two steps.
    const QByteArray path = Native(dataPath_);
    for (int attempt = 0; attempt < 3; ++attempt) {
        fs::SystemError error;
        fs::Handle fd = fs::OpenForWriting(path, error);
        if (fd != fs::kNoHandle && !fs::StatusOfOpen(fd).isRegularFile) {
            fs::Close(fd);
            fd = fs::kNoHandle;
            error.code = 0;
            fs::Remove(path);  // not a file we wrote
        } else if (fd == fs::kNoHandle && error.isLink()) {
            fs::Remove(path);  // a link of our name: removing it touches no target
        }
        if (fd == fs::kNoHandle) {
            fd = fs::CreateNewFile(path, 0666, error);
        }
        if (fd == fs::kNoHandle) {
            if (error.alreadyExists() || error.isLink()) {
                continue;
            }
            throw EFCreateError(QStringLiteral("Cannot create %1: %2")
                                    .arg(QDir::toNativeSeparators(dataPath_), error.message()));
        }
        if (fs::TryLockExclusive(fd).wouldBlock()) {
            fs::Close(fd);
            return false;
        }
        if (!fs::IsStillLinked(fd)) {
            fs::Close(fd);  // a sweep took it between the open and the lock
            continue;
        }
        fd_ = fd;
        return true;
    }
    throw EFCreateError(
        QStringLiteral("Cannot create %1").arg(QDir::toNativeSeparators(dataPath_)));
}

// Continues the bytes on disk only when their record vouches for them.
void PartialDownload::takeRecord() {
    const std::int64_t size = fs::StatusOfOpen(fd_).size;
    const std::optional<PartialDownloadRecord> record = ReadPartialRecord(recordPath_);
    // The recorded count is a lower bound, as it is written before further bytes arrive: with 1000
    // recorded, a file of 5000 is continued at 5000, while one of 900 has lost bytes and is
    // emptied. A file already at bodyCap_ has no room for more.
    const bool usable = record && record->archiveName == archiveName_ && record->url == url_ &&
                        size > 0 && size >= record->bytes && size < bodyCap_ &&
                        RecordIsCurrent(*record, clock_);
    if (!usable) {
        empty();
        return;
    }
    validator_ = record->validator;
    offset_ = held_ = size;
    if (fs::Seek(fd_, 0, fs::kFromEnd) != size) {
        empty();
    }
}

// Forgets the bytes held: the record goes first, so that no record vouches for other bytes.
void PartialDownload::empty() {
    fs::Remove(Native(recordPath_));
    if (const fs::SystemError error = fs::Truncate(fd_)) {
        throw EInOutError(QStringLiteral("Cannot empty %1: %2")
                              .arg(QDir::toNativeSeparators(dataPath_), error.message()));
    }
    validator_.clear();
    offset_ = held_ = 0;
    expected_ = -1;
}

PartialDownload::~PartialDownload() {
    try {
        // An exception leaving a destructor would end the program, so a Keep that throws turns
        // into a Drop.
        Keep();
    } catch (const Exception&) {
        Drop();
    }
}

QByteArray PartialDownload::rangeHeader() const {
    return offset_ > 0 ? RangeFromValue(static_cast<std::uint64_t>(offset_)) : QByteArray();
}

// RequestAgain comes only after empty() has set offset_ to 0, and with offset_ at 0 no path
// returns it, so a caller repeats the request at most once. A Fail for some other status, such as
// 503, leaves the held bytes and their record for a later run.
PartialVerdict PartialDownload::Begin(const DownloadResponseHead& head) {
    if (state_ != State::Opened) {
        return PartialVerdict::Fail;
    }
    const bool resuming = offset_ > 0;
    const QByteArray validator = ResumeValidator(head.etag, head.lastModified);
    if (head.status == 206) {
        const std::optional<ContentRange> range = ParseContentRange(head.contentRange);
        // The range must reach the archive's end: when continuing at 1000 of 5000, the header
        // gives 1000-4999/5000, and 4999 + 1 = 5000.
        const bool whole = range && range->last + 1 == range->total;
        if (range && range->total > static_cast<std::uint64_t>(bodyCap_)) {
            Drop();
            return PartialVerdict::Fail;
        }
        if (!resuming) {
            // Unasked for: only the whole body from its start can be taken.
            if (!whole || range->first != 0) {
                return PartialVerdict::Fail;
            }
        } else if (!whole || range->first != static_cast<std::uint64_t>(offset_) ||
                   validator.isEmpty() || validator != validator_) {
            // Appending here could join bytes of two different archives, so the held ones are
            // given up and the whole body is requested.
            empty();
            return PartialVerdict::RequestAgain;
        }
        validator_ = validator;
        // The size of the whole archive, not of this response, because held_ also counts the bytes
        // from earlier runs.
        expected_ = static_cast<std::int64_t>(range->total);
        startWriting();
        return PartialVerdict::Append;
    }
    if (head.status == 416 && resuming) {
        empty();
        return PartialVerdict::RequestAgain;
    }
    if (head.status != 200) {
        return PartialVerdict::Fail;
    }
    if (head.contentLength > bodyCap_) {
        Drop();
        return PartialVerdict::Fail;
    }
    // A 200 brings the body from its first byte, so held bytes must go. This has to come before
    // the two assignments below, as empty() resets both fields.
    if (held_ > 0) {
        empty();
    }
    validator_ = validator;
    expected_ = head.contentLength;
    startWriting();
    return PartialVerdict::Restart;
}

void PartialDownload::startWriting() {
    state_ = State::Writing;
    // Written before the writer takes its first byte, with held_ as it stands, so that a run
    // killed during the body has left a record.
    writeRecord();
    writer_ = std::make_unique<QueuedFileWriter>(fd_);
}

// Stores what is queued and ends the writer; its error number, 0 when none. The held bytes are
// then those on disk: after a failure, the ones stored before it.
int PartialDownload::drain() {
    if (!writer_) {
        return 0;
    }
    const int error = writer_->stop(false);
    const std::int64_t intact = writer_->intactEnd();
    writer_.reset();
    if (error != 0) {
        // Pieces after a failed one may have landed: the bytes held end at the first gap.
        held_ = std::min(std::max<std::int64_t>(fs::StatusOfOpen(fd_).size, 0), intact);
        fs::Resize(fd_, held_);
    }
    return error;
}

// A record that cannot be written leaves a partial nothing vouches for: dropped on Keep.
void PartialDownload::writeRecord() {
    if (validator_.isEmpty()) {
        return;
    }
    try {
        WritePartialRecord(recordPath_, {.archiveName = archiveName_,
                                         .url = url_,
                                         .validator = validator_,
                                         .bytes = held_,
                                         .time = clock_.now().toUTC()});
    } catch (const Exception&) {
        fs::Remove(Native(recordPath_));
        validator_.clear();
    }
}

bool PartialDownload::Append(std::span<const unsigned char> bytes) {
    if (state_ != State::Writing || !writer_) {
        return false;
    }
    // takeRecord and this test keep held_ from passing bodyCap_, so the difference is not negative
    // when cast. With a cap of 1000 and 900 held, 100 bytes are taken, while 101 drop the whole
    // partial.
    if (static_cast<std::uint64_t>(bodyCap_ - held_) < bytes.size()) {
        Drop();
        return false;
    }
    if (!writer_->write(reinterpret_cast<const char*>(bytes.data()),
                        static_cast<qint64>(bytes.size()))) {
        // drain also cuts the file to its intact bytes. The state stays Writing, so the destructor
        // can still keep them, but further calls return false because writer_ is gone.
        const fs::SystemError error{drain()};
        throw EInOutError(QStringLiteral("Cannot write %1: %2")
                              .arg(QDir::toNativeSeparators(dataPath_), error.message()));
    }
    held_ += static_cast<std::int64_t>(bytes.size());
    return true;
}

// The queue is stored first, so that the length test and check see the whole body, and the rename
// comes last. A failure in any of these steps drops the partial; a caller whose transfer broke off
// has to use Keep, not this, to continue later.
void PartialDownload::Finish(const std::function<void(const QString& bytesPath)>& check) {
    if (state_ != State::Writing) {
        throw EInOutError(QStringLiteral("No body of %1 was received").arg(archiveName_));
    }
    if (const fs::SystemError error{drain()}) {
        Drop();
        throw EInOutError(QStringLiteral("Cannot write %1: %2")
                              .arg(QDir::toNativeSeparators(dataPath_), error.message()));
    }
    if (expected_ >= 0 && held_ != expected_) {
        const std::int64_t held = held_;
        Drop();
        throw EInOutError(QStringLiteral("%1 arrived with %2 bytes, not the announced %3")
                              .arg(archiveName_)
                              .arg(held)
                              .arg(expected_));
    }
    if (check) {
        try {
            check(dataPath_);
        } catch (...) {
            Drop();  // complete yet refused: resuming it could only bring the same bytes
            throw;
        }
    }
    const QString target = folder_ + QLatin1Char('/') + archiveName_;
    // Not synced to disk: an archive cut by a crash fails its checks at installation.
    if (const fs::SystemError error = fs::Rename(Native(dataPath_), Native(target))) {
        Drop();
        throw EFCreateError(QStringLiteral("Cannot replace %1: %2")
                                .arg(QDir::toNativeSeparators(target), error.message()));
    }
    // Removed after the rename: a run that ends between the two leaves a lone record, which
    // SweepPartialDownloads deletes.
    fs::Remove(Native(recordPath_));
    close();
}

void PartialDownload::Keep() {
    if (state_ == State::Closed) {
        return;
    }
    drain();
    // All bytes are there but Finish did not take them. Continuing at 5000 of 5000 would ask for a
    // range past the end, so such a partial is not kept.
    const bool whole = expected_ >= 0 && held_ >= expected_;
    if (validator_.isEmpty() || held_ <= 0 || whole) {
        Drop();
        return;
    }
    if (state_ == State::Writing) {
        // Renews the byte count and the time, which starts the 30 days anew. A partial still in
        // Opened keeps its old record, so requests that bring no body do not prolong its life.
        writeRecord();
        if (validator_.isEmpty()) {
            Drop();
            return;
        }
    }
    close();
}

void PartialDownload::Drop() {
    if (state_ == State::Closed) {
        return;
    }
    // The writer has to stop before close() takes away the descriptor it writes through. Both
    // files are removed while the lock is still held.
    if (writer_) {
        writer_->stop(true);
        writer_.reset();
    }
    fs::Remove(Native(dataPath_));
    fs::Remove(Native(recordPath_));
    close();
}

void PartialDownload::close() {
    fs::Close(fd_);
    fd_ = fs::kNoHandle;
    state_ = State::Closed;
}

void SweepPartialDownloads(const QString& folder, const QStringList& listedArchives,
                           const Clock& clock) {
    const QDir dir(folder.isEmpty() ? QStringLiteral(".") : folder);
    const QStringList names =
        dir.entryList({kPrefix + QLatin1Char('*')},
                      QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        if (!IsPartialDownloadFileName(name)) {
            continue;
        }
        if (name.endsWith(kRecordSuffix)) {
            const QString data = name.chopped(kRecordSuffix.size()) + kDataSuffix;
            // A record whose data file exists is left to that file's own turn in the loop, where
            // the lock is tried first.
            if (!fs::StatusOf(Native(dir.filePath(data))).exists) {
                fs::Remove(Native(dir.filePath(name)));  // its partial is gone
            }
            continue;
        }
        const QByteArray path = Native(dir.filePath(name));
        const QString recordName = name.chopped(kDataSuffix.size()) + kRecordSuffix;
        fs::SystemError error;
        const fs::Handle fd = fs::OpenForInspection(path, error);
        if (fd == fs::kNoHandle) {
            if (error.isLink()) {
                fs::Remove(path);
            }
            continue;
        }
        if (fs::TryLockExclusive(fd).wouldBlock()) {
            fs::Close(fd);  // a live download's
            continue;
        }
        const std::optional<PartialDownloadRecord> record =
            ReadPartialRecord(dir.filePath(recordName));
        // The name built from the record must lead back to this very file. The URL is not compared
        // here; takeRecord does that when the download is opened again.
        const bool useful = record && listedArchives.contains(record->archiveName) &&
                            PartialDownloadFileName(record->archiveName) == name &&
                            RecordIsCurrent(*record, clock);
        if (!useful) {
            fs::Remove(path);
            fs::Remove(Native(dir.filePath(recordName)));
        }
        fs::Close(fd);
    }
}

}  // namespace corvana
