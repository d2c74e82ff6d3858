// The main bar as the engine keeps it follows a progress bar's rules, which the workflow's
// arithmetic relies on (a value outside the range is refused; a smaller range resets it).
#include "program/progress_state.h"

#include <QProgressBar>

#include <gtest/gtest.h>

#include <variant>
#include <vector>

namespace corvana {
namespace {

struct SetMaximum {
    int maximum;
};
struct SetValue {
    int value;
};
using Step = std::variant<SetMaximum, SetValue>;

TEST(ProgressState, FollowsAProgressBarStepByStep) {
    const std::vector<std::vector<Step>> runs = {
        {SetMaximum{0}, SetValue{0}, SetMaximum{3}, SetValue{1}, SetValue{2}, SetValue{3},
         SetValue{4}},
        {SetMaximum{0}, SetValue{7}, SetMaximum{0}, SetMaximum{5}},  // 7 kept on 0..0, reset at 5
        {SetMaximum{2048}, SetValue{1024}, SetValue{4096}, SetMaximum{1000}, SetValue{-1}},
        {SetValue{50}, SetMaximum{40}, SetValue{40}, SetMaximum{40}, SetValue{41}},
    };
    for (const std::vector<Step>& run : runs) {
        ProgressState state;
        QProgressBar bar;
        bar.setValue(0);  // the window's design bar: 0 of 100
        ASSERT_EQ(state.value(), bar.value());
        int step = 0;
        for (const Step& s : run) {
            if (const auto* m = std::get_if<SetMaximum>(&s)) {
                state.setMaximum(m->maximum);
                bar.setMaximum(m->maximum);
            } else {
                state.setValue(std::get<SetValue>(s).value);
                bar.setValue(std::get<SetValue>(s).value);
            }
            EXPECT_EQ(state.maximum(), bar.maximum()) << "step " << step;
            EXPECT_EQ(state.value(), bar.value()) << "step " << step;
            EXPECT_EQ(state.position(), std::max(bar.value(), bar.minimum())) << "step " << step;
            ++step;
        }
    }
}

}  // namespace
}  // namespace corvana
