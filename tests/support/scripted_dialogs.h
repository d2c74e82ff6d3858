#pragma once

#include "platform/dialogs.h"

#include <QList>
#include <QString>

#include <deque>
#include <functional>

namespace corvana::testing {

// Dialogs double: records every box and answers typed boxes from a script.
class ScriptedDialogs final : public Dialogs {
public:
    struct Shown {
        bool plain = false;  // showMessage rather than messageDlg
        DialogType type = DialogType::Information;
        QString text;
        DialogButtons buttons;
    };

    void showMessage(const QString& text) override;
    DialogButton messageDlg(const QString& text, DialogType type, DialogButtons buttons) override;

    // Answers for the next typed boxes, in order; when none is left the box answers its first
    // button among Yes, OK, No, Cancel.
    void answerNext(DialogButton button) { answers_.push_back(button); }
    // Runs while a box is "open", to model the nested event loop of a real modal box.
    void whileOpen(std::function<void()> action) { whileOpen_ = std::move(action); }

    const QList<Shown>& shown() const { return shown_; }
    QStringList texts() const;
    // Texts of the typed warning boxes shown so far.
    QStringList warnings() const;
    // The boxes from index first on, as "type: text" ("plain: text" for plain ones).
    QStringList described(qsizetype first = 0) const;
    void clear() { shown_.clear(); }

private:
    void open();

    QList<Shown> shown_;
    std::deque<DialogButton> answers_;
    std::function<void()> whileOpen_;
};

}  // namespace corvana::testing
