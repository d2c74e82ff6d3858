// One archive's download: resumed from a kept partial, or only the marked members' ranges,
// else the whole archive.
#include "program/download/archive_fetch.h"

#include "archives/byte_ranges.h"
#include "archives/part_file_device.h"
#include "archives/partial_download.h"
#include "archives/partial_download_device.h"
#include "catalogue_access/catalogue_signature.h"
#include "core/errors.h"
#include "http/THttpCli.h"
#include "program/download/archive_content_check.h"
#include "program/download/archive_download.h"
#include "program/download/download_messages.h"
#include "program/download/member_range_fetch.h"
#include "program/tMyHttp.h"

#include <QFile>

#include <algorithm>
#include <optional>
#include <utility>

namespace corvana {

namespace {

bool IsStatusNumber(quint16 errCode) {
    return errCode >= 100 && errCode <= 999;
}

// Releases the client's body stream: a partial's device keeps its bytes, a part file goes.
void ReleaseStream(THttpCli& client) {
    std::unique_ptr<QIODevice> stream(std::exchange(client.RcvdStream, nullptr));
}

// The whole body a head announces is larger than the cap.
bool OverCap(const DownloadResponseHead& head, std::int64_t cap) {
    const std::optional<ContentRange> range = ParseContentRange(head.contentRange);
    return head.contentLength > cap || (range && range->total > static_cast<std::uint64_t>(cap));
}

PartialDownloadDevice* PartialOf(THttpCli& client) {
    return qobject_cast<PartialDownloadDevice*>(client.RcvdStream);
}

}  // namespace

ArchiveFetch::ArchiveFetch(tMyHttp& client, Setup setup, const Clock& clock, DataEvent data,
                           EndedEvent ended)
    : QObject(&client),
      client_(client),
      setup_(std::move(setup)),
      clock_(clock),
      data_(std::move(data)),
      ended_(std::move(ended)) {}

// The client is being destroyed (we are its child): nothing of it is touched here.
ArchiveFetch::~ArchiveFetch() = default;

std::uint64_t ArchiveFetch::received() const {
    return wholeReceived_ + (members_ ? members_->received() : membersReceived_);
}

void ArchiveFetch::start() {
    running_ = true;
    ranged_ = again_ = retried_ = pastCaches_ = false;
    failedNumber_ = 0;
    openFailure_.clear();
    if (!setup_.memberRows.isEmpty()) {
        // Only a fresh start fetches just the members; a partial held resumes as a whole. None
        // is kept open meanwhile: thousands of archives must not hold a file each.
        const bool fresh = [&] {
            const std::unique_ptr<PartialDownload> partial = PartialDownload::Open(
                setup_.folder, client_.FileName, setup_.url, setup_.bodyCap, clock_);
            return partial != nullptr && partial->offset() == 0;
        }();
        if (fresh) {
            startMembers();
            return;
        }
    }
    startWhole();
    if (openError_) {
        // The first requests start at once: the folder's refusal is the caller's to hear.
        stop();
        std::rethrow_exception(std::exchange(openError_, nullptr));
    }
}

void ArchiveFetch::startMembers() {
    auto* members = new MemberRangeFetch(
        setup_.folder + client_.FileName, setup_.url, setup_.memberRows, [this] { data_(); },
        [this](MemberRangeFetch::End how, quint16 errorNumber, const QString& cause) {
            membersEnded(static_cast<int>(how), errorNumber, cause);
        },
        this, setup_.membersCheck);
    members->setClientSettings(client_.settings());  // the ranges go where the archive would
    members_ = members;
    members->start();
}

void ArchiveFetch::stop() {
    running_ = false;
    if (members_) {
        membersReceived_ = members_->received();
        members_->stop();
        members_->deleteLater();
        members_ = nullptr;
    }
    client_.OnStarting = nullptr;
    client_.OnHeaders = nullptr;
    client_.OnDocData = nullptr;
    client_.OnRequestDone = nullptr;
    ReleaseStream(client_);
    client_.Abort();
}

// The whole archive into its partial, opened when the request gets its slot.
void ArchiveFetch::startWhole() {
    ReleaseStream(client_);
    client_.OnStarting = [this](THttpCli*) { return beginRequest(); };
    client_.OnHeaders = [this](THttpCli*) { wholeHeaders(); };
    client_.OnDocData = [this](THttpCli*, const char* data, qint64 len) {
        wholeReceived_ += static_cast<std::uint64_t>(len);
        // The client calls this with exactly the bytes the stream took.
        if (setup_.release) {
            setup_.release->add(QByteArrayView(data, len));
        }
        data_();
    };
    client_.OnRequestDone = [this](THttpCli*, THttpRequest, quint16 errCode) {
        wholeDone(errCode);
    };
    sendWhole();
}

void ArchiveFetch::sendWhole() {
    client_.URL = setup_.url;
    client_.RequestHeaders.clear();
    client_.MaxBodySize = setup_.bodyCap;
    ranged_ = false;
    if (pastCaches_) {
        client_.RequestHeaders = NoCacheHeaders();
    }
    client_.GetASync();
}

// The request's slot came: its file is opened only now, so that waiting archives hold no
// descriptor, and the Range asked for is what that file holds.
bool ArchiveFetch::beginRequest() {
    if (client_.RcvdStream == nullptr) {
        try {
            std::unique_ptr<PartialDownload> partial = PartialDownload::Open(
                setup_.folder, client_.FileName, setup_.url, setup_.bodyCap, clock_);
            if (partial == nullptr) {  // another client holds it: no resuming then
                client_.RcvdStream = new PartFileDevice(setup_.folder + client_.FileName, &client_);
            } else {
                client_.RcvdStream = new PartialDownloadDevice(std::move(partial), &client_);
            }
        } catch (const Exception& e) {
            openFailure_ = e.message();
            openError_ = std::current_exception();
            return false;
        }
    }
    if (PartialDownloadDevice* device = PartialOf(client_)) {
        const PartialDownload& partial = device->partial();
        if (!partial.rangeHeader().isEmpty()) {
            client_.RequestHeaders +=
                {{"Range", partial.rangeHeader()}, {"If-Range", partial.ifRangeHeader()}};
            client_.MaxBodySize = setup_.bodyCap - partial.offset();
            ranged_ = true;
        }
    }
    return true;
}

// Sends the request again from a handler of the client, where nothing may be thrown.
void ArchiveFetch::resend() {
    try {
        sendWhole();
    } catch (const Exception& e) {
        ReleaseStream(client_);
        end({httpErrOther, 0, e.message()});
    }
}

// Before any body byte: the partial says whether the body continues it, restarts it, or
// cannot be taken.
void ArchiveFetch::wholeHeaders() {
    PartialDownloadDevice* device = PartialOf(client_);
    if (device == nullptr) {
        return;
    }
    const DownloadResponseHead head = ResponseHeadOf(client_);
    switch (device->partial().Begin(head)) {
        case PartialVerdict::Append:
            if (addHeldBytes()) {
                return;
            }
            failedNumber_ = httpErrAborted;
            client_.Abort();
            return;
        case PartialVerdict::Restart:
            return;
        case PartialVerdict::RequestAgain:
            if (askAgain()) {
                return;
            }
            [[fallthrough]];
        case PartialVerdict::Fail:
            failedNumber_ = OverCap(head, setup_.bodyCap) ? quint16{httpErrBodyTooLarge}
                            : IsStatusNumber(static_cast<quint16>(head.status))
                                ? static_cast<quint16>(head.status)
                                : quint16{httpErrOther};
            client_.Abort();
            return;
    }
}

// A resumed body: the release's digest takes the bytes already on disk first. False when they
// cannot be read back.
bool ArchiveFetch::addHeldBytes() {
    if (!setup_.release) {
        return true;
    }
    QFile held(setup_.folder + PartialDownloadFileName(client_.FileName));
    const std::int64_t offset = PartialOf(client_)->partial().offset();
    if (setup_.release->added() != 0 || !held.open(QIODevice::ReadOnly)) {
        return false;
    }
    std::int64_t left = offset;
    while (left > 0) {
        const QByteArray piece = held.read(std::min<std::int64_t>(left, 1 << 20));
        if (piece.isEmpty()) {
            return false;
        }
        setup_.release->add(piece);
        left -= piece.size();
    }
    return true;
}

// Ends the running request to send it again without Range, once.
bool ArchiveFetch::askAgain() {
    if (retried_) {
        return false;
    }
    retried_ = again_ = true;
    client_.Abort();
    return true;
}

void ArchiveFetch::wholeDone(quint16 errCode) {
    if (again_) {
        again_ = false;
        resend();  // the partial was emptied: no Range now
        return;
    }
    PartialDownloadDevice* device = PartialOf(client_);
    // A status failure of a resumed request (416 past the end) can still start it over.
    if (ranged_ && device != nullptr && IsStatusNumber(errCode) &&
        device->partial().Begin(ResponseHeadOf(client_)) == PartialVerdict::RequestAgain &&
        !retried_) {
        retried_ = true;
        resend();
        return;
    }
    FetchResult result{errCode, client_.StatusCode(),
                       errCode == httpErrNone ? QString() : DownloadFailureWords(client_)};
    if (!openFailure_.isEmpty() && errCode == httpErrAborted) {
        openError_ = nullptr;
        result.cause = openFailure_;
        result.notWritten = true;
    } else if (failedNumber_ != 0 && errCode == httpErrAborted) {
        result.errorNumber = failedNumber_;
        result.cause = QStringLiteral("The answer (status %1) neither continues nor starts %2")
                           .arg(client_.StatusCode())
                           .arg(client_.FileName);
    } else if (errCode == httpErrAborted && client_.RcvdStream != nullptr) {
        // Our aborts detach the handlers first: an abort that gets here is the stream refusing
        // what came.
        result.cause = client_.RcvdStream->errorString();
        result.notWritten = true;
    }
    if (errCode == httpErrNone) {
        result = finishWhole();
    }
    ReleaseStream(client_);  // a partial that did not finish is kept for the next run
    if (result.errorNumber == httpErrReleaseMismatch && askPastCaches()) {
        return;
    }
    end(result);
}

// A cache may still serve the archive of the release before: an archive that is not the
// release's is asked once more from its start, past every cache, before it is refused.
bool ArchiveFetch::askPastCaches() {
    if (pastCaches_ || !setup_.release || !setup_.release->listed()) {
        return false;
    }
    pastCaches_ = true;
    released_ = false;
    setup_.release->restart();
    try {
        startWhole();
    } catch (const Exception& e) {
        ReleaseStream(client_);
        end({httpErrOther, 0, e.message()});
    }
    return true;
}

// Puts the complete body in place once checked; a failure leaves the earlier archive.
FetchResult ArchiveFetch::finishWhole() {
    FetchResult result{httpErrNone, client_.StatusCode(), {}};
    const QString name = client_.FileName;
    // The whole archive's checks: a refused one is dropped and never replaces the one there.
    const auto releaseCheck = [&] {
        if (setup_.release) {
            if (const QString refusal = setup_.release->verdict(); !refusal.isEmpty()) {
                released_ = true;
                throw EInOutError(refusal);
            }
        }
    };
    try {
        if (PartialDownloadDevice* device = PartialOf(client_)) {
            device->partial().Finish([&](const QString& bytesPath) {
                releaseCheck();
                if (setup_.check) {
                    setup_.check(name, bytesPath);
                }
            });
        } else if (auto* part = qobject_cast<PartFileDevice*>(client_.RcvdStream)) {
            releaseCheck();  // its digest took every byte, stored or still queued
            // Not synced to disk: an archive cut by a crash fails its checks at installation.
            if (!part->Commit(false)) {
                throw EInOutError(part->errorString());
            }
        }
    } catch (const Exception& e) {
        qWarning("%s: %s", qUtf8Printable(name), qUtf8Printable(e.message()));
        result.errorNumber = released_ ? quint16{httpErrReleaseMismatch} : quint16{httpErrAborted};
        result.cause = e.message();
        result.notWritten = !released_;
    }
    return result;
}

void ArchiveFetch::membersEnded(int how, quint16 errorNumber, const QString& cause) {
    membersReceived_ = members_ ? members_->received() : membersReceived_;
    if (members_) {
        members_->deleteLater();  // we are inside one of its events
        members_ = nullptr;
    }
    switch (static_cast<MemberRangeFetch::End>(how)) {
        case MemberRangeFetch::End::Done:
            end({httpErrNone, 206, {}});
            return;
        case MemberRangeFetch::End::Failed:
            end({errorNumber, 0, cause});
            return;
        case MemberRangeFetch::End::FallBack:
            break;
    }
    try {
        startWhole();
    } catch (const Exception& e) {
        end({httpErrAborted, 0, e.message()});
    }
}

void ArchiveFetch::end(const FetchResult& result) {
    running_ = false;
    client_.OnStarting = nullptr;
    client_.OnHeaders = nullptr;
    client_.OnDocData = nullptr;
    client_.OnRequestDone = nullptr;
    const EndedEvent ended = ended_;  // the handler may release the client, and us with it
    ended(result);
}

}  // namespace corvana
