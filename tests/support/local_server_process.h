#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>

namespace corvana::testing {

// A TCP port on 127.0.0.1 that was free a moment ago (someone may take it before we do), chosen
// below the ephemeral range so that only another server can.
quint16 FreeLocalPort();

// Runs startOn on a free port, up to five times: the port may be taken between the probe and
// the server's bind. False with *why when no attempt succeeded.
bool StartOnFreePort(const std::function<bool(quint16 port, QString* why)>& startOn, QString* why);

// True when something accepts connections on 127.0.0.1 at port.
bool AcceptsOnLocalPort(quint16 port);

// Starts program with arguments in process (its errors go to ours) and waits up to 5 s until
// holdsPort (the server's own word that it bound port: an answer on the port may come from
// another test's server) and a connection succeed; false with *why otherwise, the process then
// stopped.
bool StartLocalServer(QProcess& process, const QString& program, const QStringList& arguments,
                      quint16 port, const std::function<bool()>& holdsPort, QString* why);

// Stops a server started so: SIGTERM, then SIGKILL if it lingers.
void StopLocalServer(QProcess& process);

}  // namespace corvana::testing
