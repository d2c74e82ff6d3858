#pragma once

#include <QString>
#include <QStringList>

namespace corvana {

// What decides whether the window has a screen to go to.
struct DisplayEnvironment {
    QString display = {};         // $DISPLAY
    QString waylandDisplay = {};  // $WAYLAND_DISPLAY
    QString qpaPlatform = {};     // $QT_QPA_PLATFORM
};

// The process's own DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM.
DisplayEnvironment CurrentDisplayEnvironment();

// True when the window could not be shown: no X or Wayland display (nor "-display" among
// arguments), and neither "-platform" nor QT_QPA_PLATFORM names a platform that needs none
// (offscreen, vnc...).
bool NoDisplayForWindow(const QStringList& arguments, const DisplayEnvironment& env);

// What the window mode says on standard error when NoDisplayForWindow holds.
QString NoDisplayText();

}  // namespace corvana
