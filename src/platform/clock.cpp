#include "platform/clock.h"

namespace corvana {

QDateTime SystemClock::now() const {
    // The instant is what every caller compares; local time would cost a time-zone conversion
    // per call, and the download run asks for every piece of data.
    return QDateTime::currentDateTimeUtc();
}

}  // namespace corvana
