/*
 * Opens real message boxes and checks both what they show and which answer comes back. The calls
 * under test block until their box closes, so a zero-delay timer is queued before each one. It
 * fires inside the box's own event loop, looks for a visible box among the top-level widgets, and
 * answers it by key or click, which lets the blocked call return. What the callback recorded is
 * compared afterwards, back in the test body.
 */
#include "platform_gui/qt_dialogs.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace corvana {
namespace {

// Values copied out of the open box so that they can be compared after the call has returned. If
// no box was found the defaults remain, and modal, being false, then fails its check as well. The
// plain-box test fills just icon, title, text and buttons.
struct SeenBox {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    QString text;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    QMessageBox::StandardButton escapeButton = QMessageBox::NoButton;
    bool modal = false;
};

// One row holds the type and buttons to pass in, the box expected on screen, and the answer
// expected from Escape. Buttons appear both as Qt values and as DialogButton values, so the
// mapping is checked in both directions.
struct TypedCase {
    DialogType type;
    DialogButtons buttons;
    QMessageBox::Icon icon;
    const char* title;
    QMessageBox::StandardButtons qtButtons;
    QMessageBox::StandardButton byDefault;
    QMessageBox::StandardButton onEscape;
    DialogButton escapeAnswer;
};

class QtDialogsTypedTest : public ::testing::TestWithParam<TypedCase> {};

TEST_P(QtDialogsTypedTest, IconButtonsDefaultAndEscape) {
    const TypedCase& c = GetParam();
    QtDialogs dialogs(QStringLiteral("Prog"));
    SeenBox seen;
    // Capturing seen by reference works because this frame is still waiting in messageDlg when the
    // timer fires.
    QTimer::singleShot(0, [&seen] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (box && box->isVisible()) {
                // The default and escape buttons come back as button objects; standardButton()
                // turns them into enum values and gives NoButton for a null pointer, so an unset
                // button shows up as a failed comparison.
                seen = SeenBox{box->icon(),
                               box->windowTitle(),
                               box->text(),
                               box->standardButtons(),
                               box->standardButton(box->defaultButton()),
                               box->standardButton(box->escapeButton()),
                               box->isModal()};
                // Escape ends the box through its escape button: for Yes and No that is No, so
                // messageDlg must answer DialogButton::No.
                QTest::keyClick(box, Qt::Key_Escape);
                return;
            }
        }
        ADD_FAILURE() << "no box open";
    });
    const DialogButton answer =
        dialogs.messageDlg(QStringLiteral("a <b>text</b>"), c.type, c.buttons);
    EXPECT_EQ(answer, c.escapeAnswer);
    EXPECT_EQ(seen.icon, c.icon);
    EXPECT_EQ(seen.title, QString::fromLatin1(c.title));
    // The tags must survive as typed; had the text been escaped on its way in, text() would return
    // entities here.
    EXPECT_EQ(seen.text, QStringLiteral("a <b>text</b>"));
    EXPECT_EQ(seen.buttons, c.qtButtons);
    EXPECT_EQ(seen.defaultButton, c.byDefault);
    EXPECT_EQ(seen.escapeButton, c.onEscape);
    EXPECT_TRUE(seen.modal);
}

// Where Yes is offered it is the default, and Escape means the other button, No or Cancel. With Ok
// alone, Ok is both. The last row passes an empty button set and expects the same box and answer
// as a plain Ok.
INSTANTIATE_TEST_SUITE_P(
    Boxes, QtDialogsTypedTest,
    ::testing::Values(
        TypedCase{DialogType::Confirmation, DialogButton::Yes | DialogButton::No,
                  QMessageBox::Question, "Confirm", QMessageBox::Yes | QMessageBox::No,
                  QMessageBox::Yes, QMessageBox::No, DialogButton::No},
        TypedCase{DialogType::Confirmation, DialogButton::Yes | DialogButton::Cancel,
                  QMessageBox::Question, "Confirm", QMessageBox::Yes | QMessageBox::Cancel,
                  QMessageBox::Yes, QMessageBox::Cancel, DialogButton::Cancel},
        TypedCase{DialogType::Error, DialogButton::Ok, QMessageBox::Critical, "Error",
                  QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Ok, DialogButton::Ok},
        TypedCase{DialogType::Warning, DialogButton::Ok, QMessageBox::Warning, "Warning",
                  QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Ok, DialogButton::Ok},
        TypedCase{DialogType::Information, DialogButton::Ok, QMessageBox::Information,
                  "Information", QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Ok,
                  DialogButton::Ok},
        TypedCase{DialogType::Information, DialogButtons(), QMessageBox::Information, "Information",
                  QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Ok, DialogButton::Ok}));

struct PressCase {
    QMessageBox::StandardButton press;
    DialogButton answer;
};

class QtDialogsPressTest : public ::testing::TestWithParam<PressCase> {};

TEST_P(QtDialogsPressTest, ReturnsTheButtonPressed) {
    QtDialogs dialogs(QStringLiteral("Prog"));
    const QMessageBox::StandardButton press = GetParam().press;
    QTimer::singleShot(0, [press] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (box && box->isVisible()) {
                // button() returns null for a button the box lacks, so the set passed to
                // messageDlg below must contain each press value of the suite.
                box->button(press)->click();
                return;
            }
        }
        ADD_FAILURE() << "no box open";
    });
    EXPECT_EQ(dialogs.messageDlg(QStringLiteral("?"), DialogType::Confirmation,
                                 DialogButton::Yes | DialogButton::No | DialogButton::Cancel),
              GetParam().answer);
}

INSTANTIATE_TEST_SUITE_P(Buttons, QtDialogsPressTest,
                         ::testing::Values(PressCase{QMessageBox::Yes, DialogButton::Yes},
                                           PressCase{QMessageBox::No, DialogButton::No},
                                           PressCase{QMessageBox::Cancel, DialogButton::Cancel}));

TEST(QtDialogs, PlainBoxHasNoIconAndOneOkButton) {
    QtDialogs dialogs(QStringLiteral("Prog"));
    // This widget is top-level too, though not shown, so it can turn up in the callback's list;
    // the cast to QMessageBox skips it.
    QWidget owner;
    dialogs.setOwner(&owner);
    SeenBox seen;
    QWidget* parent = nullptr;
    QTimer::singleShot(0, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (box && box->isVisible()) {
                seen.icon = box->icon();
                seen.title = box->windowTitle();
                seen.text = box->text();
                seen.buttons = box->standardButtons();
                parent = box->parentWidget();
                // Return presses Ok, which closes the box and lets showMessage come back.
                QTest::keyClick(box, Qt::Key_Return);
                return;
            }
        }
        ADD_FAILURE() << "no box open";
    });
    dialogs.showMessage(QStringLiteral("/home/u/corvan6"));
    EXPECT_EQ(seen.icon, QMessageBox::NoIcon);
    EXPECT_EQ(seen.title, QStringLiteral("Prog"));
    EXPECT_EQ(seen.text, QStringLiteral("/home/u/corvan6"));
    EXPECT_EQ(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_EQ(parent, &owner);
}

}  // namespace
}  // namespace corvana
