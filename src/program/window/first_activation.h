#pragma once

namespace corvana {

// The first-activation rule: only the window's first activation runs Connect. Later ones come
// back from the program's own boxes and pickers or from other programs, and connecting again
// each time would loop while offline.
class FirstActivation {
public:
    // True for the first activation only. It is taken before the caller connects, so an
    // activation inside that Connect (after one of its boxes) is already a later one.
    bool take() {
        const bool first = !taken_;
        taken_ = true;
        return first;
    }

private:
    bool taken_ = false;
};

}  // namespace corvana
