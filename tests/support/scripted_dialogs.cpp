/*
 * Plays the user for code that opens dialogs. Each box is recorded first, then the whileOpen
 * action runs, and a typed box picks its answer last. The action therefore finds its own box in
 * shown(), and an answer it queues can still serve the box that is open.
 */
#include "support/scripted_dialogs.h"

namespace corvana::testing {

namespace {

QString TypeName(const ScriptedDialogs::Shown& box) {
    if (box.plain) {
        return QStringLiteral("plain");
    }
    switch (box.type) {
        case DialogType::Error:
            return QStringLiteral("error");
        case DialogType::Warning:
            return QStringLiteral("warning");
        case DialogType::Information:
            return QStringLiteral("information");
        case DialogType::Confirmation:
            return QStringLiteral("confirmation");
    }
    // Reached only by a value outside the four types; described() then gives ": text".
    return {};
}

}  // namespace

void ScriptedDialogs::showMessage(const QString& text) {
    // The type and button are fillers here: TypeName looks at the plain flag before the type.
    shown_.append(Shown{true, DialogType::Information, text, DialogButton::Ok});
    open();
}

DialogButton ScriptedDialogs::messageDlg(const QString& text, DialogType type,
                                         DialogButtons buttons) {
    shown_.append(Shown{false, type, text, buttons});
    open();
    if (!answers_.empty()) {
        const DialogButton answer = answers_.front();
        answers_.pop_front();
        return answer;
    }
    // A box offering No and Cancel answers No, whatever order its buttons were given in.
    for (DialogButton b :
         {DialogButton::Yes, DialogButton::Ok, DialogButton::No, DialogButton::Cancel}) {
        if (buttons.testFlag(b)) {
            return b;
        }
    }
    return DialogButton::None;
}

QStringList ScriptedDialogs::texts() const {
    QStringList result;
    for (const Shown& s : shown_) {
        result.append(s.text);
    }
    return result;
}

QStringList ScriptedDialogs::warnings() const {
    QStringList result;
    for (const Shown& s : shown_) {
        if (s.type == DialogType::Warning && !s.plain) {
            result.append(s.text);
        }
    }
    return result;
}

QStringList ScriptedDialogs::described(qsizetype first) const {
    QStringList boxes;
    // A first at or past the end gives an empty list.
    for (qsizetype i = first; i < shown_.size(); ++i) {
        boxes << TypeName(shown_[i]) + QStringLiteral(": ") + shown_[i].text;
    }
    return boxes;
}

void ScriptedDialogs::open() {
    if (whileOpen_) {
        whileOpen_();
    }
}

}  // namespace corvana::testing
