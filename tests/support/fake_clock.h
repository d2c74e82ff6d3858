#pragma once

#include "platform/clock.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QTimeZone>

namespace corvana::testing {

// A clock that stands still until the test moves it, so waits end exactly when a test says.
class FakeClock final : public Clock {
public:
    QDateTime now() const override { return current; }
    // Moves the clock on (or back, for a negative count).
    void advance(qint64 seconds) { current = current.addSecs(seconds); }

    QDateTime current = QDateTime(QDate(2024, 5, 1), QTime(12, 0, 0), QTimeZone::utc());
};

}  // namespace corvana::testing
