#pragma once

#include <QString>
#include <QStringList>

namespace corvana {

// What the start's recovery did.
struct RecoveryOutcome {
    bool found = false;       // a journal stood in the program folder
    bool finished = false;    // it was complete and its parts are now in place
    bool rolledBack = false;  // it was cut before its commit: its staged parts are gone
    bool refused = false;     // it named a path outside the installation: nothing of it was done
    QStringList problems;     // each names a file that stays as the journal says, for next time
};

// Run first at every start, before anything touches the installation: finishes a complete
// journal in programFolder (renames the parts still there), or removes the staged parts of an
// incomplete one, and then removes the journal. A journal held by a live run is left alone.
// Only programFolder, its "temp" and installFolders (the documents folder) may be touched,
// their paths resolved (".." and links of folders): a journal that names a part, destination or
// folder elsewhere is refused whole ("The install journal asks for PATH: refused") and removed.
RecoveryOutcome RecoverInstallation(const QString& programFolder,
                                    const QStringList& installFolders = {});

}  // namespace corvana
