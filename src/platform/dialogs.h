#pragma once

#include <QFlags>
#include <QString>

namespace corvana {

enum class DialogType { Error, Warning, Information, Confirmation };

enum class DialogButton { None = 0x0, Ok = 0x1, Yes = 0x2, No = 0x4, Cancel = 0x8 };
Q_DECLARE_FLAGS(DialogButtons, DialogButton)
Q_DECLARE_OPERATORS_FOR_FLAGS(DialogButtons)

// The program's modal message boxes. Both calls block until the box closes and may run
// other handlers meanwhile (the real one runs a nested event loop).
class Dialogs {
public:
    virtual ~Dialogs() = default;
    // Plain box with an OK button.
    virtual void showMessage(const QString& text) = 0;
    // Typed box with the given buttons (the first of Yes/OK is the default, Escape answers
    // No or Cancel); returns the button pressed.
    virtual DialogButton messageDlg(const QString& text, DialogType type,
                                    DialogButtons buttons) = 0;
};

}  // namespace corvana
