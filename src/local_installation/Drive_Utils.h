#pragma once

#include "platform/system_services.h"

#include <QString>

namespace corvana {

// Storage bus type (0..255) of the device holding path; 0 when it cannot be queried.
int DriveBusType(const SystemServices& system, const QString& path);

// True in portable mode: the program file lies on a USB-attached drive, not on a network
// file system. False on any query failure.
bool RunningFromUSBDrive(const SystemServices& system);

}  // namespace corvana
