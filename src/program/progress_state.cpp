/*
 * Holds a progress value against a maximum that can change.
 */
#include "program/progress_state.h"

#include <algorithm>

namespace corvana {

void ProgressState::setMaximum(int maximum) {
    maximum = std::max(maximum, 0);
    if (maximum == maximum_) {
        return;  // an unchanged range keeps any value
    }
    maximum_ = maximum;
    // Lowering the maximum to 50 turns a value of 80 into -1, not 50.
    if (value_ > maximum_) {
        value_ = -1;
    }
}

void ProgressState::setValue(int value) {
    if (value == value_ || ((value < 0 || value > maximum_) && maximum_ != 0)) {
        return;
    }
    value_ = value;
}

}  // namespace corvana
