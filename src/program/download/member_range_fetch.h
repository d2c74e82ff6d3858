#pragma once

#include "archives/member_ranges.h"
#include "archives/zip_central_directory.h"
#include "http/THttpCli.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace corvana {

class MemberRangeAssembler;
class THttpCli;

// Fetches only some members of an archive: its tail for the central directory, then the
// members' byte ranges (a few requests in flight), all under If-Range on the tail's validator,
// and assembles a ZIP of exactly those members under the archive's name. Anything that tells
// of another archive or of a server that ignores ranges ends it as FallBack: the caller then
// fetches the whole archive. Until Done, the archive's earlier file is as it was.
class MemberRangeFetch : public QObject {
    Q_OBJECT

public:
    enum class End { Done, FallBack, Failed };
    // errorNumber and cause tell a Failed end (THttpCli's numbers).
    using EndedEvent = std::function<void(End end, quint16 errorNumber, const QString& cause)>;
    using DataEvent = std::function<void()>;

    static constexpr int kInFlight = 3;                   // range requests per archive
    static constexpr std::uint64_t kJoinGap = 64 * 1024;  // nearer ranges go as one
    static constexpr int kMaxDirectoryRequests = 3;       // after the tail

    // Why the assembled archive at bytesPath must not replace the earlier one; empty: it may.
    using AssembledCheck = std::function<QString(const QString& bytesPath)>;

    // For archivePath (its folder the download folder) from url, the members rowNames take.
    // A refusal of check ends it Failed with httpErrReleaseMismatch and the refusal as cause.
    MemberRangeFetch(QString archivePath, QString url, QStringList rowNames, DataEvent data,
                     EndedEvent ended, QObject* parent = nullptr, AssembledCheck check = {});
    ~MemberRangeFetch() override;

    // Every request of this fetch goes with these (proxy, bounds); default: direct.
    void setClientSettings(const HttpClientSettings& settings) { settings_ = settings; }
    // Asks for the tail; the rest follows through the event loop, ended once.
    void start();
    // Ends every request and discards what was assembled; no event follows.
    void stop();
    // True while a request runs or an end is due.
    bool busy() const { return running_; }
    // Body bytes received so far, for the benchmarks.
    std::uint64_t received() const { return received_; }

private:
    struct Request;

    THttpCli* newClient(const QByteArray& range, qint64 cap);
    void tailHeaders(THttpCli& client);
    void tailDone(const THttpCli& client, quint16 errCode);
    void readDirectory();
    void moreDone(const THttpCli& client, quint16 errCode, std::uint64_t from);
    void plan(const ZipCentralDirectory& directory);
    void startRanges();
    void rangeDone(THttpCli& client, quint16 errCode);
    void feed(std::size_t range, const char* data, qint64 len);
    void failOnTransfer(quint16 errCode, const QString& cause);
    void end(End how, quint16 errorNumber = 0, const QString& cause = {});

    QString archivePath_;
    QString url_;
    QStringList rowNames_;
    DataEvent data_;
    EndedEvent ended_;
    AssembledCheck check_;
    QList<QPointer<THttpCli>> clients_;
    std::optional<ArchiveTail> tail_;
    QByteArray tailBytes_;  // the archive's bytes from tail_->first to its end
    QByteArray more_;       // earlier directory bytes being fetched
    int directoryRequests_ = 0;
    std::unique_ptr<MemberRangeAssembler> assembler_;
    std::vector<ByteRange> ranges_;
    std::size_t nextRange_ = 0;
    int inFlight_ = 0;
    std::uint64_t received_ = 0;
    HttpClientSettings settings_;
    bool running_ = false;
};

}  // namespace corvana
