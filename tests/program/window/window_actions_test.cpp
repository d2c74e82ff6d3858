/*
 * Drives the window's buttons, Escape key and close paths against recorded dialogs, folder picks
 * and program starts, and checks what the user is shown and which folder or program is used. A
 * test takes its window either from shownWindow, which has already spent its first, failing
 * Connect, or straight from makeWindow, where the window is not yet shown and has not connected.
 * Answers, picked folders and start results are set before the action that consumes them. What
 * follows a close is checked either by destroying the window or by calling ShutdownAction directly
 * on a copied state.
 */
#include "platform/linux_system_services.h"
#include "program/shutdown_action.h"
#include "window_fixture.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <stdexcept>

namespace corvana::testing {
namespace {

class WindowActionsTest : public WindowTest {
protected:
    // Waits until the window is active, since activation is what sets off the first Connect. The
    // box raised by that Connect is checked and then cleared, so connects() stands at 1 and the
    // dialog record is empty when the test body begins.
    std::unique_ptr<TFormCVVersionChecker> shownWindow() {
        auto window = makeWindow();
        EXPECT_TRUE(window->created());
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        // Its first activation connected, found no route and said so; the tests start after.
        EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("Couldn't connect to internet")});
        dialogs.clear();
        return window;
    }

    void click(QWidget& window, const char* name) {
        auto* button = control<QAbstractButton>(window, name);
        // ASSERT_NE returns from this helper alone: with a wrong name the test is marked as failed
        // but runs on.
        ASSERT_NE(button, nullptr);
        button->click();
    }
};

TEST_F(WindowActionsTest, FirstActivationConnectsOnce) {
    const auto window = shownWindow();
    EXPECT_EQ(connects(), 1);
}

TEST_F(WindowActionsTest, ActivationAfterAnotherWindowDoesNotConnectAgain) {
    const auto window = shownWindow();
    ASSERT_EQ(connects(), 1);
    for (int round = 0; round < 2; ++round) {
        // A box of our own, a picker or another program's window takes the focus and gives it back.
        QMessageBox other(QMessageBox::Information, QStringLiteral("other"), QStringLiteral("x"));
        other.show();
        other.activateWindow();
        // Waiting for each activation makes sure that the focus really moved away and back.
        // Otherwise the count could stay at 1 simply because no activation had been delivered.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
        other.close();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    EXPECT_EQ(connects(), 1);
}

TEST_F(WindowActionsTest, ConnectButtonRunsConnectEveryTime) {
    const auto window = shownWindow();
    click(*window, "ButtonConnect");
    click(*window, "ButtonConnect");
    // One Connect from the first activation and two from the clicks.
    EXPECT_EQ(connects(), 3);
}

// A folder glyph paired with the edit box that shows its folder.
struct BrowseCase {
    const char* glyph;
    const char* box;
    bool documents;  // the glyph moves the documents folder, else the download folder
};

class BrowseTest : public WindowActionsTest, public ::testing::WithParamInterface<BrowseCase> {};

TEST_P(BrowseTest, CancelledChangesNothingAndShowsNothing) {
    const auto window = makeWindow();
    const QString before = control<QLineEdit>(*window, GetParam().box)->text();
    const QString docs = window->state().extract_folder_docs;
    const QString downloads = window->state().download_folder;
    // An empty pick plays the part of a cancelled picker.
    folders.pickedFolder.reset();

    click(*window, GetParam().glyph);

    ASSERT_EQ(folders.openedAt.size(), 1);
    // The picker opens at the path in the box, which is also how the test knows that the glyph is
    // wired to the right folder.
    EXPECT_EQ(folders.openedAt[0], before);
    EXPECT_EQ(control<QLineEdit>(*window, GetParam().box)->text(), before);
    EXPECT_EQ(window->state().extract_folder_docs, docs);
    EXPECT_EQ(window->state().download_folder, downloads);
    EXPECT_TRUE(dialogs.shown().isEmpty());
}

TEST_P(BrowseTest, ConfirmedSetsTheBoxAndItsFolderAndShowsThePath) {
    const auto window = makeWindow();
    const QString docs = window->state().extract_folder_docs;
    const QString downloads = window->state().download_folder;
    const QString chosen = root.filePath(QStringLiteral("chosen"));
    folders.pickedFolder = chosen;

    click(*window, GetParam().glyph);

    EXPECT_EQ(control<QLineEdit>(*window, GetParam().box)->text(), chosen);
    // Only the glyph's own folder moves, and the state gains a trailing slash that the box does
    // not show: a pick ending in "chosen" leaves "chosen" in the box and "chosen/" in the state.
    if (GetParam().documents) {
        EXPECT_EQ(window->state().extract_folder_docs, chosen + u'/');
        EXPECT_EQ(window->state().download_folder, downloads);
    } else {
        EXPECT_EQ(window->state().download_folder, chosen + u'/');
        EXPECT_EQ(window->state().extract_folder_docs, docs);
    }
    // Files are still installed into, and the main program started from, the program folder.
    EXPECT_EQ(window->state().extract_folder_prog, programFolder);
    EXPECT_EQ(window->state().corvan_folder, programFolder);
    ASSERT_EQ(dialogs.shown().size(), 1);
    EXPECT_TRUE(dialogs.shown()[0].plain);
    EXPECT_EQ(dialogs.shown()[0].text, chosen);
}

INSTANTIATE_TEST_SUITE_P(
    Glyphs, BrowseTest,
    ::testing::Values(BrowseCase{"SpeedButtonProgs", "EditFolderCorvan", false},
                      BrowseCase{"SpeedButtonNonProg", "EditFolderDocsCV", true}));

TEST_F(WindowActionsTest, CloseAnsweredNoKeepsTheWindowOpen) {
    const auto window = shownWindow();
    dialogs.answerNext(DialogButton::No);
    click(*window, "ButtonClose");
    ASSERT_EQ(dialogs.shown().size(), 1);
    EXPECT_EQ(dialogs.shown()[0].text, QStringLiteral("Close without Installing?"));
    EXPECT_EQ(dialogs.shown()[0].type, DialogType::Confirmation);
    EXPECT_EQ(dialogs.shown()[0].buttons, DialogButton::Yes | DialogButton::No);
    EXPECT_TRUE(window->isVisible());
}

TEST_F(WindowActionsTest, EscapePressesClose) {
    const auto window = shownWindow();
    dialogs.answerNext(DialogButton::No);
    // The key goes to the window itself, not to the button, so the question is the evidence that
    // Escape is routed to Close.
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("Close without Installing?")});
    EXPECT_TRUE(window->isVisible());
}

TEST_F(WindowActionsTest, CloseAnsweredYesClosesAndAdvisesReinstalling) {
    auto window = shownWindow();
    dialogs.answerNext(DialogButton::Yes);
    click(*window, "ButtonClose");
    EXPECT_FALSE(window->isVisible());
    // The advice comes when the window is destroyed, not when it is hidden, so the texts are
    // compared only after this.
    window.reset();
    EXPECT_EQ(dialogs.texts(), (QStringList{QStringLiteral("Close without Installing?"),
                                            QStringLiteral("You may need to install from "
                                                           "https://downloads.example/corvana")}));
    EXPECT_TRUE(system.starts.isEmpty());
}

TEST_F(WindowActionsTest, CloseAfterDoneClosesWithoutAsking) {
    auto window = shownWindow();
    // An Install of nothing that passes the version check ends in "Done!".
    dialogs.answerNext(DialogButton::Yes);
    window->engine().install();
    ASSERT_EQ(VisibleText(control<QPushButton>(*window, "ButtonClose")->text()),
              QStringLiteral("Done!"));
    EXPECT_TRUE(control<QPushButton>(*window, "ButtonClose")->font().bold());
    // Drops the boxes of the Install itself, so that an empty record after the click shows that
    // Close asked nothing.
    dialogs.clear();
    click(*window, "ButtonClose");
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(dialogs.shown().isEmpty());
    window.reset();
    // Nothing was extracted in this test, so the shutdown action advises reinstalling.
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("You may need to install from "
                                                          "https://downloads.example/corvana")});
    EXPECT_TRUE(system.starts.isEmpty());
}

TEST_F(WindowActionsTest, ACaptionReadingDoneIsNotTheEnginesState) {
    auto window = shownWindow();
    // The caption now reads as it does after a finished Install, but none has run. Close must
    // still ask, which it would not if it took its decision from the button's text.
    control<QPushButton>(*window, "ButtonClose")->setText(QStringLiteral("Done!"));
    dialogs.answerNext(DialogButton::No);
    click(*window, "ButtonClose");
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("Close without Installing?")});
    EXPECT_TRUE(window->isVisible());
}

// The window manager's close (close box, Alt+F4) asks exactly when the Close button does, and
// the same shutdown follows.
struct CloseCase {
    const char* label;
    bool closeBox;  // else the Close button
    bool done;      // an Install ended in "Done!" first
    DialogButton answer;
    // False in the rows with done set. Their queued answer is No, which would keep the window open
    // if a question were put after all.
    bool asked;
    bool closed;
};

class CloseWaysTest : public WindowActionsTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseWaysTest, AsksAndClosesAlike) {
    const CloseCase& c = GetParam();
    auto window = shownWindow();
    if (c.done) {
        dialogs.answerNext(DialogButton::Yes);
        window->engine().install();  // nothing to install, versions agree: "Done!"
        dialogs.clear();
    }
    dialogs.answerNext(c.answer);
    if (c.closeBox) {
        // QWidget::close() returns whether the close was accepted, so the result has to agree with
        // the visibility checked below.
        EXPECT_EQ(window->close(), c.closed);
    } else {
        click(*window, "ButtonClose");
    }
    EXPECT_EQ(window->isVisible(), !c.closed);
    // Compared while the window still exists, because its destruction adds the advice to the same
    // record.
    EXPECT_EQ(dialogs.texts(),
              c.asked ? QStringList{QStringLiteral("Close without Installing?")} : QStringList{});
    // In the rows answered No the window is still visible here, so its destruction alone has to
    // bring the advice.
    window.reset();
    // Nothing was extracted: the shutdown action advises reinstalling, once.
    EXPECT_EQ(dialogs.texts().count(QStringLiteral("You may need to install from "
                                                   "https://downloads.example/corvana")),
              1);
}

// The three Box rows match the three Button rows in everything but label and closeBox, which holds
// both ways of closing to the same outcome.
INSTANTIATE_TEST_SUITE_P(
    Ways, CloseWaysTest,
    ::testing::Values(CloseCase{"BoxAnsweredNo", true, false, DialogButton::No, true, false},
                      CloseCase{"BoxAnsweredYes", true, false, DialogButton::Yes, true, true},
                      CloseCase{"BoxAfterDone", true, true, DialogButton::No, false, true},
                      CloseCase{"ButtonAnsweredNo", false, false, DialogButton::No, true, false},
                      CloseCase{"ButtonAnsweredYes", false, false, DialogButton::Yes, true, true},
                      CloseCase{"ButtonAfterDone", false, true, DialogButton::No, false, true}),
    [](const ::testing::TestParamInfo<CloseCase>& info) { return info.param.label; });

// The parameter is the value given to ZipOperationOK.
class ShutdownTest : public WindowActionsTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ShutdownTest, StartsTheMainProgramOnlyAfterASuccessfulExtraction) {
    const bool extracted = GetParam();
    const auto window = makeWindow();
    // A copy: setting the flag on it leaves the window's own state alone, and ShutdownAction sees
    // a successful extraction that never ran.
    CheckerState state = window->state();
    state.ZipOperationOK = extracted;
    ShutdownAction(state, dialogs, system, settings.downloadSite);
    if (extracted) {
        EXPECT_TRUE(dialogs.shown().isEmpty());
        ASSERT_EQ(system.starts.size(), 1);
        EXPECT_EQ(system.starts[0].file, programFolder + QStringLiteral("corvana6.exe"));
        EXPECT_EQ(system.starts[0].workingFolder, programFolder);
        EXPECT_EQ(system.starts[0].parameters, QString());
        EXPECT_FALSE(system.starts[0].hidden);
    } else {
        EXPECT_TRUE(system.starts.isEmpty());
        ASSERT_EQ(dialogs.shown().size(), 1);
        EXPECT_TRUE(dialogs.shown()[0].plain);
        EXPECT_EQ(dialogs.shown()[0].text,
                  QStringLiteral("You may need to install from https://downloads.example/corvana"));
    }
}

INSTANTIATE_TEST_SUITE_P(ZipOperationOK, ShutdownTest, ::testing::Bool());

TEST_F(WindowActionsTest, ClosedWindowWithoutExtractionAdvisesReinstalling) {
    auto window = shownWindow();
    dialogs.answerNext(DialogButton::Yes);
    window->close();
    window.reset();
    EXPECT_TRUE(system.starts.isEmpty());
    EXPECT_EQ(dialogs.texts(), (QStringList{QStringLiteral("Close without Installing?"),
                                            QStringLiteral("You may need to install from "
                                                           "https://downloads.example/corvana")}));
}

TEST_F(WindowActionsTest, ShutdownSaysWhenTheMainProgramCannotStart) {
    const auto window = makeWindow();
    CheckerState state = window->state();
    state.ZipOperationOK = true;
    // The recording services still note the attempt but report it as refused, so starts holds one
    // entry and an error box follows.
    system.startAccepted = false;
    ShutdownAction(state, dialogs, system, settings.downloadSite);
    EXPECT_EQ(system.starts.size(), 1);
    ASSERT_EQ(dialogs.shown().size(), 1);
    EXPECT_EQ(dialogs.shown()[0].type, DialogType::Error);
    EXPECT_EQ(dialogs.shown()[0].buttons, DialogButtons(DialogButton::Ok));
    EXPECT_EQ(dialogs.shown()[0].text.toStdString(),
              ("The main program could not be started:\r" + programFolder + "corvana6.exe")
                  .toStdString());
}

TEST_F(WindowActionsTest, TheClosedWindowSaysWhenTheMainProgramCannotStart) {
    // A real start: the folder holds no corvana6.exe, so the system seam refuses it.
    LinuxSystemServices real;
    const auto window = makeWindow();
    CheckerState state = window->state();
    state.ZipOperationOK = true;
    // Only this call gets the real services; the window was made without them.
    ShutdownAction(state, dialogs, real, settings.downloadSite);
    EXPECT_EQ(dialogs.texts(), QStringList{"The main program could not be started:\r" +
                                           programFolder + "corvana6.exe"});
}

TEST_F(WindowActionsTest, ShutdownStartsFromTheProgramFolderAfterTheDownloadFolderMoved) {
    auto window = makeWindow();
    folders.pickedFolder = root.filePath(QStringLiteral("elsewhere"));
    // Moves download_folder and leaves the program folder where it was, so a start built from the
    // wrong one would show in the path below.
    click(*window, "SpeedButtonProgs");
    CheckerState state = window->state();
    state.ZipOperationOK = true;
    ShutdownAction(state, dialogs, system, settings.downloadSite);
    ASSERT_EQ(system.starts.size(), 1);
    EXPECT_EQ(system.starts[0].file, programFolder + QStringLiteral("corvana6.exe"));
}

// Something to throw and the text its error box must carry. The throw is wrapped in a function, so
// one test body can raise three unrelated types.
struct Escaping {
    const char* what;
    std::function<void()> raise;
    const char* message;
};

class EscapedExceptionTest : public WindowActionsTest,
                             public ::testing::WithParamInterface<Escaping> {};

TEST_P(EscapedExceptionTest, IsShownAndTheProgramGoesOn) {
    auto window = makeWindow();
    system.onRouteQuery = GetParam().raise;  // Connect fails inside its reachability check
    click(*window, "ButtonConnect");
    // The exception must not leave the click: it has become a single error box by the time control
    // returns here.
    ASSERT_EQ(dialogs.shown().size(), 1);
    EXPECT_EQ(dialogs.shown()[0].type, DialogType::Error);
    EXPECT_EQ(dialogs.shown()[0].buttons, DialogButtons(DialogButton::Ok));
    EXPECT_EQ(dialogs.shown()[0].text, QString::fromUtf8(GetParam().message));

    // Without the hook the route query no longer throws. The failed Connect is counted too, so the
    // second click brings connects() to 2.
    system.onRouteQuery = nullptr;
    click(*window, "ButtonConnect");  // the window still works
    EXPECT_EQ(connects(), 2);
}

// The first message has an accented letter, given to the exception as U+00E9 and expected as its
// UTF-8 bytes C3 A9, so the row also covers text outside ASCII. The thrown int carries no text at
// all, hence the fixed wording.
INSTANTIATE_TEST_SUITE_P(
    Kinds, EscapedExceptionTest,
    ::testing::Values(
        Escaping{"program error", [] { throw EFOpenError(QStringLiteral("Cannot open f\u00e9")); },
                 "Cannot open f\xc3\xa9"},
        Escaping{"std error", [] { throw std::runtime_error("bad thing"); }, "bad thing"},
        Escaping{"anything", [] { throw 42; }, "Unknown error"}));

}  // namespace
}  // namespace corvana::testing
