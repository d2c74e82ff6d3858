#include "program/download/download_progress.h"

#include "platform/clock.h"

#include <algorithm>
#include <cmath>

namespace corvana {

namespace {

constexpr std::int64_t kSampleSpacingMs = 100;  // keeps the window to a few dozen samples

}  // namespace

DownloadProgress::DownloadProgress(const Clock& clock) : clock_(clock) {}

std::int64_t DownloadProgress::nowMs() const {
    return clock_.now().toMSecsSinceEpoch();
}

void DownloadProgress::begin(std::int64_t maximum, std::int64_t position) {
    maximum_ = std::max<std::int64_t>(maximum, 0);
    finished_ = std::clamp<std::int64_t>(position, 0, maximum_);
    running_.clear();
    runningReceived_ = 0;
    receivedTotal_ = 0;
    samples_.clear();
    lastUpdateMs_.reset();
    lastDataMs_ = nowMs();
    sample(lastDataMs_);
}

void DownloadProgress::started(Key key, std::int64_t sizeInBytes) {
    if (const auto it = running_.find(key); it != running_.end()) {
        runningReceived_ -= it->received;
    }
    running_.insert(key, Running{std::max<std::int64_t>(sizeInBytes, 0), 0});
}

void DownloadProgress::received(Key key, std::int64_t len) {
    if (len <= 0) {
        return;
    }
    const auto it = running_.find(key);
    if (it == running_.end()) {
        return;
    }
    const std::int64_t capped = std::min(it->received + len, it->size);
    runningReceived_ += capped - it->received;
    it->received = capped;
    receivedTotal_ += len;
    lastDataMs_ = nowMs();
    sample(lastDataMs_);
}

bool DownloadProgress::finished(Key key, bool ok, std::int64_t sizeInBytes) {
    const auto it = running_.find(key);
    const bool wasRunning = it != running_.end();
    if (wasRunning) {
        runningReceived_ -= it->received;
        running_.erase(it);
    }
    if (ok) {
        finished_ = std::min(finished_ + std::max<std::int64_t>(sizeInBytes, 0), maximum_);
    }
    return wasRunning;
}

std::int64_t DownloadProgress::position() const {
    // Kept as a sum: asked at every completion, it would otherwise cost each of thousands of
    // archives a pass over all the others.
    return std::min(finished_ + runningReceived_, maximum_);
}

bool DownloadProgress::updateDue() {
    const std::int64_t now = nowMs();
    // A clock set back makes the next update due rather than none for as long.
    if (lastUpdateMs_ && now >= *lastUpdateMs_ && now - *lastUpdateMs_ < kUpdateInterval.count()) {
        return false;
    }
    lastUpdateMs_ = now;
    return true;
}

void DownloadProgress::updateShown() {
    lastUpdateMs_ = nowMs();
}

void DownloadProgress::sample(std::int64_t ms) {
    if (!samples_.empty() && ms < samples_.back().ms) {
        samples_.clear();  // the clock went back: what came before says nothing of now
    }
    if (!samples_.empty() && ms - samples_.back().ms < kSampleSpacingMs && samples_.size() > 1) {
        samples_.back().bytes = receivedTotal_;
    } else {
        samples_.push_back(Sample{ms, receivedTotal_});
    }
    // Keep one sample at or before the window's start, so the window is always spanned.
    while (samples_.size() > 2 && samples_[1].ms <= ms - kRateWindow.count()) {
        samples_.pop_front();
    }
}

std::optional<double> DownloadProgress::rate() const {
    if (samples_.empty()) {
        return std::nullopt;
    }
    const std::int64_t now = nowMs();
    const std::int64_t windowStart = now - kRateWindow.count();
    // The newest sample at or before the window's start, else the oldest there is.
    const Sample* from = &samples_.front();
    for (const Sample& s : samples_) {
        if (s.ms > windowStart) {
            break;
        }
        from = &s;
    }
    const std::int64_t span = now - from->ms;
    if (span < kRateKnownAfter.count()) {
        return std::nullopt;
    }
    return static_cast<double>(receivedTotal_ - from->bytes) * 1000.0 / static_cast<double>(span);
}

QString DownloadProgress::rateText(const QLocale& locale) const {
    if (!running()) {
        return {};
    }
    const std::optional<double> bytesPerSecond = rate();
    if (!bytesPerSecond) {
        return {};
    }
    if (*bytesPerSecond <= 0) {
        const std::int64_t silentSeconds = std::max<std::int64_t>(nowMs() - lastDataMs_, 0) / 1000;
        return QStringLiteral("   no data for %1 s").arg(silentSeconds);
    }
    QString text = QStringLiteral("   ") + TransferRateWords(*bytesPerSecond, locale);
    if (remaining() > 0) {
        text += QStringLiteral(", ") +
                TimeLeftWords(static_cast<double>(remaining()) / *bytesPerSecond);
    }
    return text;
}

QString TransferRateWords(double bytesPerSecond, const QLocale& locale) {
    static const char* const kUnits[] = {"B/s", "KB/s", "MB/s", "GB/s", "TB/s"};
    double value = std::max(bytesPerSecond, 0.0);
    std::size_t unit = 0;
    while (value >= 1024.0 && unit + 1 < std::size(kUnits)) {
        value /= 1024.0;
        ++unit;
    }
    // One decimal only where it says something, and never for whole bytes.
    const bool decimal = unit > 0 && value < 9.95;
    const QString number =
        decimal ? locale.toString(value, 'f', 1) : locale.toString(std::floor(value + 0.5), 'f', 0);
    return number + u' ' + QString::fromLatin1(kUnits[unit]);
}

QString TimeLeftWords(double seconds) {
    constexpr double kLongest = 100.0 * 3600.0;
    if (!(seconds < kLongest)) {  // also NaN
        return QStringLiteral("more than 99 h left");
    }
    const auto whole = static_cast<std::int64_t>(std::ceil(std::max(seconds, 0.0)));
    if (whole < 60) {
        return QStringLiteral("%1 s left").arg(whole);
    }
    if (whole < 3600) {
        return QStringLiteral("%1 min %2 s left").arg(whole / 60).arg(whole % 60);
    }
    return QStringLiteral("%1 h %2 min left").arg(whole / 3600).arg(whole % 3600 / 60);
}

}  // namespace corvana
