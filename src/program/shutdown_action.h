#pragma once

#include <QString>

namespace corvana {

class Dialogs;
class SystemServices;
struct CheckerState;

// The shutdown action: starts "corvana6.exe" from corvan_folder after a successful extraction
// (ZipOperationOK), otherwise advises installing from downloadSite.
void ShutdownAction(const CheckerState& state, Dialogs& dialogs, SystemServices& system,
                    const QString& downloadSite);

}  // namespace corvana
