#include "platform/clock.h"

namespace corvana {

QDateTime SystemClock::now() const {
    return QDateTime::currentDateTime();
}

}  // namespace corvana
