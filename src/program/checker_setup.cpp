#include "program/checker_setup.h"

#include "core/errors.h"
#include "local_installation/user_and_system_utils.h"
#include "platform/system_services.h"

namespace corvana {

CheckerSetup ReadCheckerSetup(const SystemServices& system) {
    CheckerSetup setup;
    setup.proxy = ReadProxySetting(system);
    setup.proxyWarning = system.proxyWarning();
    setup.programFolder = ProgramFolder(system);
    // Reported by the caller only once the default folder is known, since a missing documents
    // folder fails both the same way.
    try {
        setup.documentsFolder = ReadSettingsFolder(system);
    } catch (const Exception& e) {
        setup.settingsError = e.message();
    }
    if (setup.documentsFolder.isEmpty()) {
        setup.documentsFolder = DefaultDocsFolder(system);
    }
    return setup;
}

}  // namespace corvana
