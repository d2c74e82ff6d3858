#pragma once

#include <QString>

namespace corvana {

class Dialogs;
class SystemServices;
struct CheckerState;

// The shutdown action: starts "corvana6.exe" from corvan_folder after a successful extraction
// (ZipOperationOK), an error box naming it when it cannot be started; otherwise advises
// installing from downloadSite.
void ShutdownAction(const CheckerState& state, Dialogs& dialogs, SystemServices& system,
                    const QString& downloadSite);

// The box when the main program file cannot be started, naming it on its second line.
QString MainProgramNotStartedText(const QString& file);

}  // namespace corvana
