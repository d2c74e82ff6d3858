#pragma once

#include <QString>
#include <QStringList>

namespace corvana {

// What the start's recovery did.
struct RecoveryOutcome {
    bool found = false;     // a journal stood in the program folder
    bool finished = false;  // it was complete and its parts are now in place
    QStringList problems;   // each names a file that stays as the journal says, for next time
};

// Run first at every start, before anything touches the installation: finishes a complete
// journal in programFolder (renames the parts still there), or removes the staged parts of an
// incomplete one, and then removes the journal. A journal held by a live run is left alone.
RecoveryOutcome RecoverInstallation(const QString& programFolder);

}  // namespace corvana
