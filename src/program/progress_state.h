#pragma once

namespace corvana {

// The main progress bar as the engine keeps it, with a progress bar's rules so that a view
// that copies it shows what the workflow set: the minimum stays 0; a value outside 0..maximum
// is refused unless the range is empty; a maximum below the value resets the value to -1.
class ProgressState {
public:
    int maximum() const { return maximum_; }
    // -1 after a reset, else 0..maximum (any value while the range is 0..0).
    int value() const { return value_; }
    // The value, never below the minimum.
    int position() const { return value_ < 0 ? 0 : value_; }

    // A maximum of 0 or more; a changed range resets a value that falls outside it.
    void setMaximum(int maximum);
    // Ignored outside 0..maximum unless the range is 0..0.
    void setValue(int value);

    bool operator==(const ProgressState&) const = default;

private:
    int maximum_ = 100;
    int value_ = 0;  // the design bar: 0 of 100
};

}  // namespace corvana
