// Whether the window has a screen to go to, decided before Qt would abort for want of one.
#include "program/display_check.h"

#include <gtest/gtest.h>

namespace corvana {
namespace {

TEST(NoDisplayForWindow, OnlyWithoutAnyDisplayOrAPlatformThatNeedsNone) {
    const struct {
        const char* label;
        // The environment is handed in as a value, so the result does not depend on the display of
        // the machine that runs the tests. Members that a row does not name keep their defaults.
        DisplayEnvironment env;
        // An argument outranks the environment: "-platform xcb" over an offscreen setting leaves
        // no display. Naming xcb or wayland does not help by itself, since both still need a
        // display to connect to.
        QStringList arguments;
        bool noDisplay;
    } cases[] = {
        {"nothing at all", {}, {}, true},
        {"an X display", {.display = ":0"}, {}, false},
        {"a Wayland display", {.waylandDisplay = "wayland-0"}, {}, false},
        {"a blank DISPLAY", {.display = "  "}, {}, true},
        {"offscreen", {.qpaPlatform = "offscreen"}, {}, false},
        {"vnc with options", {.qpaPlatform = "vnc:size=800x600"}, {}, false},
        {"a fallback list with one that needs none",
         {.qpaPlatform = "wayland;offscreen"},
         {},
         false},
        {"xcb alone", {.qpaPlatform = "xcb"}, {}, true},
        {"wayland alone", {.qpaPlatform = "wayland"}, {}, true},
        {"-platform offscreen", {}, {"-platform", "offscreen"}, false},
        {"-platform xcb over an offscreen setting",
         {.qpaPlatform = "offscreen"},
         {"-platform", "xcb"},
         true},
        {"-display given", {}, {"-display", ":1"}, false},
        {"/log alone", {}, {"/log"}, true},
    };
    for (const auto& c : cases) {
        // Adds the row's label to a failure, as the two compared booleans would not tell which
        // case it was.
        SCOPED_TRACE(c.label);
        EXPECT_EQ(NoDisplayForWindow(c.arguments, c.env), c.noDisplay);
    }
    EXPECT_EQ(NoDisplayText(), u"no display: use --check or --update");
}

}  // namespace
}  // namespace corvana
