/*
 * Passes a program start straight to the system services and hands their answer back to the caller
 * unchanged.
 */
#include "local_installation/StartAnAppU.h"

#include "platform/system_services.h"

namespace corvana {

bool StartProgram(SystemServices& system, const QString& file, const QString& directory,
                  const QString& parameters, bool hidden) {
    return system.startProgram(file, directory, parameters, hidden);
}

}  // namespace corvana
