#pragma once

#include <QString>

namespace corvana {

// Storage bus types as storageBusTypeOf reports them (the Windows STORAGE_BUS_TYPE numbers).
inline constexpr int BusTypeUnknown = 0;
inline constexpr int BusTypeUsb = 7;

// The desktop and operating-system services the program asks of the machine.
// Every call asks afresh; nothing is cached.
class SystemServices {
public:
    virtual ~SystemServices() = default;

    // The user's documents folder, no trailing "/"; empty when the desktop names none.
    virtual QString documentsFolder() const = 0;
    // Absolute path of the running program file.
    virtual QString programFilePath() const = 0;
    // The session's HTTP proxy as "host:port" (never scheme, credentials or path); empty if none.
    virtual QString proxyText() const = 0;
    // Why the session's proxy setting cannot be used as given (another scheme than http, a
    // user and password that are not sent), naming it without secrets; empty when it can.
    virtual QString proxyWarning() const { return {}; }
    // True when path lies on a network file system (NFS, SMB, sshfs and other FUSE mounts).
    virtual bool isOnNetworkFileSystem(const QString& path) const = 0;
    // Storage bus type of the block device holding path: BusTypeUsb, or BusTypeUnknown for
    // anything else and a failed query.
    virtual int storageBusTypeOf(const QString& path) const = 0;
    // Starts file detached in workingFolder (non-executables go to the desktop's opener);
    // true when the start was accepted.
    virtual bool startProgram(const QString& file, const QString& workingFolder,
                              const QString& parameters, bool hidden) = 0;
    // True when this user may create and replace files in folder (a folder that is missing or
    // not a folder cannot be written).
    virtual bool isFolderWritable(const QString& folder) const = 0;
    // Number of point-to-point (dial-up) network interfaces that are up.
    virtual int dialUpConnectionCount() const = 0;
    // True when a route to host exists (resolves it and connects a UDP socket; sends nothing).
    virtual bool routeExists(const QString& host) const = 0;
};

}  // namespace corvana
