/*
 * Saves the process's open-file limits, applies another soft limit and puts the saved pair back on
 * destruction; set() tells whether the change was accepted.
 */
#pragma once

#include <sys/resource.h>

#include <algorithm>

namespace corvana::testing {

// Lowers the soft open-file limit for its life.
class SoftOpenFileLimit {
public:
    explicit SoftOpenFileLimit(rlim_t soft) {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit lowered = saved_;
        // setrlimit refuses a soft limit above the hard one, so the request is capped there.
        lowered.rlim_cur = std::min(soft, saved_.rlim_max);
        set_ = ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    }
    ~SoftOpenFileLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
    SoftOpenFileLimit(const SoftOpenFileLimit&) = delete;
    SoftOpenFileLimit& operator=(const SoftOpenFileLimit&) = delete;
    bool set() const { return set_; }

private:
    rlimit saved_{};
    bool set_ = false;
};

}  // namespace corvana::testing
