/*
 * Checks that an exception thrown in a handler ends inside RunGuarded as an error box, and that a
 * normal return shows no box. ScriptedDialogs records the boxes for inspection, while
 * ThrowingDialogs throws from both of its methods to play a box that cannot be shown.
 */
#include "program/handler_guard.h"
#include "support/scripted_dialogs.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace corvana::testing {
namespace {

class ThrowingDialogs final : public Dialogs {
public:
    void showMessage(const QString&) override { throw std::runtime_error("no screen"); }
    DialogButton messageDlg(const QString&, DialogType, DialogButtons) override {
        throw std::runtime_error("no screen");
    }
};

TEST(HandlerGuard, RunsTheHandlerAndShowsNothingWhenItReturns) {
    ScriptedDialogs dialogs;
    int runs = 0;
    RunGuarded(dialogs, [&] { ++runs; });
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(dialogs.shown().isEmpty());
}

TEST(HandlerGuard, ShowsTheMessageOfAnEscapedExceptionInAnErrorBox) {
    ScriptedDialogs dialogs;
    RunGuarded(dialogs, [] {
        throw Exception(QStringLiteral("Couldn't find My Documents folder location."));
    });
    // This one is a plain standard exception, whose what() text has to reach the box as well.
    RunGuarded(dialogs, [] { throw std::out_of_range("index 7"); });
    ASSERT_EQ(dialogs.shown().size(), 2);
    for (const auto& box : dialogs.shown()) {
        EXPECT_FALSE(box.plain);
        EXPECT_EQ(box.type, DialogType::Error);
        EXPECT_EQ(box.buttons, DialogButtons(DialogButton::Ok));
    }
    EXPECT_EQ(dialogs.texts(),
              (QStringList{QStringLiteral("Couldn't find My Documents folder location."),
                           QStringLiteral("index 7")}));
}

TEST(HandlerGuard, ABoxThatFailsDoesNotLetTheErrorOut) {
    ThrowingDialogs dialogs;
    // Two errors meet here, the handler's own and then the one from the box that should report it;
    // neither may leave RunGuarded.
    EXPECT_NO_THROW(RunGuarded(dialogs, [] { throw std::runtime_error("first"); }));
}

}  // namespace
}  // namespace corvana::testing
