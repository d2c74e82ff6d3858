#include "platform/open_file_limit.h"

#include <sys/resource.h>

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

}  // namespace corvana
