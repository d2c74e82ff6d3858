#pragma once

#include "platform/dialogs.h"

#include <QString>

#include <functional>

namespace corvana {

// The dialogs seam without a screen: every box becomes one line, "KIND: text", and a typed box
// is answered with its default button at once (no event runs meanwhile).
class ConsoleDialogs final : public Dialogs {
public:
    using Sink = std::function<void(const QString& line)>;

    // Lines go to standard error.
    ConsoleDialogs();
    // Lines go to sink.
    explicit ConsoleDialogs(Sink sink);

    // "information: text".
    void showMessage(const QString& text) override;
    // "error: ", "warning: ", "information: " or "question: " and the text; a question's line
    // ends with the answer. Answers Yes, else OK, else No, else Cancel, whichever is offered.
    DialogButton messageDlg(const QString& text, DialogType type, DialogButtons buttons) override;

private:
    Sink sink_;
};

// The default answer of a box with these buttons: Yes, else OK, else No, else Cancel.
DialogButton DefaultAnswer(DialogButtons buttons);

// text on one line: each line break (CR, LF or CR LF) becomes a space.
QString OnOneLine(const QString& text);

}  // namespace corvana
