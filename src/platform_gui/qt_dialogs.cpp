/*
 * Shows modal message boxes and translates between the program's button and type values and Qt's.
 * One table of button pairs serves both directions and also sets which buttons are added. The
 * choice of default and Escape buttons follows fixed preference orders, and the Escape choice
 * doubles as the answer when a box closes without a known button.
 */
#include "platform_gui/qt_dialogs.h"

#include <QMessageBox>

#include <array>
#include <utility>

namespace corvana {

namespace {

struct ButtonPair {
    DialogButton ours;
    QMessageBox::StandardButton qt;
};

// A button missing from this table would never be added to a box, and a press of it would be
// reported as None.
constexpr std::array<ButtonPair, 4> kButtons{{
    {DialogButton::Yes, QMessageBox::Yes},
    {DialogButton::No, QMessageBox::No},
    {DialogButton::Ok, QMessageBox::Ok},
    {DialogButton::Cancel, QMessageBox::Cancel},
}};

QMessageBox::Icon IconOf(DialogType type) {
    switch (type) {
        case DialogType::Error:
            return QMessageBox::Critical;
        case DialogType::Warning:
            return QMessageBox::Warning;
        case DialogType::Information:
            return QMessageBox::Information;
        case DialogType::Confirmation:
            return QMessageBox::Question;
    }
    // Reached only by a value outside the four enumerators.
    return QMessageBox::NoIcon;
}

QString TitleOf(DialogType type) {
    switch (type) {
        case DialogType::Error:
            return QStringLiteral("Error");
        case DialogType::Warning:
            return QStringLiteral("Warning");
        case DialogType::Information:
            return QStringLiteral("Information");
        case DialogType::Confirmation:
            return QStringLiteral("Confirm");
    }
    return {};
}

DialogButton OursOf(QMessageBox::StandardButton qt) {
    for (const ButtonPair& pair : kButtons) {
        if (pair.qt == qt) {
            return pair.ours;
        }
    }
    return DialogButton::None;
}

// The first of `order` that buttons holds, else None.
DialogButton FirstOf(DialogButtons buttons, std::initializer_list<DialogButton> order) {
    for (DialogButton b : order) {
        if (buttons.testFlag(b)) {
            return b;
        }
    }
    return DialogButton::None;
}

QMessageBox::StandardButton QtOf(DialogButton ours) {
    for (const ButtonPair& pair : kButtons) {
        if (pair.ours == ours) {
            return pair.qt;
        }
    }
    return QMessageBox::NoButton;
}

}  // namespace

QtDialogs::QtDialogs(QString plainTitle) : plainTitle_(std::move(plainTitle)) {}

void QtDialogs::showMessage(const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, plainTitle_, text, QMessageBox::Ok, owner_);
    // Plain text keeps Qt from interpreting markup in the message, such as a file name containing
    // "<b>".
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

DialogButton QtDialogs::messageDlg(const QString& text, DialogType type, DialogButtons buttons) {
    // A request with none of the four known buttons gets Ok, so the box can be answered and both
    // choices below find a button.
    if (FirstOf(buttons, {DialogButton::Yes, DialogButton::No, DialogButton::Ok,
                          DialogButton::Cancel}) == DialogButton::None) {
        buttons = DialogButton::Ok;
    }
    QMessageBox box(IconOf(type), TitleOf(type), text, QMessageBox::NoButton, owner_);
    box.setTextFormat(Qt::PlainText);
    for (const ButtonPair& pair : kButtons) {
        if (buttons.testFlag(pair.ours)) {
            box.addButton(pair.qt);
        }
    }
    // Enter prefers agreement and Escape prefers refusal. With Yes, No and Cancel, Enter gives Yes
    // and Escape gives No, as No comes before Cancel; with Ok alone both give Ok.
    const DialogButton byDefault = FirstOf(
        buttons, {DialogButton::Yes, DialogButton::Ok, DialogButton::No, DialogButton::Cancel});
    const DialogButton onEscape = FirstOf(
        buttons, {DialogButton::No, DialogButton::Cancel, DialogButton::Ok, DialogButton::Yes});
    box.setDefaultButton(QtOf(byDefault));
    box.setEscapeButton(QtOf(onEscape));
    box.exec();
    // With no clicked button, Qt reports NoButton, which is not in the table and so becomes None.
    const DialogButton pressed = OursOf(box.standardButton(box.clickedButton()));
    // Closing the box by its title bar counts as Escape.
    return pressed == DialogButton::None ? onEscape : pressed;
}

}  // namespace corvana
