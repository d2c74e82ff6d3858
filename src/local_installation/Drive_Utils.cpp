/*
 * Asks the system services for the bus type behind a path and compares the program file's own
 * answer with USB to detect portable mode.
 */
#include "local_installation/Drive_Utils.h"

#include "platform/system_services.h"

namespace corvana {

int DriveBusType(const SystemServices& system, const QString& path) {
    // The storage query's answer is one byte wide.
    const int busType = system.storageBusTypeOf(path);
    return busType < 0 ? 0 : busType & 0xFF;
}

bool RunningFromUSBDrive(const SystemServices& system) {
    const QString program = system.programFilePath();
    if (program.isEmpty() || system.isOnNetworkFileSystem(program)) {
        return false;
    }
    return DriveBusType(system, program) == BusTypeUsb;
}

}  // namespace corvana
