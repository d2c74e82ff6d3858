/*
 * Checks that FirstActivation grants the first activation and refuses later ones, even one that
 * arrives while the first is being handled.
 */
#include "program/window/first_activation.h"

#include <gtest/gtest.h>

#include <functional>

namespace corvana {
namespace {

TEST(FirstActivation, OnlyTheFirstActivationIsTaken) {
    FirstActivation rule;
    EXPECT_TRUE(rule.take());
    for (int later = 0; later < 3; ++later) {
        EXPECT_FALSE(rule.take());
    }
}

TEST(FirstActivation, AnActivationInsideTheFirstConnectIsALaterOne) {
    FirstActivation rule;
    int connects = 0;
    // Connect's boxes hand the activation back while Connect still runs.
    std::function<void()> activate = [&] {
        // take() must use up the turn before Connect runs: the nested call then gets false and the
        // recursion ends with connects at 1.
        if (rule.take()) {
            ++connects;
            activate();
        }
    };
    activate();
    EXPECT_EQ(connects, 1);
}

}  // namespace
}  // namespace corvana
