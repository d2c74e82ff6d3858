#pragma once

#include "platform/dialogs.h"

#include <QPointer>
#include <QString>
#include <QWidget>

namespace corvana {

// The program's message boxes as modal QMessageBoxes; exec() runs a nested event loop, so
// other handlers (download events, timers) go on while a box is open.
class QtDialogs final : public Dialogs {
public:
    // plainTitle: caption of the plain boxes (the program's name).
    explicit QtDialogs(QString plainTitle);

    // Boxes are centred over owner while it lives; none set = centred on the screen.
    void setOwner(QWidget* owner) { owner_ = owner; }

    void showMessage(const QString& text) override;
    DialogButton messageDlg(const QString& text, DialogType type, DialogButtons buttons) override;

private:
    QPointer<QWidget> owner_;
    QString plainTitle_;
};

}  // namespace corvana
