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
    const QString mainProgram = state.corvan_folder + QStringLiteral("corvana6.exe");
    if (!StartProgram(system, mainProgram, state.corvan_folder, QString(), false)) {
        dialogs.messageDlg(MainProgramNotStartedText(mainProgram), DialogType::Error,
                           DialogButton::Ok);
    }
}

QString MainProgramNotStartedText(const QString& file) {
    return QStringLiteral("The main program could not be started:") + u'\r' + file;
}

}  // namespace corvana
