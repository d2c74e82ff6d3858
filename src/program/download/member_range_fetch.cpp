// Some members of an archive by their byte ranges: the tail, the directory, the ranges, the
// assembled ZIP.
#include "program/download/member_range_fetch.h"

#include "archives/byte_ranges.h"
#include "archives/member_range_assembler.h"
#include "core/errors.h"
#include "http/THttpCli.h"
#include "program/download/archive_download.h"
#include "program/download/download_messages.h"

#include <span>
#include <utility>

namespace corvana {

namespace {

bool IsStatusNumber(quint16 errCode) {
    return errCode >= 100 && errCode <= 999;
}

std::span<const unsigned char> Bytes(const char* data, qint64 len) {
    return {reinterpret_cast<const unsigned char*>(data), static_cast<std::size_t>(len)};
}

}  // namespace

MemberRangeFetch::MemberRangeFetch(QString archivePath, QString url, QStringList rowNames,
                                   DataEvent data, EndedEvent ended, QObject* parent,
                                   AssembledCheck check)
    : QObject(parent),
      archivePath_(std::move(archivePath)),
      url_(std::move(url)),
      rowNames_(std::move(rowNames)),
      data_(std::move(data)),
      ended_(std::move(ended)),
      check_(std::move(check)) {}

MemberRangeFetch::~MemberRangeFetch() {
    stop();
}

void MemberRangeFetch::start() {
    running_ = true;
    THttpCli* client = newClient(SuffixRangeValue(kZipTailRequest), kMaxZipTailBytes);
    client->OnHeaders = [this](THttpCli* sender) { tailHeaders(*sender); };
    client->OnDocData = [this](THttpCli*, const char* data, qint64 len) {
        tailBytes_.append(data, len);
        received_ += static_cast<std::uint64_t>(len);
        data_();
    };
    client->OnRequestDone = [this](THttpCli* sender, THttpRequest, quint16 errCode) {
        tailDone(*sender, errCode);
    };
    client->GetASync();
}

void MemberRangeFetch::stop() {
    running_ = false;
    for (const QPointer<THttpCli>& client : std::exchange(clients_, {})) {
        if (client.isNull()) {
            continue;
        }
        client->OnHeaders = nullptr;
        client->OnDocData = nullptr;
        client->OnRequestDone = nullptr;
        client->Abort();
        client->deleteLater();  // we may be inside one of its events
    }
    assembler_.reset();  // an unfinished archive goes; the earlier one stays
}

// A client of ours for one range request; with If-Range once the tail gave a validator.
THttpCli* MemberRangeFetch::newClient(const QByteArray& range, qint64 cap) {
    auto* client = new THttpCli(this);
    clients_.append(client);
    client->applySettings(settings_);
    client->URL = url_;
    client->MaxBodySize = cap;
    client->RequestHeaders.append({"Range", range});
    if (tail_) {
        client->RequestHeaders.append({"If-Range", tail_->validator});
    }
    return client;
}

void MemberRangeFetch::tailHeaders(THttpCli& client) {
    tail_ = TailOfResponse(ResponseHeadOf(client));
    if (!tail_) {
        end(End::FallBack);  // ranges ignored (200), or nothing to resume them on
    }
}

void MemberRangeFetch::tailDone(const THttpCli& client, quint16 errCode) {
    if (errCode != httpErrNone || !tail_) {
        failOnTransfer(errCode, DownloadFailureWords(client));
        return;
    }
    if (static_cast<std::uint64_t>(tailBytes_.size()) != tail_->archiveSize - tail_->first) {
        end(End::FallBack);
        return;
    }
    readDirectory();
}

void MemberRangeFetch::readDirectory() {
    const CentralDirectoryRead read =
        ReadCentralDirectory(Bytes(tailBytes_.constData(), tailBytes_.size()), tail_->archiveSize);
    switch (read.outcome) {
        case CentralDirectoryRead::Outcome::Read:
            plan(read.directory);
            return;
        case CentralDirectoryRead::Outcome::Invalid:
            end(End::FallBack);
            return;
        case CentralDirectoryRead::Outcome::NeedMore:
            break;
    }
    if (++directoryRequests_ > kMaxDirectoryRequests || read.needFrom >= tail_->first) {
        end(End::FallBack);
        return;
    }
    const ByteRange asked{read.needFrom, tail_->first};
    more_.clear();
    THttpCli* client = newClient(RangeValue(asked), static_cast<qint64>(asked.size()));
    client->OnHeaders = [this, asked](THttpCli* sender) {
        if (!IsRangeOfSameArchive(ResponseHeadOf(*sender), asked, *tail_)) {
            end(End::FallBack);
        }
    };
    client->OnDocData = [this](THttpCli*, const char* data, qint64 len) {
        more_.append(data, len);
        received_ += static_cast<std::uint64_t>(len);
        data_();
    };
    client->OnRequestDone = [this, asked](THttpCli* sender, THttpRequest, quint16 errCode) {
        moreDone(*sender, errCode, asked.first);
    };
    client->GetASync();
}

void MemberRangeFetch::moreDone(const THttpCli& client, quint16 errCode, std::uint64_t from) {
    if (errCode != httpErrNone) {
        failOnTransfer(errCode, DownloadFailureWords(client));
        return;
    }
    if (static_cast<std::uint64_t>(more_.size()) != tail_->first - from) {
        end(End::FallBack);
        return;
    }
    tailBytes_.prepend(std::exchange(more_, {}));
    tail_->first = from;
    readDirectory();
}

void MemberRangeFetch::plan(const ZipCentralDirectory& directory) {
    std::optional<MemberRangePlan> plan = PlanMemberRanges(directory, rowNames_, kJoinGap);
    // Most of the archive anyway: the whole one, resumable, is the sounder fetch.
    if (!plan || plan->ranges.empty() || plan->bytes() * 4 > tail_->archiveSize * 3) {
        end(End::FallBack);
        return;
    }
    ranges_ = plan->ranges;
    try {
        assembler_ = std::make_unique<MemberRangeAssembler>(archivePath_, directory, *plan);
        // Ranges inside the tail held already are taken from it.
        for (std::size_t i = 0; i < ranges_.size(); ++i) {
            if (ranges_[i].first >= tail_->first) {
                const auto at = static_cast<qsizetype>(ranges_[i].first - tail_->first);
                assembler_->Feed(
                    i, Bytes(tailBytes_.constData() + at, static_cast<qint64>(ranges_[i].size())));
            }
        }
    } catch (const EZipError&) {
        end(End::FallBack);
        return;
    } catch (const Exception& e) {
        end(End::Failed, httpErrAborted, e.message());
        return;
    }
    tailBytes_.clear();
    startRanges();
}

void MemberRangeFetch::startRanges() {
    while (running_ && inFlight_ < kInFlight && nextRange_ < ranges_.size()) {
        const std::size_t index = nextRange_++;
        const ByteRange range = ranges_[index];
        if (tail_->first <= range.first) {
            continue;  // fed from the tail
        }
        THttpCli* client = newClient(RangeValue(range), static_cast<qint64>(range.size()));
        client->OnHeaders = [this, range](THttpCli* sender) {
            if (!IsRangeOfSameArchive(ResponseHeadOf(*sender), range, *tail_)) {
                end(End::FallBack);  // changed since the tail, or ranges ignored
            }
        };
        client->OnDocData = [this, index](THttpCli*, const char* data, qint64 len) {
            feed(index, data, len);
        };
        client->OnRequestDone = [this](THttpCli* sender, THttpRequest, quint16 errCode) {
            rangeDone(*sender, errCode);
        };
        ++inFlight_;
        client->GetASync();
    }
    if (running_ && inFlight_ == 0 && nextRange_ == ranges_.size()) {
        QString refusal;
        try {
            assembler_->Finish([&](const QString& bytesPath) {
                refusal = check_ ? check_(bytesPath) : QString();
                if (!refusal.isEmpty()) {
                    throw Exception(refusal);
                }
            });
        } catch (const EZipError&) {
            end(End::FallBack);
            return;
        } catch (const Exception& e) {
            // Refused content is the release's mismatch, as for a whole archive: never
            // fetched again whole in the hope of another answer.
            if (!refusal.isEmpty()) {
                end(End::Failed, httpErrReleaseMismatch, refusal);
            } else {
                end(End::Failed, httpErrAborted, e.message());
            }
            return;
        }
        end(End::Done);
    }
}

void MemberRangeFetch::feed(std::size_t range, const char* data, qint64 len) {
    received_ += static_cast<std::uint64_t>(len);
    try {
        assembler_->Feed(range, Bytes(data, len));
    } catch (const EZipError&) {
        end(End::FallBack);  // the member's bytes disagree with the directory
        return;
    } catch (const Exception& e) {
        end(End::Failed, httpErrAborted, e.message());
        return;
    }
    data_();
}

void MemberRangeFetch::rangeDone(THttpCli& client, quint16 errCode) {
    if (errCode != httpErrNone) {
        failOnTransfer(errCode, DownloadFailureWords(client));
        return;
    }
    --inFlight_;
    clients_.removeAll(QPointer<THttpCli>(&client));
    client.deleteLater();
    startRanges();
}

// A status failure (416, 412...) says ranges will not do; a failed transfer fails the download.
void MemberRangeFetch::failOnTransfer(quint16 errCode, const QString& cause) {
    if (errCode == httpErrNone || IsStatusNumber(errCode)) {
        end(End::FallBack);
    } else {
        end(End::Failed, errCode, cause);
    }
}

void MemberRangeFetch::end(End how, quint16 errorNumber, const QString& cause) {
    if (!running_) {
        return;
    }
    stop();
    const EndedEvent ended = ended_;  // the handler may destroy us
    ended(how, errorNumber, cause);
}

}  // namespace corvana
