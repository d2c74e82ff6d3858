/*
 * Picks the closing step from the ZipOperationOK flag alone: it either shows advice or launches a
 * program, never both.
 */
#include "program/shutdown_action.h"

#include "local_installation/StartAnAppU.h"
#include "platform/dialogs.h"
#include "program/checker_state.h"

namespace corvana {

void ShutdownAction(const CheckerState& state, Dialogs& dialogs, SystemServices& system,
                    const QString& downloadSite) {
    if (!state.ZipOperationOK) {
        dialogs.showMessage(QStringLiteral("You may need to install from ") + downloadSite);
        return;
    }
    // The name is appended directly because UpdateEngine::setUp stores corvan_folder with its
    // trailing delimiter.
    StartProgram(system, state.corvan_folder + QStringLiteral("corvana6.exe"), state.corvan_folder,
                 QString(), false);
}

}  // namespace corvana
