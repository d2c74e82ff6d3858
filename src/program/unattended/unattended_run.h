#pragma once

#include "platform/build_settings.h"

#include <QString>

#include <functional>

class QTextStream;

namespace corvana {

class Clock;
class Dialogs;
class SystemServices;

// What the unattended mode takes from outside; the referenced services outlive the run.
struct UnattendedEnvironment {
    Dialogs& dialogs;  // answers as the window's defaults do, one line per box
    SystemServices& system;
    const Clock& clock;
    BuildSettings settings;
    bool logging = false;   // the run log is written
    bool readOnly = false;  // another checker holds the folder: --check writes no record
    std::function<void(const QString&)> note;  // a line of progress or a failure's reason
    // Redraws the one live line of a download's progress; empty: none is drawn (not a terminal).
    std::function<void(const QString&)> progress = {};
    // True when the connection is metered: downloads wait unless the policy allows them. Empty:
    // never metered.
    std::function<bool()> metered = {};
};

// --check: Connect on the engine without a window, then the plan as `corvana-catalogue plan` prints
// it, on out; kExitUpToDate when nothing is marked, kExitUpdatesAvailable when something is,
// kExitFailed with the reason noted (the server unreachable, a failed fetch, a page without tables,
// a comparison that raised).
int RunCheck(const UnattendedEnvironment& env, QTextStream& out);

// --update: Connect, Download and Install answered as the window's defaults do, a line per
// archive fetched and per file installed, then a fresh check: kExitUpToDate when it marks
// nothing, else kExitFailed.
int RunUpdate(const UnattendedEnvironment& env);

}  // namespace corvana
