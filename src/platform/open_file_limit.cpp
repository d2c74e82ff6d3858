#include "platform/open_file_limit.h"

#include <sys/resource.h>

#include <limits>

namespace corvana {

bool RaiseOpenFileLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return false;
    }
    if (limit.rlim_cur == limit.rlim_max) {
        return true;
    }
    limit.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &limit) == 0) {
        return true;
    }
    // An unlimited hard limit still stops at the kernel's own (fs.nr_open, 1 Mi by default).
    limit.rlim_cur = rlim_t{1} << 20;
    return limit.rlim_max == RLIM_INFINITY && ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

long OpenFileSoftLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return 1024;  // the common default
    }
    if (limit.rlim_cur == RLIM_INFINITY ||
        limit.rlim_cur > static_cast<rlim_t>(std::numeric_limits<long>::max())) {
        return std::numeric_limits<long>::max();
    }
    return static_cast<long>(limit.rlim_cur);
}

}  // namespace corvana
