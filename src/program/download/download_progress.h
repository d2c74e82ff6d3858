#pragma once

#include <QHash>
#include <QLocale>
#include <QString>

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>

namespace corvana {

class Clock;

// Where a Download run stands, for the main bar and the live status: each finished archive
// counts by the completion rule (its catalogue size when it came without error, nothing when it
// failed), each running one with the bytes received so far, capped at its catalogue size. Also
// the transfer rate over a sliding window, and a throttle for live updates. Times come from the
// clock seam; nothing here draws.
class DownloadProgress {
public:
    // An archive of the run, as the caller knows it (a client, a list entry).
    using Key = const void*;

    static constexpr std::chrono::milliseconds kUpdateInterval{250};  // at most 4 a second
    static constexpr std::chrono::milliseconds kRateWindow{5000};
    static constexpr std::chrono::milliseconds kRateKnownAfter{1000};

    explicit DownloadProgress(const Clock& clock);

    // A new run on a bar with this maximum that stands at position; forgets the last run.
    void begin(std::int64_t maximum, std::int64_t position);
    // The archive key starts; its bytes count up to sizeInBytes.
    void started(Key key, std::int64_t sizeInBytes);
    // len more body bytes of the archive key; those of an archive not running are not counted.
    void received(Key key, std::int64_t len);
    // The archive key ended: with ok its size counts (the completion rule), otherwise its bytes go.
    // A key that never started still counts its size when ok. True when key was running.
    bool finished(Key key, bool ok, std::int64_t sizeInBytes);
    // True while the archive key runs in this run.
    bool tracks(Key key) const { return running_.contains(key); }

    std::int64_t maximum() const { return maximum_; }
    // The bar's position: the finished archives' sizes plus the running ones' capped bytes, at
    // most the maximum.
    std::int64_t position() const;
    // Catalogue bytes still to come: maximum minus position.
    std::int64_t remaining() const { return maximum_ - position(); }
    // True while an archive that started has not finished.
    bool running() const { return !running_.isEmpty(); }

    // True when a live update may be shown now (at most one per kUpdateInterval); when it is,
    // the time counts as that update's.
    bool updateDue();
    // An update was shown now (a completion's, which is never held back).
    void updateShown();

    // Bytes per second over the last kRateWindow; nullopt while less than kRateKnownAfter of it
    // is known.
    std::optional<double> rate() const;
    // What follows the download status text while archives run: "   1.2 MB/s, 12 s left",
    // "   no data for 8 s" when nothing came within the window; empty while the rate is unknown
    // or nothing runs.
    QString rateText(const QLocale& locale) const;

private:
    struct Running {
        std::int64_t size = 0;
        std::int64_t received = 0;
    };
    struct Sample {
        std::int64_t ms = 0;     // on the clock
        std::int64_t bytes = 0;  // received in this run up to then
    };

    std::int64_t nowMs() const;
    void sample(std::int64_t ms);

    const Clock& clock_;
    std::int64_t maximum_ = 0;
    std::int64_t finished_ = 0;  // the completion rule's position
    QHash<Key, Running> running_;
    std::int64_t runningReceived_ = 0;  // the running archives' capped bytes, summed
    std::int64_t receivedTotal_ = 0;
    std::int64_t lastDataMs_ = 0;
    std::deque<Sample> samples_;
    std::optional<std::int64_t> lastUpdateMs_;
};

// bytesPerSecond in 1024-steps with its unit: "850 B/s", "1.2 MB/s", "12 MB/s".
QString TransferRateWords(double bytesPerSecond, const QLocale& locale);

// seconds (rounded up) as "12 s left", "3 min 5 s left", "2 h 10 min left".
QString TimeLeftWords(double seconds);

}  // namespace corvana
