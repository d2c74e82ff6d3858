#pragma once

#include <QDateTime>

namespace corvana {

// Wall-clock time (UTC), a seam so that waits can be tested without sleeping.
class Clock {
public:
    virtual ~Clock() = default;
    // The current instant.
    virtual QDateTime now() const = 0;
};

class SystemClock final : public Clock {
public:
    QDateTime now() const override;
};

}  // namespace corvana
